// SPDX-License-Identifier: MIT
// The table of JPEG error numbers in the README and in prism(1): each number is
// the one the libjpeg in use gives its name, and a file of the kind the table
// describes gets that number from prism-batch.
#include "tests/fixtures.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <cstdio>
#include <jpeglib.h>
#include <map>
#include <string>
// jerror.h lists its messages again wherever JMESSAGE is defined: once for the
// codes themselves, once more for their names.
#include <jerror.h>

namespace {

const std::map<QString, int> kLibjpegCodes = {
#define JMESSAGE(code, string) {QStringLiteral(#code), code},
#include <jerror.h>
#undef JMESSAGE
};

QString Text(const char* path)
{
    QFile file(QString::fromUtf8(path));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path;
    return QString::fromUtf8(file.readAll());
}

// The table's rows: libjpeg's name -> the number given beside it.
std::map<QString, int> Rows(const QString& text, const QString& pattern)
{
    std::map<QString, int> rows;
    const QRegularExpression row(pattern, QRegularExpression::MultilineOption);
    for (const QRegularExpressionMatch& match : row.globalMatch(text))
        rows[match.captured(2)] = match.captured(1).toInt();
    return rows;
}

std::map<QString, int> ReadmeRows()
{
    return Rows(Text(SOURCE_FOLDER "/README.md"), QStringLiteral("^\\| (\\d+) \\| `(JERR_\\w+)` \\|"));
}

// The first marker of `type` after the start of the file.
qsizetype MarkerAt(const QByteArray& jpeg, char type)
{
    const qsizetype at = jpeg.indexOf(QByteArray("\xFF") + type, 2);
    EXPECT_GT(at, 0) << "no marker " << int(static_cast<unsigned char>(type));
    return at;
}

int SegmentLength(const QByteArray& jpeg, qsizetype marker)
{
    return (static_cast<unsigned char>(jpeg[marker + 2]) << 8) | static_cast<unsigned char>(jpeg[marker + 3]);
}

} // namespace

TEST(JpegErrorTable, TheReadmeAndTheManualPageGiveTheNumbersOfTheLibjpegInUse)
{
    const std::map<QString, int> readme = ReadmeRows();
    const std::map<QString, int> manual =
        Rows(Text(SOURCE_FOLDER "/man/prism.1"), QStringLiteral("^\\.BR (\\d+) \" \\((JERR_\\w+)\\)\"$"));
    ASSERT_GE(readme.size(), 5u);
    EXPECT_EQ(readme, manual) << "the two tables differ";
    for (const auto& [name, number] : readme) {
        ASSERT_TRUE(kLibjpegCodes.count(name)) << name.toStdString() << " is no libjpeg message";
        EXPECT_EQ(number, kLibjpegCodes.at(name)) << name.toStdString();
    }
}

// Each row's description holds: a file made to be of that kind gets its number.
TEST(JpegErrorTable, AFileOfEachKindTheTableDescribesGetsItsNumber)
{
    QTemporaryDir dir;
    const QString good = MakeJpeg(dir, QStringLiteral("good.jpg"), SyntheticPhoto(64, 48));
    QFile goodFile(good);
    ASSERT_TRUE(goodFile.open(QIODevice::ReadOnly));
    const QByteArray jpeg = goodFile.readAll();
    const qsizetype frame = MarkerAt(jpeg, '\xC0');
    const qsizetype quantisation = MarkerAt(jpeg, '\xDB');
    const qsizetype scan = MarkerAt(jpeg, '\xDA');
    const auto withFrameType = [&](char type) { return QByteArray(jpeg).replace(frame + 1, 1, QByteArray(1, type)); };

    struct Case {
        const char* name;
        QByteArray content;
    };
    const Case cases[] = {
        {"JERR_NO_SOI", "this is a text file, not a picture"},
        {"JERR_INPUT_EMPTY", ""},
        {"JERR_SOF_NO_SOS", jpeg.left(scan) + "\xFF\xD9"},
        {"JERR_BAD_LENGTH", QByteArray(jpeg).replace(frame + 2, 2, QByteArray("\x00\x01", 2))},
        {"JERR_NO_QUANT_TABLE", QByteArray(jpeg).remove(quantisation, 2 + SegmentLength(jpeg, quantisation))},
        {"JERR_EMPTY_IMAGE", QByteArray(jpeg).replace(frame + 7, 2, QByteArray(2, '\0'))},
        {"JERR_SOF_UNSUPPORTED", withFrameType('\xC3')},                                            // lossless
        {"JERR_BAD_PRECISION", withFrameType('\xC1').replace(frame + 4, 1, QByteArray(1, '\x0C'))}, // 12-bit
    };
    const std::map<QString, int> readme = ReadmeRows();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(readme.count(QLatin1String(c.name))) << "the README's table has no row for it";
        const QString name = QStringLiteral("%1.jpg").arg(QString::fromLatin1(c.name).toLower());
        WriteFile(dir, name, c.content);
        QProcess batch;
        batch.setWorkingDirectory(dir.path());
        batch.start(QStringLiteral(PRISM_BATCH_PROGRAM), {QStringLiteral("load"), name, QStringLiteral("stats")});
        ASSERT_TRUE(batch.waitForFinished(30000));
        EXPECT_EQ(batch.exitCode(), 1);
        EXPECT_EQ(QString::fromUtf8(batch.readAllStandardError()),
                  QStringLiteral("prism-batch: %1: JPEG error #%2\n").arg(name).arg(readme.at(QLatin1String(c.name))));
    }
}
