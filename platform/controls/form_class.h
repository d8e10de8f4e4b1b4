// SPDX-License-Identifier: MIT
#pragma once
// Form classes: a form class (TForm1) derives from TForm, declares its controls
// as fields and its handlers as methods, lists both in a TFormClass table, and
// its constructor reads its form description with ReadFormClass.

#include "platform/controls/form.h"
#include "platform/controls/form_reader.h"

#include <functional>
#include <vector>

// One field of a form class that the description fills by name.
template <class Form> struct PublishedField {
    template <class Component>
    PublishedField(const char* fieldName, Component* Form::*member)
        : name(QString::fromLatin1(fieldName)), bind([member](Form& form, TComponent* component) {
              auto* typed = dynamic_cast<Component*>(component);
              if (typed)
                  form.*member = typed;
              return typed != nullptr;
          }),
          bound([member](const Form& form) { return form.*member != nullptr; })
    {}

    String name;
    std::function<bool(Form&, TComponent*)> bind; // false: the component is of another class
    std::function<bool(const Form&)> bound;
};

// One handler of a form class that the description binds to events by name.
template <class Form> struct PublishedMethod {
    const char* name;
    void (Form::*method)(TObject* Sender);
};

// A form class's table for its description: the class name (the description's
// root class; its upper-case form names the resource), fields and handlers.
template <class Form> struct TFormClass {
    String className;
    std::vector<PublishedField<Form>> fields;
    std::vector<PublishedMethod<Form>> methods;
};

// The table as the form reader asks for it.
template <class Form> class FormClassBindings : public FormBindings {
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

// Reads the description stored as the resource named by the upper-case class
// name (TForm1: ":/TFORM1") into the form, binding the table's fields and
// handlers. Raises EReadError when it cannot.
template <class Form> void ReadFormClass(Form& form, const TFormClass<Form>& formClass)
{
    ReadFormResource(form, formClass.className.toUpper(), FormClassBindings<Form>(form, formClass));
}
