// SPDX-License-Identifier: MIT
#pragma once
// Push buttons and one-line edit boxes.

#include "platform/controls/control.h"

#include <QLineEdit>
#include <QPushButton>

class TButton : public QPushButton, public TControl {
public:
    explicit TButton(QWidget* parent = nullptr);
    ~TButton() override;

    String GetCaption() const override { return text(); }
    void SetCaption(const String& caption) override { setText(caption); }

    // Called with the button as sender when the user clicks it (mouse, Space).
    TNotifyEvent OnClick;

    // Runs OnClick as a click does. An exception from it leaves this call; from a
    // click by the user it goes to the application's handler instead.
    virtual void Click();
};

class TEdit : public QLineEdit, public TControl {
public:
    explicit TEdit(QWidget* parent = nullptr);
    ~TEdit() override;

    String GetText() const { return text(); }
    void SetText(const String& text) { setText(text); }
    Property<TEdit, String, &TEdit::GetText, &TEdit::SetText> Text{this};
};
