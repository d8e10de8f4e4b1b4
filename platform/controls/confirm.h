// SPDX-License-Identifier: MIT
#pragma once
// Yes/no questions to the user, such as whether to replace an existing file.

#include "platform/graphics/exceptions.h"

#include <functional>

// Asks the question and returns true when the user answers yes. Shown as a
// message box with Yes and No, No being the default; without a person to ask
// (no widget application running) the answer is no.
bool ConfirmYesNo(const String& question);

// When set, ConfirmYesNo asks this instead of showing a message box: for tests
// and runs without a person at the screen. An empty function restores the box.
void SetQuestionAnswerer(std::function<bool(const String& question)> answerer);
