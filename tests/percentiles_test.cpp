// SPDX-License-Identifier: MIT
// The percentiles of counted levels against numpy over the pixels in order
// (tests/oracles/percentiles.py), over counts whose shares fall on a
// percentile's edge, between levels, at the two ends of the range and over a
// picture's own depth of 65536 levels.
#include "analysis/percentiles.h"
#include "fixtures.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

using Counts = std::vector<std::uint64_t>;

Counts Sparse(std::size_t levels, std::initializer_list<std::pair<std::size_t, std::uint64_t>> at)
{
    Counts counts(levels, 0);
    for (const auto& [level, count] : at)
        counts[level] = count;
    return counts;
}

Counts Random(std::size_t levels, unsigned seed, std::uint64_t most)
{
    std::mt19937 random(seed);
    std::uniform_int_distribution<std::uint64_t> count(0, most);
    Counts counts(levels);
    for (auto& c : counts)
        c = random() % 3 == 0 ? 0 : count(random);
    return counts;
}

std::vector<Counts> Cases()
{
    return {
        Sparse(256, {{0, 1}}),               // one pixel: every percentile at it
        Sparse(256, {{255, 7}}),             // all clipped at the top
        Sparse(256, {{3, 1}, {200, 999}}),   // 0.1 % exactly at the first level
        Sparse(256, {{3, 1}, {200, 1000}}),  // just short of 0.1 %
        Sparse(256, {{10, 500}, {11, 500}}), // the median on the edge between two
        Sparse(256, {{0, 250}, {128, 500}, {255, 250}}),
        Sparse(256, {{0, 999}, {255, 1}}), // 99.9 % reached at 0
        Random(256, 1, 1000),
        Random(256, 2, 3),
        Sparse(65536, {{0, 3}, {4095, 5}, {65535, 2}}),
        Random(65536, 3, 20),
    };
}

TEST(Percentiles, AreThePixelsAtTheirShareInOrder)
{
    const std::vector<Counts> cases = Cases();
    QByteArray input;
    for (const Counts& counts : cases) {
        QJsonArray list;
        for (const std::uint64_t c : counts)
            list.append(static_cast<qint64>(c));
        input += QJsonDocument(list).toJson(QJsonDocument::Compact) + '\n';
    }
    const ProgramResult oracle = RunToEnd(PYTHON_PROGRAM, {PERCENTILES_ORACLE}, {}, input);
    ASSERT_EQ(oracle.exitCode, 0) << oracle.err.toStdString();
    const QList<QByteArray> lines = oracle.out.trimmed().split('\n');
    ASSERT_EQ(lines.size(), static_cast<qsizetype>(cases.size()));
    for (std::size_t i = 0; i < cases.size(); i++) {
        const QJsonArray expected = QJsonDocument::fromJson(lines[static_cast<qsizetype>(i)]).array();
        const PercentileLevels levels = PercentilesOf(cases[i]);
        for (std::size_t p = 0; p < levels.size(); p++)
            EXPECT_EQ(levels[p], expected[static_cast<qsizetype>(p)].toInt())
                << "case " << i << ", percentile " << kPercentileNames[p];
    }
}

TEST(Percentiles, OfNoPixelsAreAllAtZero)
{
    EXPECT_EQ(PercentilesOf(Counts(256, 0)), PercentileLevels{});
    EXPECT_EQ(PercentilesOf({}), PercentileLevels{});
}

} // namespace
