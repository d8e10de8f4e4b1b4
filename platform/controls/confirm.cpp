// SPDX-License-Identifier: MIT
#include "platform/controls/confirm.h"

#include <QApplication>
#include <QMessageBox>

namespace {
std::function<bool(const String&)>& Answerer()
{
    static std::function<bool(const String&)> answerer;
    return answerer;
}
} // namespace

bool ConfirmYesNo(const String& question)
{
    if (Answerer())
        return Answerer()(question);
    // A message box needs a widget application; "no" is the answer that loses nothing.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return false;
    return QMessageBox::question(QApplication::activeWindow(), QStringLiteral("Confirm"), question,
                                 QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes;
}

void SetQuestionAnswerer(std::function<bool(const String& question)> answerer)
{
    Answerer() = std::move(answerer);
}
