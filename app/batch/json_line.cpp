// SPDX-License-Identifier: MIT
#include "app/batch/json_line.h"

#include "platform/graphics/file_system.h"

namespace {

// The length of the valid UTF-8 sequence at `at`, or 0 when the byte there
// starts none (a stray continuation, an overlong form, a surrogate, a code
// point past U+10FFFF or a sequence cut short).
int ValidSequenceLength(const QByteArray& bytes, qsizetype at)
{
    const auto byte = [&](qsizetype i) { return i < bytes.size() ? static_cast<unsigned char>(bytes[i]) : 0u; };
    const unsigned lead = byte(at);
    const auto continuation = [&](qsizetype i, unsigned low = 0x80, unsigned high = 0xBF) {
        const unsigned b = byte(i);
        return i < bytes.size() && b >= low && b <= high;
    };
    if (lead < 0x80)
        return 1;
    if (lead >= 0xC2 && lead <= 0xDF)
        return continuation(at + 1) ? 2 : 0;
    if (lead >= 0xE0 && lead <= 0xEF) {
        const unsigned low = lead == 0xE0 ? 0xA0 : 0x80;
        const unsigned high = lead == 0xED ? 0x9F : 0xBF;
        return continuation(at + 1, low, high) && continuation(at + 2) ? 3 : 0;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        const unsigned low = lead == 0xF0 ? 0x90 : 0x80;
        const unsigned high = lead == 0xF4 ? 0x8F : 0xBF;
        return continuation(at + 1, low, high) && continuation(at + 2) && continuation(at + 3) ? 4 : 0;
    }
    return 0;
}

} // namespace

bool AppendJsonString(QByteArray& out, const QByteArray& bytes)
{
    bool valid = true;
    out += '"';
    for (qsizetype at = 0; at < bytes.size();) {
        const int length = ValidSequenceLength(bytes, at);
        if (length == 0) {
            out += "\xEF\xBF\xBD";
            valid = false;
            ++at;
            continue;
        }
        const char c = bytes[at];
        if (length > 1) {
            out.append(bytes.constData() + at, length);
        } else if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
            static const char hex[] = "0123456789abcdef";
            const auto value = static_cast<unsigned char>(c);
            out += "\\u00";
            out += hex[value >> 4];
            out += hex[value & 0xF];
        } else {
            out += c;
        }
        at += length;
    }
    out += '"';
    return valid;
}

void AppendNameMembers(QByteArray& out, const char* key, const QByteArray& nameBytes)
{
    out += '"';
    out += key;
    out += "\":";
    if (!AppendJsonString(out, nameBytes)) {
        out += ",\"";
        out += key;
        out += "_bytes\":\"" + nameBytes.toHex() + '"';
    }
}

QByteArray PictureLine(const QString& file, const PictureJobResult& result)
{
    QByteArray line = "{";
    AppendNameMembers(line, "file", FileNameBytes(file));
    if (!result.ok) {
        line += ",\"error\":";
        AppendJsonString(line, result.message.toUtf8());
        return line + "}\n";
    }
    if (!result.fields.isEmpty())
        line += ',' + result.fields;
    if (!result.outputs.isEmpty()) {
        line += ',';
        AppendNameMembers(line, "outputs", FileNameBytes(result.outputs));
    }
    return line + "}\n";
}
