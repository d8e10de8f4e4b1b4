// SPDX-License-Identifier: MIT
#pragma once
// The base of every control: a widget with the class library's Left, Top, Width,
// Height, Caption and TabOrder, placed on a parent control's client area.

#include "platform/graphics/color.h"
#include "platform/controls/component.h"

#include <QColor>
#include <QFont>
#include <functional>

class QShortcut;
class QWidget;

// The colour to paint for a TColor: a fixed colour as it is, a system colour
// (clBtnFace, clWindowText) from the desktop's palette.
QColor ColorToQColor(TColor color);

enum TFontStyle : unsigned { fsBold = 1, fsItalic = 2, fsUnderline = 4, fsStrikeOut = 8 };
using TFontStyles = unsigned; // a set of TFontStyle bits

constexpr int ANSI_CHARSET = 0;
constexpr int DEFAULT_CHARSET = 1;

class TFont {
public:
    // Character set; kept for the description's sake, Qt's text is Unicode.
    int GetCharset() const { return charset_; }
    void SetCharset(int charset)
    {
        charset_ = charset;
        changed();
    }
    Property<TFont, int, &TFont::GetCharset, &TFont::SetCharset> Charset{this};

    TColor GetColor() const { return color_; }
    void SetColor(TColor color)
    {
        color_ = color;
        changed();
    }
    Property<TFont, TColor, &TFont::GetColor, &TFont::SetColor> Color{this};

    // Negative: the character height in pixels; positive: the cell height.
    int GetHeight() const { return height_; }
    void SetHeight(int height)
    {
        height_ = height;
        changed();
    }
    Property<TFont, int, &TFont::GetHeight, &TFont::SetHeight> Height{this};

    String GetName() const { return name_; }
    void SetName(const String& name)
    {
        name_ = name;
        changed();
    }
    Property<TFont, String, &TFont::GetName, &TFont::SetName> Name{this};

    TFontStyles GetStyle() const { return style_; }
    void SetStyle(TFontStyles style)
    {
        style_ = style;
        changed();
    }
    Property<TFont, TFontStyles, &TFont::GetStyle, &TFont::SetStyle> Style{this};

    // The Qt font to draw with: this family when the desktop has it, else the
    // desktop's own sans-serif font, at this pixel height.
    QFont ToQFont() const;

    std::function<void()> OnChange;

private:
    void changed()
    {
        if (OnChange)
            OnChange();
    }

    int charset_ = DEFAULT_CHARSET;
    TColor color_ = clWindowText;
    int height_ = -11;
    String name_ = QStringLiteral("MS Sans Serif");
    TFontStyles style_ = 0;
};

class TControl : public TComponent {
public:
    // `widget` is the control itself (its QWidget side); the control is owned by
    // nobody until a component takes it.
    explicit TControl(QWidget* widget);
    ~TControl() override;

    QWidget* Widget() const { return widget_; }
    // The widget the controls standing on this one are children of: the control
    // itself, or for a window the area inside its frame.
    virtual QWidget* ClientWidget() const { return widget_; }

    // Position and size in pixels within the parent's client area.
    virtual int GetLeft() const;
    virtual void SetLeft(int left);
    Property<TControl, int, &TControl::GetLeft, &TControl::SetLeft> Left{this};
    virtual int GetTop() const;
    virtual void SetTop(int top);
    Property<TControl, int, &TControl::GetTop, &TControl::SetTop> Top{this};
    virtual int GetWidth() const;
    virtual void SetWidth(int width);
    Property<TControl, int, &TControl::GetWidth, &TControl::SetWidth> Width{this};
    virtual int GetHeight() const;
    virtual void SetHeight(int height);
    Property<TControl, int, &TControl::GetHeight, &TControl::SetHeight> Height{this};

    virtual String GetCaption() const { return caption_; }
    virtual void SetCaption(const String& caption) { caption_ = caption; }
    Property<TControl, String, &TControl::GetCaption, &TControl::SetCaption> Caption{this};

    // The place in the Tab key's round among the controls of the same parent,
    // 0 first; -1 for a control that takes no focus.
    int GetTabOrder() const { return tabOrder_; }
    virtual void SetTabOrder(int tabOrder);
    Property<TControl, int, &TControl::GetTabOrder, &TControl::SetTabOrder> TabOrder{this};

    bool GetVisible() const;
    void SetVisible(bool visible);
    Property<TControl, bool, &TControl::GetVisible, &TControl::SetVisible> Visible{this};

    bool GetEnabled() const;
    void SetEnabled(bool enabled);
    Property<TControl, bool, &TControl::GetEnabled, &TControl::SetEnabled> Enabled{this};

    // The tooltip: Hint is its text, shown only while ShowHint is on.
    String GetHint() const { return hint_; }
    void SetHint(const String& hint);
    Property<TControl, String, &TControl::GetHint, &TControl::SetHint> Hint{this};
    bool GetShowHint() const { return showHint_; }
    void SetShowHint(bool showHint);
    Property<TControl, bool, &TControl::GetShowHint, &TControl::SetShowHint> ShowHint{this};

    // What assistive technology (a screen reader) announces for the control: its
    // name, and a description of what it does or holds. The caption stays as it is.
    String GetAccessibleName() const;
    void SetAccessibleName(const String& name);
    Property<TControl, String, &TControl::GetAccessibleName, &TControl::SetAccessibleName> AccessibleName{this};
    String GetAccessibleDescription() const;
    void SetAccessibleDescription(const String& description);
    Property<TControl, String, &TControl::GetAccessibleDescription, &TControl::SetAccessibleDescription>
        AccessibleDescription{this};

    // A key combination in Qt's portable text ("Ctrl+O") that clicks the control
    // while its window is active, as a mouse click does; on a control that cannot
    // be clicked it gives the control the focus. Empty: none. Raises
    // EInvalidOperation for a text that names no key combination.
    String GetShortCut() const { return shortCut_; }
    void SetShortCut(const String& shortCut);
    Property<TControl, String, &TControl::GetShortCut, &TControl::SetShortCut> ShortCut{this};

    // The control whose client area this one stands on; null for a window.
    TControl* GetParent() const;
    void SetParent(TControl* parent);
    Property<TControl, TControl*, &TControl::GetParent, &TControl::SetParent> Parent{this};

    // The name also names the widget, so that Qt's tools and tests find it.
    void SetName(const String& name) override;

protected:
    // Chains the focus order of the controls standing on this one by TabOrder.
    void ArrangeTabOrder();

private:
    void applyHint();

    QWidget* widget_;
    TControl* parent_ = nullptr;
    String caption_;
    String hint_;
    bool showHint_ = false;
    String shortCut_;
    QShortcut* shortcut_ = nullptr; // owned by the widget
    int tabOrder_ = -1;
    bool visible_ = true;
};
