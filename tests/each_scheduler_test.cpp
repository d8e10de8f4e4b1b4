// SPDX-License-Identifier: MIT
// The engine of "prism-batch each" apart from the pictures it runs: the places
// it gives their outputs.
#include "app/each/batch_inputs.h"

#include <gtest/gtest.h>
#include <set>

namespace {

struct PlacementCase {
    const char* name;
    QStringList given;    // the placement of each input, in order
    QStringList expected; // what each gets
};

void PrintTo(const PlacementCase& c, std::ostream* os) { *os << c.name; }

class Placements : public ::testing::TestWithParam<PlacementCase> {};

// Every input gets the expected place, no two the same, and none inside
// another's (a place is a folder of files, or files of their own names).
TEST_P(Placements, EveryInputGetsAPlaceOfItsOwn)
{
    const PlacementCase& c = GetParam();
    std::vector<BatchInput> inputs;
    for (const QString& placement : c.given)
        inputs.push_back({QStringLiteral("in/") + placement, placement});
    SeparatePlacements(inputs);
    QStringList placements;
    for (const BatchInput& input : inputs)
        placements << input.placement;
    EXPECT_EQ(placements, c.expected);
    const std::set<QString> distinct(placements.begin(), placements.end());
    EXPECT_EQ(distinct.size(), size_t(placements.size()));
    for (const QString& outer : placements)
        for (const QString& inner : placements)
            EXPECT_FALSE(inner.startsWith(outer + QLatin1Char('/'))) << inner.toStdString() << " in " << outer.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Names, Placements,
    ::testing::Values(
        PlacementCase{"AllFree", {"a.jpg", "sub/b.png", "sub/c.png"}, {"a.jpg", "sub/b.png", "sub/c.png"}},
        PlacementCase{"RepeatedName", {"x.jpg", "x.jpg", "x.jpg"}, {"x.jpg", "x.jpg-2", "x.jpg-3"}},
        PlacementCase{"AFolderOfAnotherGivenFirst", {"x.jpg/y.jpg", "x.jpg"}, {"x.jpg/y.jpg", "x.jpg-2"}},
        // -- f1/ f2/ with f1/x.jpg and f2/x.jpg/y.jpg
        PlacementCase{"APlaceTakenAsAFolderOfALaterOne", {"x.jpg", "x.jpg/y.jpg"}, {"x.jpg", "x.jpg-2/y.jpg"}},
        // -- f1/x.jpg g/x.jpg h/ with h/x.jpg-2/z.jpg
        PlacementCase{"ASuffixedPlaceTakenAsAFolder",
                      {"x.jpg", "x.jpg", "x.jpg-2/z.jpg"},
                      {"x.jpg", "x.jpg-2", "x.jpg-2-2/z.jpg"}},
        PlacementCase{"TakenFoldersAtTwoDepths",
                      {"a", "a-2/b", "a/b/c"},
                      {"a", "a-2/b", "a-2/b-2/c"}},
        PlacementCase{"ADeeperFolderTakenAfterTheFirstIsRenamed",
                      {"a", "a-2/b", "a-2/b-2/z", "a/b/c"},
                      {"a", "a-2/b", "a-2/b-2/z", "a-2/b-2/c"}},
        PlacementCase{"ASharedFolderIsNoClash", {"s/a.png", "s/b.png", "s/a.png"}, {"s/a.png", "s/b.png", "s/a.png-2"}},
        PlacementCase{"TheSuffixedNameTakenToo",
                      {"x.jpg", "x.jpg-2", "x.jpg", "x.jpg/y"},
                      {"x.jpg", "x.jpg-2", "x.jpg-3", "x.jpg-4/y"}}),
    [](const ::testing::TestParamInfo<PlacementCase>& info) { return std::string(info.param.name); });

} // namespace
