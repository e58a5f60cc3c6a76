/*
 * Builds LibraryFilter and LibrarySource values and checks the Query messages, raw strings,
 * equality and hashes they give. Expected queries are written as protobuf text: parsedFilter reads
 * the text into a Query and sameQuery compares it field by field with what query() or lensQuery()
 * returned. Most expectations extend the shared plain text, so a change to the base query shows up
 * in many tests at once. The area and clock tests start from one filter, narrowed(), and remove or
 * change one part at a time.
 */
#include "palomir/library/library_filter.hpp"

#include <google/protobuf/text_format.h>
#include <google/protobuf/util/message_differencer.h>
#include <gtest/gtest.h>

#include <QSet>
#include <string>

namespace palomir::library {
namespace {

using palomir::v1::Query;

// A parse error is a non-fatal failure that prints the text. The function still returns a Query,
// so the caller's comparison runs on and may fail a second time for the same typo.
Query parsedFilter(const std::string& text) {
    Query query;
    EXPECT_TRUE(google::protobuf::TextFormat::ParseFromString(text, &query)) << text;
    return query;
}

::testing::AssertionResult sameQuery(const Query& actual, const std::string& expected) {
    // Equals compares parsed messages, so the order in which an expected text names its fields
    // does not matter.
    if (google::protobuf::util::MessageDifferencer::Equals(actual, parsedFilter(expected))) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure()
           << "got {" << actual.ShortDebugString() << "}, want {" << expected << "}";
}

// The fields every base query sets.
const std::string plain = R"(text: "" sort: SORT_ORDER_CAPTURE_TIME descending: false )";

LibraryFilter withSource(LibrarySource source) {
    LibraryFilter filter;
    filter.source = std::move(source);
    return filter;
}

// One row of the table below; name is printed when the row fails, since all rows share one
// assertion.
struct QueryCase {
    const char* name;
    LibraryFilter filter;
    std::string expected;
};

TEST(LibraryFilter, EachConditionBecomesItsQueryField) {
    LibraryFilter picked;
    picked.flags = FlagFilter::picked;
    LibraryFilter unflagged;
    unflagged.flags = FlagFilter::unflagged;
    LibraryFilter rejected;
    rejected.flags = FlagFilter::rejected;
    LibraryFilter raw;
    raw.files = FileFilter::raw;
    LibraryFilter pictures;
    pictures.files = FileFilter::pictures;
    LibraryFilter rated;
    rated.minimumRating = 3;
    LibraryFilter unrated;
    unrated.minimumRating = 0;
    // Ratings of 0 and below add no rating message at all, so both this row and the one above
    // expect the plain query, while 3 becomes a minimum of 3.
    LibraryFilter negative;
    negative.minimumRating = -2;
    LibraryFilter padded;
    padded.text = QStringLiteral("  fjord\t");
    LibraryFilter blank;
    blank.text = QStringLiteral("   ");
    // Trimming takes spaces and tabs from the ends but stops at a line break: " \nfjord\n\t" loses
    // the first space and the last tab and keeps both breaks.
    LibraryFilter lines;
    lines.text = QStringLiteral(" \nfjord\n\t");
    LibraryFilter accented;
    // The expected text spells the UTF-8 bytes in octal: \303\206 is Æ, \303\270 is ø and
    // \360\237\230\200 is the emoji.
    accented.text = QStringLiteral("Ærø 😀");

    const QueryCase cases[] = {
        {"default", LibraryFilter(), plain},
        {"all", withSource(LibrarySource::all()), plain},
        {"missing", withSource(LibrarySource::missing()), plain + "status: FILE_STATUS_MISSING"},
        {"folder", withSource(LibrarySource::folder(QStringLiteral("/photos/2024"))),
         plain + R"(folder: "/photos/2024" include_subfolders: true)"},
        {"camera", withSource(LibrarySource::camera(QStringLiteral("X-T5"))),
         plain + R"(cameras: "X-T5")"},
        {"tag", withSource(LibrarySource::tag(QStringLiteral("Fjords"))),
         plain + R"(tags_all: "Fjords")"},
        {"picked", picked, plain + "flags: FLAG_PICKED"},
        {"unflagged", unflagged, plain + "flags: FLAG_UNFLAGGED"},
        {"rejected", rejected, plain + "flags: FLAG_REJECTED"},
        {"raw", raw, plain + "raw: RAW_STATE_RAW"},
        {"pictures", pictures, plain + "raw: RAW_STATE_PICTURE"},
        {"rating 3", rated, plain + "rating { minimum: 3 }"},
        {"rating 0", unrated, plain},
        {"rating -2", negative, plain},
        {"padded text", padded, R"(text: "fjord" sort: SORT_ORDER_CAPTURE_TIME)"},
        {"blank text", blank, plain},
        {"line breaks kept", lines, R"(text: "\nfjord\n" sort: SORT_ORDER_CAPTURE_TIME)"},
        {"accented text", accented,
         R"(text: "\303\206r\303\270 \360\237\230\200" sort: SORT_ORDER_CAPTURE_TIME)"},
    };
    for (const QueryCase& c : cases) {
        EXPECT_TRUE(sameQuery(c.filter.query(), c.expected)) << c.name;
    }
}

TEST(LibraryFilter, TheDefaultQuerySetsOnlyTextSortAndDirection) {
    const Query query = LibraryFilter().query();
    EXPECT_TRUE(sameQuery(query, plain));
    // Equality with plain already covers presence; these two lines name the nested messages that
    // must stay unset, which an empty rating or area would break.
    EXPECT_FALSE(query.has_rating());
    EXPECT_FALSE(query.has_area());
}

TEST(LibraryFilter, EachSortIsSentAtItsPositionPlusOne) {
    const std::pair<LibrarySort, palomir::v1::SortOrder> cases[] = {
        {LibrarySort::captureTime, palomir::v1::SORT_ORDER_CAPTURE_TIME},
        {LibrarySort::importTime, palomir::v1::SORT_ORDER_IMPORT_TIME},
        {LibrarySort::fileName, palomir::v1::SORT_ORDER_FILE_NAME},
        {LibrarySort::editTime, palomir::v1::SORT_ORDER_EDIT_TIME},
    };
    for (const auto& [sort, wire] : cases) {
        // Four sorts in both directions make eight queries, so a sort that altered the direction,
        // or the reverse, would be caught.
        for (bool descending : {false, true}) {
            LibraryFilter filter;
            filter.sort = sort;
            filter.descending = descending;
            const Query query = filter.query();
            EXPECT_EQ(query.sort(), wire) << rawValue(sort).toStdString();
            EXPECT_EQ(query.descending(), descending);
        }
    }
}

LibraryFilter narrowed() {
    LibraryFilter filter;
    // The four bounds are exact in binary floating point, so they can be compared with the parsed
    // text without a tolerance.
    filter.area = palomir::map::GeoBox{59.5, 5.25, 61.0, 7.75};
    // The span covers its last second: 1717286399 is 1717200000 + 86399, so the day ends at
    // 23:59:59 and not at the next midnight. The expected clock texts carry no zone and match the
    // seconds read as UTC.
    filter.clock = ClockSpan{1717200000, 1717286399, TimeUnit::day};  // 2024-06-01
    return filter;
}

const std::string areaText = "area { south: 59.5 west: 5.25 north: 61 east: 7.75 } ";
const std::string clockText =
    R"(clock_from: "2024-06-01T00:00:00" clock_until: "2024-06-01T23:59:59" )";

TEST(LibraryFilter, NarrowingsComeOnlyFromTheNamedLensesThatAreSet) {
    using Kind = LibraryLens::Kind;
    const LibraryFilter both = narrowed();
    // An empty list of lenses switches both narrowings off, whereas query() without an argument
    // applies each one that is set.
    EXPECT_TRUE(sameQuery(both.query({}), plain));
    EXPECT_TRUE(sameQuery(both.query({Kind::map}), plain + areaText));
    EXPECT_TRUE(sameQuery(both.query({Kind::timeline}), plain + clockText));
    EXPECT_TRUE(sameQuery(both.query({Kind::map, Kind::timeline}), plain + areaText + clockText));
    EXPECT_TRUE(sameQuery(both.query(), plain + areaText + clockText));

    LibraryFilter areaOnly = narrowed();
    areaOnly.clock.reset();
    EXPECT_TRUE(sameQuery(areaOnly.query(), plain + areaText));
    LibraryFilter clockOnly = narrowed();
    clockOnly.area.reset();
    EXPECT_TRUE(sameQuery(clockOnly.query(), plain + clockText));
}

TEST(LibraryFilter, LensQueriesKeepTheOtherNarrowingOldestFirst) {
    LibraryFilter filter = narrowed();
    filter.sort = LibrarySort::fileName;
    filter.descending = true;
    filter.flags = FlagFilter::picked;
    // A lens query leaves out the lens's own narrowing, so the map's has the clock but no area. It
    // keeps the flags, but file name descending gives way to the capture time ascending of plain.
    EXPECT_TRUE(sameQuery(filter.lensQuery(LibraryLens::Kind::map),
                          plain + clockText + "flags: FLAG_PICKED"));
    EXPECT_TRUE(sameQuery(filter.lensQuery(LibraryLens::Kind::timeline),
                          plain + areaText + "flags: FLAG_PICKED"));
}

TEST(LibraryFilter, RawValuesReadBackExactly) {
    for (FlagFilter value : kAllFlagFilters) {
        EXPECT_EQ(flagFilterFrom(rawValue(value)), value);
    }
    for (FileFilter value : kAllFileFilters) {
        EXPECT_EQ(fileFilterFrom(rawValue(value)), value);
    }
    for (LibrarySort value : kAllLibrarySorts) {
        EXPECT_EQ(librarySortFrom(rawValue(value)), value);
    }
    EXPECT_EQ(rawValue(LibrarySort::captureTime), QStringLiteral("captureTime"));
    EXPECT_EQ(rawValue(FileFilter::pictures), QStringLiteral("pictures"));
    EXPECT_EQ(rawValue(FlagFilter::unflagged), QStringLiteral("unflagged"));
    // Reading is exact: another case, a leading space, the empty string and an unknown word all
    // give nullopt instead of a default sort.
    for (const char* text : {"capturetime", "CaptureTime", "", " captureTime", "name"}) {
        EXPECT_EQ(librarySortFrom(QString::fromUtf8(text)), std::nullopt) << text;
    }
    EXPECT_EQ(flagFilterFrom(u"Picked"), std::nullopt);
    EXPECT_EQ(fileFilterFrom(u"RAW"), std::nullopt);
}

TEST(LibraryFilter, EqualityComparesEveryFieldIncludingTheClockUnit) {
    const LibraryFilter base = narrowed();
    EXPECT_EQ(base, narrowed());
    EXPECT_EQ(LibraryFilter(), LibraryFilter());

    LibraryFilter otherUnit = narrowed();
    // The seconds stay the same here, so the unit alone must make the two filters differ.
    otherUnit.clock->unit = TimeUnit::hour;
    EXPECT_NE(base, otherUnit);
    LibraryFilter noArea = narrowed();
    noArea.area.reset();
    EXPECT_NE(base, noArea);
    LibraryFilter otherEast = narrowed();
    otherEast.area->east = 7.5;
    EXPECT_NE(base, otherEast);
    LibraryFilter otherText = narrowed();
    otherText.text = QStringLiteral("x");
    EXPECT_NE(base, otherText);
}

TEST(LibrarySource, EqualityAndHashFollowCaseAndName) {
    EXPECT_EQ(LibrarySource::folder(QStringLiteral("/a")),
              LibrarySource::folder(QStringLiteral("/a")));
    EXPECT_NE(LibrarySource::folder(QStringLiteral("/a")),
              LibrarySource::folder(QStringLiteral("/b")));
    // The same name under two kinds of source must not be equal, so the kind is part of the
    // comparison.
    EXPECT_NE(LibrarySource::camera(QStringLiteral("a")), LibrarySource::tag(QStringLiteral("a")));
    EXPECT_EQ(LibrarySource(), LibrarySource::all());
    EXPECT_NE(LibrarySource::all(), LibrarySource::missing());

    const QSet<LibrarySource> sources{
        LibrarySource::all(), LibrarySource::missing(), LibrarySource::tag(QStringLiteral("a")),
        LibrarySource::tag(QStringLiteral("a")), LibrarySource::camera(QStringLiteral("a"))};
    // Five entries go in and the second tag "a" falls together with the first, which leaves four.
    EXPECT_EQ(sources.size(), 4);
    // Equal values must hash alike under the same seed, or QSet would keep duplicates; 7 is just a
    // seed other than the default.
    EXPECT_EQ(qHash(LibrarySource::tag(QStringLiteral("a")), 7),
              qHash(LibrarySource::tag(QStringLiteral("a")), 7));
    const QSet<LibrarySort> sorts{LibrarySort::fileName, LibrarySort::fileName,
                                  LibrarySort::editTime};
    EXPECT_EQ(sorts.size(), 2);
}

}  // namespace
}  // namespace palomir::library
