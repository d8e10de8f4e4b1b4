// SPDX-License-Identifier: MIT
#include "app/batch/json_line.h"

#include "platform/graphics/file_system.h"

// Builds prism-batch's JSON lines by appending to a byte array. PictureLine puts the file's name
// first, then either the error or the fields and outputs; names go through AppendNameMembers,
// which relies on AppendJsonString's result to decide whether a hex copy is needed.
bool AppendJsonString(QByteArray& out, const QByteArray& bytes)
{
    bool valid = true;
    out += '"';
    for (qsizetype at = 0; at < bytes.size();) {
        const int length = Utf8SequenceLength(bytes.constData() + at, bytes.size() - at);
        if (length == 0) {
            out += "\xEF\xBF\xBD";
            valid = false;
            // Skips one byte only, so a valid character right after a bad byte is kept: FF 41
            // gives U+FFFD and then "A".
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
    // The key is written unescaped, so it must hold no quote, backslash or control character.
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
