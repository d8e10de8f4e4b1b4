// SPDX-License-Identifier: MIT
#include "platform/controls/standard_controls.h"

#include "platform/controls/busy_cursor.h"
#include "platform/controls/event_delivery.h"

TButton::TButton(QWidget* parent) : QPushButton(parent), TControl(this)
{
    // Qt calls this from its event loop, which an exception must never cross.
    connect(this, &QAbstractButton::clicked, this, [this] {
        DeliverEvent(this, [this] {
            BusyCursorWhileRunning busy;
            Click();
        });
    });
}

TButton::~TButton() = default;

void TButton::Click()
{
    if (OnClick)
        OnClick(this);
}

TEdit::TEdit(QWidget* parent) : QLineEdit(parent), TControl(this) {}

TEdit::~TEdit() = default;
