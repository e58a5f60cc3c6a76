/*
 * Runs tables of small cases through the functions that turn a selection into a list of versions,
 * and through the mapping between a requested edge and a thumbnail level. The functions take and
 * return plain values, so no catalog is opened and the tests can run in any order. The results are
 * compared as sequences, since the order of a selection is part of what the functions must keep.
 */
#include "palomir/catalog/selection.hpp"

#include <gtest/gtest.h>

#include "palomir/catalog/thumbnail_level.hpp"

namespace palomir::catalog {
namespace {

// Keeps order and duplicates exactly as given, since the cases depend on both.
std::vector<VersionId> ids(std::initializer_list<std::int64_t> values) {
    std::vector<VersionId> result;
    for (const std::int64_t value : values) result.emplace_back(value);
    return result;
}

TEST(DistinctVersions, KeepsTheFirstOccurrenceInOrder) {
    struct Case {
        std::vector<VersionId> given;
        std::vector<VersionId> expected;
    };
    // The first place of an id counts: in 7, 3, 7, 5 the second 7 goes, and neither 3 nor 5 moves.
    const Case cases[] = {
        {ids({7, 3, 7, 5}), ids({7, 3, 5})},
        {ids({}), ids({})},
        {ids({4, 4, 4}), ids({4})},
        {ids({9, 1, 2, 1, 9}), ids({9, 1, 2})},
    };
    for (const Case& c : cases) EXPECT_EQ(detail::distinct_versions(c.given), c.expected);
}

TEST(WithoutVersions, RemovesExclusionsAndIgnoresUnknownOnes) {
    struct Case {
        std::vector<VersionId> matched;
        std::vector<VersionId> excluded;
        std::vector<VersionId> expected;
    };
    // What remains keeps the order of the matched list, while the order of the exclusions has no
    // effect: 8, 5, 2 empties 5, 2, 8. An excluded id that was not matched, such as 11, is no
    // error.
    const Case cases[] = {
        {ids({5, 2, 8}), ids({2}), ids({5, 8})},
        {ids({5, 2, 8}), ids({8, 5, 2}), ids({})},
        {ids({5, 2, 8}), ids({11}), ids({5, 2, 8})},
        {ids({5, 2, 8}), ids({}), ids({5, 2, 8})},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(detail::without_versions(c.matched, c.excluded), c.expected);
    }
}

TEST(VersionsBetween, TakesThePartBetweenTheEndsInEitherOrder) {
    const std::vector<VersionId> matched = ids({10, 20, 30, 40, 50});
    struct Case {
        std::int64_t first;
        std::int64_t last;
        std::vector<VersionId> expected;
    };
    // Both ends belong to the range. Giving them as 40 and 20 still yields 20, 30, 40, in the
    // order of the matched list and not reversed.
    const Case cases[] = {
        {20, 40, ids({20, 30, 40})},
        {40, 20, ids({20, 30, 40})},
        {30, 30, ids({30})},
        {10, 50, ids({10, 20, 30, 40, 50})},
    };
    for (const Case& c : cases) {
        Result<std::vector<VersionId>> range =
            detail::versions_between(matched, VersionId(c.first), VersionId(c.last));
        ASSERT_TRUE(range.ok());
        EXPECT_EQ(*range, c.expected) << c.first << ".." << c.last;
    }
    // The range without its excluded last end.
    EXPECT_EQ(detail::without_versions(
                  *detail::versions_between(matched, VersionId(20), VersionId(40)), ids({40})),
              ids({20, 30}));
}

TEST(VersionsBetween, AnEndTheQueryDoesNotMatchIsNamed) {
    const std::vector<VersionId> matched = ids({10, 20, 30});
    // In the last case neither 55 nor 66 is matched, and the error names the first end.
    for (const auto& [first, last, missing] :
         {std::tuple{99, 20, "99"}, std::tuple{10, 77, "77"}, std::tuple{55, 66, "55"}}) {
        Result<std::vector<VersionId>> range =
            detail::versions_between(matched, VersionId(first), VersionId(last));
        ASSERT_FALSE(range.ok());
        EXPECT_EQ(range.error(),
                  Error(ErrorCode::not_found, "the query does not name an end of the range")
                      .with_detail("entity", "version")
                      .with_detail("id", missing));
    }
}

TEST(ThumbnailLevels, LongEdgesAndTheLevelForARequestedEdge) {
    struct Case {
        std::uint32_t edge;
        ThumbnailLevel level;
    };
    // The cases sit on both sides of each limit: 256 still fits level_0, 257 needs level_1. Beyond
    // 2048 there is nothing larger to choose, so even the highest 32-bit value gives level_3.
    const Case cases[] = {
        {0, ThumbnailLevel::level_0},           {1, ThumbnailLevel::level_0},
        {256, ThumbnailLevel::level_0},         {257, ThumbnailLevel::level_1},
        {512, ThumbnailLevel::level_1},         {513, ThumbnailLevel::level_2},
        {1024, ThumbnailLevel::level_2},        {1025, ThumbnailLevel::level_3},
        {2048, ThumbnailLevel::level_3},        {5000, ThumbnailLevel::level_3},
        {0xffffffffu, ThumbnailLevel::level_3},
    };
    for (const Case& c : cases) EXPECT_EQ(thumbnail_level_for(c.edge), c.level) << c.edge;

    EXPECT_EQ(thumbnail_long_edge(ThumbnailLevel::level_0), 256u);
    EXPECT_EQ(thumbnail_long_edge(ThumbnailLevel::level_1), 512u);
    EXPECT_EQ(thumbnail_long_edge(ThumbnailLevel::level_2), 1024u);
    EXPECT_EQ(thumbnail_long_edge(ThumbnailLevel::level_3), 2048u);
    // A number outside the four levels gives the edge of level_0 instead of failing.
    EXPECT_EQ(thumbnail_long_edge(static_cast<ThumbnailLevel>(4)), 256u);
    EXPECT_EQ(thumbnail_long_edge(static_cast<ThumbnailLevel>(255)), 256u);
}

}  // namespace
}  // namespace palomir::catalog
