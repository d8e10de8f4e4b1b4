// SPDX-License-Identifier: MIT
#pragma once
// The exception family every command raises; its Message is what the user sees.

#include <QByteArray>
#include <QString>
#include <exception>

using String = QString;

class Exception : public std::exception {
public:
    explicit Exception(const String& message);
    const char* what() const noexcept override;

    String Message;

private:
    mutable QByteArray what_;
};

// A picture file that cannot be read or a graphic that cannot be drawn.
class EInvalidGraphic : public Exception {
public:
    using Exception::Exception;
};

// libjpeg refused the data; Message is "JPEG error #<libjpeg's code>".
class EJPEG : public EInvalidGraphic {
public:
    using EInvalidGraphic::EInvalidGraphic;
};

// An operation the object cannot carry out in its present state.
class EInvalidOperation : public Exception {
public:
    using Exception::Exception;
};
