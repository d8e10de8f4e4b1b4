// SPDX-License-Identifier: MIT
// Grey and pix maps of every maxval: each sample counts at the nearest level,
// round(x x 255 / maxval) with halves up, as numpy computes it over the same
// samples (tests/oracles/pnm_maps.py writes the file and gives the counts).
#include "tests/fixtures.h"

#include <QJsonArray>
#include <QJsonDocument>

TEST(PortableMaps, EveryMaxvalCountsEachSampleAtItsNearestLevel)
{
    const struct {
        const char* type;
        int maxval;
        int keepBytes; // of the samples; -1: the whole file
    } cases[] = {
        {"P5", 255, -1}, {"P5", 256, -1},  {"P5", 1023, -1},  {"P5", 4095, -1}, {"P5", 65535, -1},  {"P5", 1, -1},
        {"P5", 100, -1}, {"P2", 4095, -1}, {"P6", 65535, -1}, {"P3", 1023, -1}, {"P6", 1023, 1000}, // cut inside its
                                                                                                    // samples
    };
    QTemporaryDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1, maxval %2, %3").arg(c.type).arg(c.maxval).arg(c.keepBytes).toStdString());
        const QString name = QStringLiteral("map-%1-%2-%3.%4")
                                 .arg(c.type)
                                 .arg(c.maxval)
                                 .arg(c.keepBytes)
                                 .arg(QLatin1String(c.type[1] == '2' || c.type[1] == '5' ? "pgm" : "ppm"));
        QStringList arguments{QStringLiteral(PNM_MAPS_ORACLE),
                              dir.filePath(name),
                              QLatin1String(c.type),
                              QString::number(c.maxval),
                              "37",
                              "23"};
        if (c.keepBytes >= 0)
            arguments << QString::number(c.keepBytes);
        const QJsonObject expected = QJsonDocument::fromJson(RunProgram(PYTHON_PROGRAM, arguments)).object();
        ASSERT_FALSE(expected.isEmpty());
        const ProgramResult run = RunToEnd(PRISM_BATCH_PROGRAM, {"load", name, "stats"}, dir.path());
        ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
        const QJsonObject stats = QJsonDocument::fromJson(run.out).object();
        EXPECT_EQ(stats["complete"].toBool(), c.keepBytes < 0);
        const QJsonObject picture = stats["picture"].toObject();
        for (const char* channel : {"red", "green", "blue"})
            EXPECT_EQ(picture[channel].toObject()["counts"].toArray(), expected[channel].toArray()) << channel;
    }
}
