// SPDX-License-Identifier: MIT
#pragma once
// Windows. A form class (TForm1) derives from TForm, declares its controls as
// fields and its handlers as methods, and lists both in a TFormClass table; its
// constructor reads its form description, which makes everything else.

#include "platform/controls/control.h"
#include "platform/controls/form_reader.h"

#include <QPointer>
#include <QWidget>
#include <memory>
#include <vector>

class QDragEnterEvent;
class QDragMoveEvent;
class QDropEvent;
class QMimeData;

// One field of a form class that the description fills by name.
template <class Form>
struct PublishedField {
    template <class Component>
    PublishedField(const char* fieldName, Component* Form::*member)
        : name(QString::fromLatin1(fieldName)),
          bind([member](Form& form, TComponent* component) {
              auto* typed = dynamic_cast<Component*>(component);
              if (typed)
                  form.*member = typed;
              return typed != nullptr;
          }),
          bound([member](const Form& form) { return form.*member != nullptr; })
    {
    }

    String name;
    std::function<bool(Form&, TComponent*)> bind; // false: the component is of another class
    std::function<bool(const Form&)> bound;
};

// One handler of a form class that the description binds to events by name.
template <class Form>
struct PublishedMethod {
    const char* name;
    void (Form::*method)(TObject* Sender);
};

// A form class's table for its description: the class name (the description's
// root class; its upper-case form names the resource), fields and handlers.
template <class Form>
struct TFormClass {
    String className;
    std::vector<PublishedField<Form>> fields;
    std::vector<PublishedMethod<Form>> methods;
};

class TForm : public QWidget, public TControl {
public:
    explicit TForm(TComponent* Owner);
    // Frees the controls first, while the window they stand on is whole.
    ~TForm() override;

    // The outer (frame) geometry: Left and Top place the frame where the desktop
    // allows it, Width and Height include the frame.
    int GetLeft() const override;
    void SetLeft(int left) override;
    int GetTop() const override;
    void SetTop(int top) override;
    int GetWidth() const override;
    void SetWidth(int width) override;
    int GetHeight() const override;
    void SetHeight(int height) override;

    // The size of the area inside the frame, where the controls stand.
    int GetClientWidth() const { return width(); }
    void SetClientWidth(int width) { resize(width, height()); }
    Property<TForm, int, &TForm::GetClientWidth, &TForm::SetClientWidth> ClientWidth{this};
    int GetClientHeight() const { return height(); }
    void SetClientHeight(int height) { resize(width(), height); }
    Property<TForm, int, &TForm::GetClientHeight, &TForm::SetClientHeight> ClientHeight{this};

    // The window title.
    String GetCaption() const override { return windowTitle(); }
    void SetCaption(const String& caption) override { setWindowTitle(caption); }

    // The background of the client area.
    TColor GetColor() const { return color_; }
    void SetColor(TColor color);
    Property<TForm, TColor, &TForm::GetColor, &TForm::SetColor> Color{this};

    // The font of the form and of every control that stands on it.
    TFont* GetFont() const { return font_.get(); }
    Property<TForm, TFont*, &TForm::GetFont> Font{this};

    // Kept as the description gives them; Qt lays out in device-independent
    // pixels already, so they change nothing.
    int GetPixelsPerInch() const { return pixelsPerInch_; }
    void SetPixelsPerInch(int value) { pixelsPerInch_ = value; }
    Property<TForm, int, &TForm::GetPixelsPerInch, &TForm::SetPixelsPerInch> PixelsPerInch{this};
    int GetTextHeight() const { return textHeight_; }
    void SetTextHeight(int value) { textHeight_ = value; }
    Property<TForm, int, &TForm::GetTextHeight, &TForm::SetTextHeight> TextHeight{this};
    bool GetOldCreateOrder() const { return oldCreateOrder_; }
    void SetOldCreateOrder(bool value) { oldCreateOrder_ = value; }
    Property<TForm, bool, &TForm::GetOldCreateOrder, &TForm::SetOldCreateOrder> OldCreateOrder{this};

    void Loaded() override;

    // Called, with the form as sender, when a picture file is dropped on the
    // window; DroppedFileName holds its path meanwhile. While it is set the window
    // takes drops whose first item is a local file with a registered picture
    // extension (of several files, the first is the one dropped) and refuses
    // everything else at the drop cursor. It runs once the drop has ended, so the
    // program the file came from is not kept waiting; an exception it raises goes
    // to Application->HandleException, as from a click.
    TNotifyEvent GetOnDropFile() const { return onDropFile_; }
    void SetOnDropFile(TNotifyEvent handler);
    Property<TForm, TNotifyEvent, &TForm::GetOnDropFile, &TForm::SetOnDropFile> OnDropFile{this};
    String GetDroppedFileName() const { return droppedFileName_; }
    Property<TForm, String, &TForm::GetDroppedFileName> DroppedFileName{this};

    // The file a drop of these data would load: the first item when it is a local
    // file with a registered picture extension, else empty.
    static String DroppablePictureFile(const QMimeData* data);

protected:
    // Reads the description stored as the resource named by the upper-case class
    // name (TForm1: ":/TFORM1") into this form, binding the table's fields and
    // handlers. Raises EReadError when it cannot.
    template <class Form>
    void ReadFormClass(const TFormClass<Form>& formClass);

    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void applyFont();
    void fitOuterSize();

    TColor color_ = clBtnFace;
    std::unique_ptr<TFont> font_;
    int pixelsPerInch_ = 96;
    int textHeight_ = 13;
    bool oldCreateOrder_ = false;
    QSize outerSize_; // the frame size asked for, applied again once the frame is known
    TNotifyEvent onDropFile_;
    String droppedFileName_;
};

template <class Form>
class FormClassBindings : public FormBindings {
public:
    FormClassBindings(Form& form, const TFormClass<Form>& formClass) : form_(form), class_(formClass) {}

    String ClassName() const override { return class_.className; }

    bool BindField(const String& name, TComponent* component, const String& className) const override
    {
        for (const PublishedField<Form>& field : class_.fields) {
            if (field.name.compare(name, Qt::CaseInsensitive) != 0)
                continue;
            if (!field.bind(form_, component))
                throw EReadError(QStringLiteral("The field %1 of %2 cannot hold a %3.")
                                     .arg(field.name, class_.className, className));
            return true;
        }
        return false;
    }

    TNotifyEvent Method(const String& name) const override
    {
        for (const PublishedMethod<Form>& entry : class_.methods) {
            if (name.compare(QLatin1String(entry.name), Qt::CaseInsensitive) == 0) {
                Form* form = &form_;
                auto method = entry.method;
                return [form, method](TObject* Sender) { (form->*method)(Sender); };
            }
        }
        return {};
    }

    void CheckAllBound() const override
    {
        for (const PublishedField<Form>& field : class_.fields)
            if (!field.bound(form_))
                throw EReadError(QStringLiteral("The form description of %1 makes no component for its field %2.")
                                     .arg(class_.className, field.name));
    }

private:
    Form& form_;
    const TFormClass<Form>& class_;
};

template <class Form>
void TForm::ReadFormClass(const TFormClass<Form>& formClass)
{
    ReadFormResource(*this, formClass.className.toUpper(),
                     FormClassBindings<Form>(static_cast<Form&>(*this), formClass));
}
