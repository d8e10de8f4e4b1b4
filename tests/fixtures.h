// SPDX-License-Identifier: MIT
#pragma once
// Helpers the tests share: panes of the window's sizes, synthetic pictures, and
// libjpeg-turbo's own programs (cjpeg, djpeg) and ImageMagick as oracles.

#include "analysis/panes.h"
#include "platform/controls/dialogs.h"
#include "platform/graphics/decode_options.h"

#include <QByteArray>
#include <QImage>
#include <QJsonObject>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTemporaryDir>
#include <array>
#include <map>
#include <gtest/gtest.h>
#include <memory>
#include <ostream>
#include <vector>

struct passwd;

// The nine panes at the sizes the main window gives them, without a window.
class PaneSet {
public:
    PaneSet();
    Panes panes() const;
    TImage* operator[](int number) const { return images_[number - 1].get(); } // 1 to 9

private:
    std::array<std::unique_ptr<TImage>, 9> images_;
};

// A pane's or bitmap's pixels as TColor values, read through the canvas.
QImage CanvasImage(TImage* pane);

// Every TColor of the pane, row by row.
std::vector<TColor> PanePixels(TImage* pane);

// A deterministic picture with smooth gradients, hard edges and noise: enough
// texture that a wrong sample, channel or row shows.
QImage SyntheticPhoto(int width, int height, bool grey = false);

// Failures show the text of a QString, not its bytes, in every test.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

// Runs a program to completion and returns its standard output; the test fails
// (and an empty array comes back) when it cannot run or exits non-zero.
QByteArray RunProgram(const QString& program, const QStringList& arguments, const QByteArray& input = {});

// Writes `image` as a JPEG file with cjpeg and the given options; returns its path.
QString MakeJpeg(const QTemporaryDir& dir, const QString& name, const QImage& image,
                 const QStringList& cjpegOptions = {});

// What djpeg decodes from the file with the given options, read by Qt's PNM reader.
QImage DjpegDecode(const QString& path, const QStringList& djpegOptions);

// The image encoded in memory in one of Qt's writable formats ("PNG", "BMP", ...).
QByteArray Encoded(const QImage& image, const char* format);

// An animated WebP file of a canvas of width x height, each of its two frames
// a single lossless pixel: a few bytes that declare a large canvas.
QByteArray AnimatedWebp(int width, int height);

// Writes raw bytes to a file in the folder; returns its path.
QString WriteFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes);

// The image in Format_RGB32, for comparisons.
QImage AsRgb32(const QImage& image);

// Writes `image` as a PNG file in the folder; returns its path.
QString WritePng(const QTemporaryDir& dir, const QString& name, const QImage& image);

// Nine panes, a folder for fixtures and an open dialog the test answers:
// Choose(path) picks the file, Cancel() cancels, Load() runs the Load command.
class LoadTest : public ::testing::Test {
protected:
    void Choose(const QString& path);
    void Cancel();
    void Load();

    QTemporaryDir dir;
    PaneSet set;
    TOpenPictureDialog dialog;
    DecodeOptions options; // what Load decodes with
};

// The CRC-32 of PNG chunks, to make patched headers good again.
quint32 Crc32(const QByteArray& bytes);

// A progressive file declaring width x height pixels whose scans hold no coded
// data at all: a DC scan over every component, then first AC passes taking the
// components in turn. libjpeg still goes over every block in every scan. A
// few kilobytes however large the declared size.
QByteArray EmptyScans(int width, int height, int components, int scans, int restartInterval = 0);

struct ProgramResult {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// Runs a program to its end in `folder` (empty: here), feeding it `input`,
// whatever its exit code; the test fails only when it cannot run or does not
// end normally within `timeoutMs`.
ProgramResult RunToEnd(const QString& program, const QStringList& arguments, const QString& folder = {},
                       const QByteArray& input = {}, int timeoutMs = 120000,
                       const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment());

// Runs the program words[0] with the other words as its arguments, all as bytes
// (QProcess would re-encode them), in `folder`, as `user` when given: the child
// drops root before it runs the program. Reads standard output and error to
// their end.
ProgramResult RunAs(const passwd* user, const QByteArray& folder, std::vector<QByteArray> words);

// "nobody", whom the tests can run a program as: only root can become another
// user. Null, with the reason in `why`, when the tests run as another user or
// there is no "nobody".
const passwd* Nobody(QString& why);

// A file's bytes; empty when it cannot be read.
QByteArray ReadAllOf(const QString& path);

// A program's output a line each, without the line ends.
QList<QByteArray> Lines(const QByteArray& out);

// A JSON line as an object; the test fails when it is not JSON.
QJsonObject Object(const QByteArray& line);

// Every file below the folder, by its path relative to it, with its bytes.
std::map<QString, QByteArray> FilesBelow(const QString& folder);

// The paths of the files, in order.
QStringList Names(const std::map<QString, QByteArray>& files);

// 20 pictures in the folder "pictures", one of them broken (zz-broken.jpg), and
// their list, a name a line relative to `dir`: the pictures that the recipes
// spreading "prism-batch each" over machines are run on.
class ShardedPictures : public ::testing::Test {
protected:
    void SetUp() override;

    QTemporaryDir dir;
    QByteArray list;
};

// numpy's figures (tests/oracles/level_figures.py) of the pixels a decoder
// writes as PNM or PAM on its standard output: for "red", "green" and "blue",
// pixels, mean, sd, min, max, median, mode, at0, at255 and counts. djpeg may
// exit with 2, having met warnings and decoded all it could.
QJsonObject OracleFigures(const QString& decoder, const QStringList& arguments);
// The same oracle's figures of the stored values (level_figures.py --stored):
// {"stored": {...}, and with alpha "transparent": N, "alpha": CH}.
QJsonObject OracleStoredFigures(const QString& decoder, const QStringList& arguments);
QJsonObject OracleFigures(const QString& decoder, const QStringList& arguments, const QStringList& oracleOptions);

// Every figure of the three channels; means and deviations to 1e-9 of their size
// (numpy sums in another order), everything else exactly.
void ExpectSameFigures(const QJsonObject& actual, const QJsonObject& expected, const std::string& what);

// A stats line's top-level keys: every one known, in the documented order, and
// those every picture has among them.
void ExpectKeysInTheirOrder(const QByteArray& line);

// The JPEG file with an APPn (or any) segment of that marker and payload right
// after its start-of-image marker.
QByteArray WithJpegSegment(const QByteArray& jpeg, quint8 marker, const QByteArray& payload);

// APP1 data: "Exif", then a TIFF structure whose IFD0 holds a Make tag and the
// orientation tag (of TIFF type `type`, 3 being SHORT), in either byte order.
QByteArray ExifWithOrientation(int orientation, bool littleEndian, unsigned type = 3);
