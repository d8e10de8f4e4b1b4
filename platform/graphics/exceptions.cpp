// SPDX-License-Identifier: MIT
#include "platform/graphics/exceptions.h"

// Holds the message as text; what() encodes it into a member, so the pointer outlives the call.
Exception::Exception(const String& message) : Message(message) {}

const char* Exception::what() const noexcept
{
    try {
        what_ = Message.toUtf8();
        return what_.constData();
    } catch (...) {
        return "";
    }
}
