// SPDX-License-Identifier: MIT
// libFuzzer target: the bytes become a picture file of one extension (fixed
// when the target is built), which is loaded through TPicture::LoadFromFile and
// drawn as the Load command draws it. Only our own exceptions may come out;
// anything else (a crash, a sanitizer report, a hang, runaway memory) is a fault.
#include "platform/graphics/bitmap.h"
#include "platform/graphics/picture.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#ifndef PRISM_FUZZ_EXTENSION
#error "PRISM_FUZZ_EXTENSION names the file extension this target reads"
#endif

namespace {

QString inputPath;

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QGuiApplication application(*argc, *argv);
    // Qt's readers warn about every damaged file; the fuzzer's output stays
    // readable without them. Fatal messages still abort after the handler.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    // One file per process, so that targets running side by side never share one.
    const QByteArray folder = qgetenv("TMPDIR").isEmpty() ? QByteArray("/tmp") : qgetenv("TMPDIR");
    inputPath = QStringLiteral("%1/prism-fuzz-%2.%3")
                    .arg(QString::fromLocal8Bit(folder))
                    .arg(getpid())
                    .arg(QStringLiteral(PRISM_FUZZ_EXTENSION));
    std::atexit([] { QFile::remove(inputPath); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    {
        QFile file(inputPath);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            file.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size)) != static_cast<qint64>(size)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(inputPath));
            std::abort();
        }
    }
    try {
        TPicture picture;
        picture.LoadFromFile(inputPath);
        TBitmap working;
        working.SetSize(193, 209);
        working.Canvas->FillRect(Rect(0, 0, 193, 209));
        working.Canvas->StretchDraw(Rect(0, 0, 193, 209), picture.Graphic);
    } catch (const Exception&) {
        // A refusal with its message: what every bad file must get.
    }
    return 0;
}
