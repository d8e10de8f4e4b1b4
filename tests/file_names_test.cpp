// SPDX-License-Identifier: MIT
// Names between bytes and text: what a URL, Qt and people are given for a name
// whose bytes are not all UTF-8, and the one UTF-8 check the conversions share.
#include "platform/graphics/file_system.h"

#include <QFile>
#include <QUrl>
#include <gtest/gtest.h>
#include <cstring>

namespace {

const QByteArray kNames[] = {
    "/tmp/plain.png",        "/tmp/caf\xc3\xa9.png",       "/tmp/caf\xe9.png",     "/tmp/\xff\xfe x#%20?.jpg",
    "/tmp/\xed\xa0\x80.png", "/tmp/\xf0\x9f\x8e\xa8/\xc3", "relative/caf\xe9.png",
};

TEST(FileNames, AFileUrlGivesTheBytesItsPathEncodes)
{
    for (const QByteArray& bytes : kNames) {
        SCOPED_TRACE(bytes.toHex().toStdString());
        if (!bytes.startsWith('/'))
            continue;
        // As a file manager writes it in text/uri-list: every byte that needs it percent-encoded.
        const QUrl url = QUrl::fromEncoded("file://" + bytes.toPercentEncoding("/"));
        ASSERT_TRUE(url.isValid());
        EXPECT_EQ(FileNameBytes(FileNameFromUrl(url)), bytes);
    }
    // Where the name is text, as Qt gives it.
    const QUrl text = QUrl::fromLocalFile(QString::fromUtf8("/tmp/caf\xc3\xa9 #1.png"));
    EXPECT_EQ(FileNameFromUrl(text), text.toLocalFile());
    const QUrl withHost(QStringLiteral("file://server/share/a.png"));
    EXPECT_EQ(FileNameFromUrl(withHost), withHost.toLocalFile());
    EXPECT_TRUE(FileNameFromUrl(QUrl(QStringLiteral("https://example.org/a.png"))).isEmpty());
    EXPECT_TRUE(FileNameFromUrl(QUrl()).isEmpty());
}

TEST(FileNames, AsTextEachStrayByteIsAReplacementCharacterAsQtReadsNames)
{
    for (const QByteArray& bytes : kNames) {
        SCOPED_TRACE(bytes.toHex().toStdString());
        const String name = FileNameFromBytes(bytes);
        EXPECT_EQ(FileNameText(name), QFile::decodeName(bytes));
        EXPECT_EQ(FileNameText(name), QString::fromUtf8(bytes));
        EXPECT_EQ(FileNameFromQt(QFile::decodeName(bytes)), QFile::decodeName(bytes));
    }
    EXPECT_EQ(FileNameText(FileNameFromBytes("caf\xe9")), QStringLiteral("caf\uFFFD"));
}

TEST(FileNames, OneUtf8CheckKnowsEveryKindOfStrayByte)
{
    const struct {
        const char* bytes;
        int length; // of the sequence at the start
    } cases[] = {
        {"a", 1},
        {"\x7f", 1},
        {"\xc3\xa9", 2},
        {"\xe2\x82\xac", 3},
        {"\xf0\x9f\x8e\xa8", 4},
        {"\xf4\x8f\xbf\xbf", 4}, // U+10FFFF, the last there is
        {"\x80", 0},             // a continuation byte alone
        {"\xc3", 0},             // cut short
        {"\xc3(", 0},            // not continued
        {"\xc0\xaf", 0},         // overlong "/"
        {"\xe0\x80\xaf", 0},     // overlong "/" again
        {"\xed\xa0\x80", 0},     // a surrogate
        {"\xf4\x90\x80\x80", 0}, // over U+10FFFF
        {"\xf5\x80\x80\x80", 0},
        {"\xff", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(QByteArray(c.bytes).toHex().toStdString());
        EXPECT_EQ(Utf8SequenceLength(c.bytes, qsizetype(std::strlen(c.bytes))), c.length);
    }
    EXPECT_EQ(Utf8SequenceLength("\xc3\xa9", 1), 0) << "only the bytes there count";
    EXPECT_EQ(Utf8SequenceLength("a", 0), 0);
}

} // namespace

TEST(FileNames, InMessagesWhatWouldNotShowIsEscaped)
{
    const struct {
        QString name;
        QString shown;
    } cases[] = {
        {"photo.jpg", "photo.jpg"},
        {"a b/c\\d.png", "a b/c\\d.png"}, // spaces and backslashes show as they are
        {QString::fromUtf8("caf\xc3\xa9.png"), QString::fromUtf8("caf\xc3\xa9.png")},
        {"photo.jpg\r", "photo.jpg\\r"},
        {"a\tb\nc", "a\\tb\\nc"},
        {QString("a") + QChar(0x1B) + "b" + QChar(0x7F), "a\\x1Bb\\x7F"},
        {QString("a") + QChar(0x85) + QChar(0xA0) + "b", "a\\x85\\xA0b"},
        {QString("x") + QChar(0x200B) + QChar(0xFEFF) + QChar(0x202E) + QChar(0x2028), "x\\u200B\\uFEFF\\u202E\\u2028"},
        {QString::fromUtf8("\xf0\x9f\x8e\xa8.png"), QString::fromUtf8("\xf0\x9f\x8e\xa8.png")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(VisibleName(c.name), c.shown) << c.shown.toStdString();
    // A kept stray byte stays as it is kept.
    EXPECT_EQ(FileNameBytes(VisibleName(FileNameFromBytes("caf\xe9.png"))), QByteArray("caf\xe9.png"));
}
