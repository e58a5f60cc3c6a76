/*
 * Tests how merge requests are parsed, answered and refused, first through static functions of
 * MergeService that need no host, then through a running host. The host tests put frames into
 * catalog_, start the host and then call its methods by name. Two tests drop the catalog instead,
 * to show which refusal comes first. The last one sends JSON-RPC lines through the catalog's
 * socket and looks for the same answers there.
 */
#include "palomir/service/merge_service.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "merge_fixture.hpp"
#include "palomir/catalog/merges.hpp"
#include "palomir/catalog/virtual_copies.hpp"
#include "palomir/v1/merge_service.pb.h"
#include "palomir/wire/json_rpc.hpp"
#include "socket_test_client.hpp"

namespace palomir::service::detail {
namespace {

using testing::detail_text;
using testing::FrameFacts;

google::protobuf::RepeatedPtrField<std::string> texts(const std::vector<std::string>& list) {
    google::protobuf::RepeatedPtrField<std::string> field;
    for (const std::string& text : list) *field.Add() = text;
    return field;
}

std::string reason_of(const Error& error) { return detail_text(error, "reason"); }

// The count is checked before the entries are read, so a lone x is refused for being one version
// and not for its spelling. Duplicates are found by value: 7 and 07 clash, and the reason quotes
// the later spelling.
TEST(MergeVersionIds, RefusesWhatNamesNoVersionOrNamesOneTwice) {
    struct Case {
        std::vector<std::string> ids;
        std::string reason;
    };
    // 9223372036854775808 is one more than a signed 64-bit integer holds, so overflow must be
    // refused and not wrap round.
    const Case cases[] = {
        {{"7"}, "1 versions; a merge needs two or more"},
        {{"x"}, "1 versions; a merge needs two or more"},
        {{}, "0 versions; a merge needs two or more"},
        {{"7", "07"}, "version 07 is named twice"},
        {{"3", "-7"}, "'-7' is no version's identifier"},
        {{"3", "+7"}, "'+7' is no version's identifier"},
        {{"3", "7a"}, "'7a' is no version's identifier"},
        {{"3", ""}, "'' is no version's identifier"},
        {{"3", " 7"}, "' 7' is no version's identifier"},
        {{"3", "0"}, "'0' is no version's identifier"},
        {{"3", "9223372036854775808"}, "'9223372036854775808' is no version's identifier"},
        // The first failing entry decides.
        {{"x", "3", "3"}, "'x' is no version's identifier"},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(::testing::PrintToString(item.ids));
        const Result<std::vector<std::int64_t>> parsed =
            MergeService::parse_version_ids(texts(item.ids));
        // ASSERT and not EXPECT, because the lines below read error(), which a parsed list does
        // not have.
        ASSERT_FALSE(parsed.ok());
        EXPECT_EQ(parsed.error().code(), ErrorCode::invalid_argument);
        EXPECT_EQ(detail_text(parsed.error(), "argument"), "version_ids");
        EXPECT_EQ(reason_of(parsed.error()), item.reason);
    }
    // Leading zeros are dropped, 007 giving 7, and the order of the request is kept.
    const Result<std::vector<std::int64_t>> parsed =
        MergeService::parse_version_ids(texts({"12", "007", "9223372036854775807"}));
    ASSERT_TRUE(parsed.ok());
    EXPECT_EQ(parsed.value(), (std::vector<std::int64_t>{12, 7, 9223372036854775807}));
}

// The wire's tripod comes out inverted as aligns: true gives false and false gives true. An unset
// or unknown kind is an error, while an unknown projection falls back to 0.
TEST(MergeSettingsFromWire, ShiftsTheKindKeepsTheProjectionAndNegatesTripod) {
    v1::MergeSettings wire;
    const Result<merge::MergeSettings> unset = MergeService::merge_settings_from(wire);
    ASSERT_FALSE(unset.ok());
    EXPECT_EQ(detail_text(unset.error(), "argument"), "settings.kind");
    EXPECT_EQ(reason_of(unset.error()), "no merge kind is chosen");
    wire.set_kind(static_cast<v1::MergeKind>(7));
    EXPECT_FALSE(MergeService::merge_settings_from(wire).ok());

    wire.set_kind(v1::MERGE_KIND_PANORAMA);
    wire.set_tripod(true);
    wire.set_removes_movement(true);
    wire.set_keeps_edges(true);
    wire.set_projection(v1::PANORAMA_PROJECTION_SPHERICAL);
    const Result<merge::MergeSettings> panorama = MergeService::merge_settings_from(wire);
    ASSERT_TRUE(panorama.ok());
    EXPECT_EQ(panorama->kind, merge::MergeKind::panorama);
    // The request sets no scale, so 1.0 is the conversion's own value.
    EXPECT_EQ(panorama->scale, 1.0);
    EXPECT_TRUE(panorama->removes_movement);
    EXPECT_FALSE(panorama->aligns);
    EXPECT_TRUE(panorama->keeps_edges);
    EXPECT_EQ(panorama->projection, 3);

    // The message is reused, so removes_movement and keeps_edges are still true from above; the
    // checks below look only at fields set anew.
    wire.set_kind(v1::MERGE_KIND_NOISE);
    wire.set_tripod(false);
    wire.set_projection(static_cast<v1::PanoramaProjection>(9));
    const Result<merge::MergeSettings> noise = MergeService::merge_settings_from(wire);
    ASSERT_TRUE(noise.ok());
    EXPECT_EQ(noise->kind, merge::MergeKind::noise);
    EXPECT_TRUE(noise->aligns);
    EXPECT_EQ(noise->projection, 0);
}

// Fields at their default are printed too, such as removesMovement and the unspecified projection,
// which protobuf's JSON leaves out unless told otherwise. The exact text is compared, so field
// order and the lack of spaces count as well.
TEST(MergeSettingsText, PrintsEveryFieldOnOneLineWithEnumerationNames) {
    v1::MergeSettings settings;
    settings.set_kind(v1::MERGE_KIND_EXPOSURE);
    settings.set_tripod(true);
    const Result<std::string> text = MergeService::settings_text(settings);
    ASSERT_TRUE(text.ok());
    EXPECT_EQ(text.value(),
              R"({"kind":"MERGE_KIND_EXPOSURE","tripod":true,"removesMovement":false,)"
              R"("keepsEdges":false,"projection":"PANORAMA_PROJECTION_UNSPECIFIED"})");
}

// The date must exist in the Gregorian calendar: 2000 has a 29 February, 1900 and 2023 have none.
// The hour is not held to 24: 25:00:00 on day 19723 adds 90000 seconds, which is 01:00 on the next
// day.
TEST(MergeCaptureTime, ReadsUtcTimesOfRealDatesOnly) {
    struct Case {
        std::string text;
        // Empty means refused. No number could stand for that, since times before 1970 are valid
        // and negative: one second before the epoch is -1.
        std::optional<double> seconds;
    };
    // 2024-02-29 is day 19782 since 1970-01-01.
    const double leap_day = 19782.0 * 86400.0;
    // 10:11:12 is 10 × 3600 + 11 × 60 + 12 = 36672 seconds into the day. 2024-2-029 has the usual
    // length and -2 fills two places, so a check of the length alone would let both through.
    const Case cases[] = {
        {"2024-02-29T10:11:12Z", leap_day + 36672.0},
        {"2024-02-29T10:11:12.5Z", leap_day + 36672.5},
        {"2024-01-01T25:00:00Z", 19723.0 * 86400.0 + 90000.0},
        {"1970-01-01T00:00:00Z", 0.0},
        {"1969-12-31T23:59:59Z", -1.0},
        {"2000-02-29T00:00:00Z", 11016.0 * 86400.0},
        {"2023-02-29T10:11:12Z", std::nullopt},
        {"1900-02-29T10:11:12Z", std::nullopt},
        {"2024-02-29T10:11:12+01:00", std::nullopt},
        {"2024-02-29 10:11:12Z", std::nullopt},
        {"2024-13-01T10:11:12Z", std::nullopt},
        {"2024-2-029T10:11:12Z", std::nullopt},
        {"2024-02-29T10:11:-2Z", std::nullopt},
        {"2024-02-29T10:11Z", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.text);
        EXPECT_EQ(MergeService::parse_capture_time(item.text), item.seconds);
    }
}

// Fixture for the tests that call a host. The catalog and the host come from the base; this class
// adds a bracketed series and a shorthand for FindMerges.
class MergeServiceTest : public testing::MergeHostTest {
  protected:
    // Three brackets of one scene a second apart, at 1/100, 1/25 and 1/400 s.
    std::vector<std::string> add_brackets(const std::string& stem) {
        // Against the first frame the second gets four times the light and the third a quarter,
        // which is two stops up and two down.
        const double times[] = {1.0 / 100.0, 1.0 / 25.0, 1.0 / 400.0};
        std::vector<std::string> ids;
        for (int index = 0; index < 3; ++index) {
            // The index completes the seconds as 00, 01 and 02, so the ids are returned in order
            // of capture, which the tests rely on when they compare groups. The last argument
            // follows the exposure: 1, 4 and 0.25.
            ids.push_back(
                add_frame(fmt::format("{}_{}.dng", stem, index + 1),
                          FrameFacts{.capture_time = fmt::format("2024-05-01T12:00:0{}Z", index),
                                     .exposure_time = times[index],
                                     .width = 160,
                                     .height = 120,
                                     .orientation = std::nullopt},
                          static_cast<float>(times[index] * 100.0)));
        }
        return ids;
    }

    // Call it after start_host(). The ids are sent in the order given; an empty list would leave
    // the selector unset.
    Result<v1::FindMergesResponse> find(const std::vector<std::string>& ids) {
        v1::FindMergesRequest request;
        for (const std::string& id : ids) {
            request.mutable_selector()->mutable_versions()->add_version_ids(id);
        }
        return merge_call<v1::FindMergesResponse>("FindMerges", request);
    }
};

TEST_F(MergeServiceTest, FindsThreeBracketsAsAnExposureMergeAndSkipsMergedPhotos) {
    const std::vector<std::string> brackets = add_brackets("IMG");
    // A merged photo taken with them is never offered as a frame.
    const std::string merged =
        add_frame("IMG_1-HDR.dng", FrameFacts{.capture_time = "2024-05-01T12:00:01Z",
                                              .exposure_time = 1.0 / 50.0,
                                              .width = 160,
                                              .height = 120,
                                              .orientation = std::nullopt});
    // A merge is recorded against the asset of the resulting photo, not its version, hence the
    // lookup.
    const Result<catalog::Version> merged_row =
        catalog::find_version(*catalog_, catalog::VersionId(std::stoll(merged)));
    ASSERT_TRUE(merged_row.ok());
    const std::vector<catalog::VersionId> frames = {catalog::VersionId(std::stoll(brackets[0])),
                                                    catalog::VersionId(std::stoll(brackets[1]))};
    ASSERT_TRUE(catalog::record_merge(*catalog_, merged_row->asset, "{}", frames, {}).ok());
    start_host();

    // The ids go in out of order, with the merged photo among them. It has the size of the
    // brackets and the capture second of the middle one, so neither sets it apart. The group must
    // come back in order of capture.
    const Result<v1::FindMergesResponse> found =
        find({brackets[2], merged, brackets[0], brackets[1]});
    ASSERT_TRUE(found.ok()) << describe_error(found.error());
    ASSERT_EQ(found->merges_size(), 1);
    const v1::FoundMerge& group = found->merges(0);
    EXPECT_EQ(std::vector<std::string>(group.version_ids().begin(), group.version_ids().end()),
              brackets);
    EXPECT_EQ(group.suggested().kind(), v1::MERGE_KIND_EXPOSURE);
    EXPECT_EQ(group.reason(), v1::MERGE_REASON_BRACKETS);

    // Nothing to group answers an empty list.
    const Result<v1::FindMergesResponse> alone = find({brackets[0]});
    ASSERT_TRUE(alone.ok());
    EXPECT_EQ(alone->merges_size(), 0);
}

// The limit is inclusive. One frame and 5000 copies make 5001 versions, which is refused with the
// count in the reason; without the last id the 5000 left are accepted. What is grouped among them
// is not checked.
TEST_F(MergeServiceTest, SearchesAtMost5000Versions) {
    const std::string first = add_frame("many.dng", FrameFacts{});
    std::vector<std::string> ids = {first};
    for (int copy = 0; copy < 5000; ++copy) {
        const Result<catalog::Version> made = catalog::create_virtual_copy(
            *catalog_, catalog::VersionId(std::stoll(first)), {}, "Copy");
        ASSERT_TRUE(made.ok()) << describe_error(made.error());
        ids.push_back(made->id.text());
    }
    start_host();
    const Result<v1::FindMergesResponse> all = find(ids);
    ASSERT_FALSE(all.ok());
    EXPECT_EQ(detail_text(all.error(), "argument"), "selector");
    EXPECT_EQ(reason_of(all.error()), "5001 versions; merges are found among at most 5000");
    ids.pop_back();
    const Result<v1::FindMergesResponse> most = find(ids);
    ASSERT_TRUE(most.ok()) << describe_error(most.error());
}

// The three share one exposure time and lie a second apart, so shape is what parts them. Grouping
// by recorded size would pair turned_a with level instead.
TEST_F(MergeServiceTest, DescribesPhotosAsTheyAreShown) {
    // Orientation 6 stands the photo up: two frames recorded 6000 × 4000
    // and one 4000 × 6000 upright are one set-up.
    const std::string turned_a =
        add_frame("turned_a.dng", FrameFacts{.capture_time = "2024-05-01T12:00:00Z",
                                             .exposure_time = 1.0 / 100.0,
                                             .width = 6000,
                                             .height = 4000,
                                             .orientation = 6});
    const std::string upright =
        add_frame("upright.dng", FrameFacts{.capture_time = "2024-05-01T12:00:01Z",
                                            .exposure_time = 1.0 / 100.0,
                                            .width = 4000,
                                            .height = 6000,
                                            .orientation = 1});
    const std::string level =
        add_frame("level.dng", FrameFacts{.capture_time = "2024-05-01T12:00:02Z",
                                          .exposure_time = 1.0 / 100.0,
                                          .width = 6000,
                                          .height = 4000,
                                          .orientation = 1});
    start_host();
    const Result<v1::FindMergesResponse> found = find({turned_a, upright, level});
    ASSERT_TRUE(found.ok()) << describe_error(found.error());
    // The level photo differs in shape and is left alone; the other two group.
    ASSERT_EQ(found->merges_size(), 1);
    EXPECT_EQ(std::vector<std::string>(found->merges(0).version_ids().begin(),
                                       found->merges(0).version_ids().end()),
              (std::vector<std::string>{turned_a, upright}));
}

// The entity detail tells two not_found answers apart: merge for a photo that exists but has no
// merge recorded, version for an id without a row. Text that is no id is refused earlier, as an
// argument.
TEST_F(MergeServiceTest, GetMergeAnswersOnlyForMergedPhotos) {
    const std::vector<std::string> brackets = add_brackets("IMG");
    start_host();
    v1::GetMergeRequest request;
    request.set_version_id(brackets[0]);
    const Result<v1::GetMergeResponse> unmerged =
        merge_call<v1::GetMergeResponse>("GetMerge", request);
    ASSERT_FALSE(unmerged.ok());
    EXPECT_EQ(unmerged.error().code(), ErrorCode::not_found);
    EXPECT_EQ(unmerged.error().message(), "the photo was not merged");
    EXPECT_EQ(detail_text(unmerged.error(), "entity"), "merge");
    EXPECT_EQ(detail_text(unmerged.error(), "id"), brackets[0]);

    // The reason is the same fixed text for all four, unlike that of parse_version_ids(), which
    // quotes the entry.
    for (const std::string bad : {"0", "-1", "1x", ""}) {
        request.set_version_id(bad);
        const Result<v1::GetMergeResponse> refused =
            merge_call<v1::GetMergeResponse>("GetMerge", request);
        ASSERT_FALSE(refused.ok());
        EXPECT_EQ(detail_text(refused.error(), "argument"), "version_id");
        EXPECT_EQ(reason_of(refused.error()), "it is no version's identifier");
    }
    request.set_version_id("999");
    const Result<v1::GetMergeResponse> missing =
        merge_call<v1::GetMergeResponse>("GetMerge", request);
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().code(), ErrorCode::not_found);
    EXPECT_EQ(detail_text(missing.error(), "entity"), "version");
}

// The settings are kept as text and parsed when GetMerge reads them. An unknown field, here later,
// is passed over. Text that is not JSON gives an internal error and not invalid_argument, as the
// request itself is in order.
TEST_F(MergeServiceTest, GetMergeReadsSettingsWithUnknownFieldsAndRefusesBrokenOnes) {
    const std::vector<std::string> brackets = add_brackets("IMG");
    const std::string readable = add_frame("readable.dng", FrameFacts{});
    const std::string broken = add_frame("broken.dng", FrameFacts{});
    const std::vector<catalog::VersionId> frames = {catalog::VersionId(std::stoll(brackets[0])),
                                                    catalog::VersionId(std::stoll(brackets[1]))};
    // The lookup is dereferenced unchecked, so pass only ids of versions in the catalog. The asset
    // is returned by value because the lookup's result is gone when the lambda ends.
    const auto asset_of = [&](const std::string& id) {
        return catalog::find_version(*catalog_, catalog::VersionId(std::stoll(id)))->asset;
    };
    ASSERT_TRUE(catalog::record_merge(*catalog_, asset_of(readable),
                                      R"({"kind":"MERGE_KIND_FOCUS","later":1})", frames, {})
                    .ok());
    ASSERT_TRUE(catalog::record_merge(*catalog_, asset_of(broken), "not json", frames, {}).ok());
    start_host();

    v1::GetMergeRequest request;
    request.set_version_id(readable);
    const Result<v1::GetMergeResponse> read = merge_call<v1::GetMergeResponse>("GetMerge", request);
    ASSERT_TRUE(read.ok()) << describe_error(read.error());
    EXPECT_EQ(read->settings().kind(), v1::MERGE_KIND_FOCUS);
    ASSERT_EQ(read->frames_size(), 2);
    EXPECT_EQ(read->frames(1).version_id(), brackets[1]);

    request.set_version_id(broken);
    const Result<v1::GetMergeResponse> refused =
        merge_call<v1::GetMergeResponse>("GetMerge", request);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().code(), ErrorCode::internal);
    EXPECT_EQ(refused.error().message(), "the catalog records merge settings it cannot read");
    // The wording of the reason is left open; it only has to be present.
    EXPECT_NE(detail_text(refused.error(), "reason"), "<missing>");
}

// The catalog is checked before the content of the request. With a catalog open, an empty version
// id or a single version would be refused as an argument; here the answer is not_found for all
// four methods.
TEST_F(MergeServiceTest, MethodsRefuseWithoutACatalog) {
    catalog_.reset();
    HostOptions options;
    options.kernel_library = PALOMIR_KERNELS_PATH;
    host_.emplace(HostMode::in_process, options);
    v1::PreviewMergeRequest preview;
    preview.add_version_ids("1");
    v1::StartMergeRequest start;
    start.add_version_ids("1");
    const std::vector<Result<std::string>> answers = {
        testing::call_and_wait(*host_, "palomir.v1.MergeService/FindMerges", ""),
        testing::call_and_wait(*host_, "palomir.v1.MergeService/GetMerge", ""),
        testing::call_and_wait(*host_, "palomir.v1.MergeService/PreviewMerge",
                               preview.SerializeAsString()),
        testing::call_and_wait(*host_, "palomir.v1.MergeService/StartMerge",
                               start.SerializeAsString()),
    };
    for (const Result<std::string>& answer : answers) {
        ASSERT_FALSE(answer.ok());
        EXPECT_EQ(answer.error().code(), ErrorCode::not_found);
        EXPECT_EQ(answer.error().message(), "the host has no catalog open");
    }
}

// Shows the order of three checks: read-only access, decoding, open catalog. StartMerge stops at
// the first, the garbled PreviewMerge at the second, and FindMerges passes both and stops at the
// third.
TEST_F(MergeServiceTest, AReadOnlyHostServesAllButStartMerge) {
    catalog_.reset();
    HostOptions options;
    options.kernel_library = PALOMIR_KERNELS_PATH;
    options.read_only = true;
    host_.emplace(HostMode::in_process, options);
    // Refused before its request is read.
    const Result<std::string> start =
        testing::call_and_wait(*host_, "palomir.v1.MergeService/StartMerge", "\xff");
    // The byte ff is no complete protobuf tag: its top bit announces another byte and none
    // follows. Getting read_only_host all the same shows that decoding was not reached.
    ASSERT_FALSE(start.ok());
    EXPECT_EQ(start.error().code(), ErrorCode::read_only_host);
    const Result<std::string> find =
        testing::call_and_wait(*host_, "palomir.v1.MergeService/FindMerges", "");
    ASSERT_FALSE(find.ok());
    EXPECT_EQ(find.error().message(), "the host has no catalog open");
    // A preview whose bytes do not parse never reaches the service.
    const Result<std::string> garbled =
        testing::call_and_wait(*host_, "palomir.v1.MergeService/PreviewMerge", "\xff");
    ASSERT_FALSE(garbled.ok());
    EXPECT_EQ(garbled.error().message(),
              "the request is not a valid palomir.v1.PreviewMergeRequest message");
}

TEST_F(MergeServiceTest, AnswersThroughTheCatalogSocket) {
    const std::vector<std::string> brackets = add_brackets("IMG");
    start_host();
    socket_test::LineClient client(socket_test::catalog_socket(sockets_, catalog_id_));
    ASSERT_TRUE(client.connected());
    // Sends one request and returns the line that answers it, or empty text if there is none, on
    // which the searches below fail. Doubled braces are fmt's spelling of a single one; params is
    // inserted as it stands and needs no doubling.
    const auto socket_call = [&client](int id, std::string_view method, const std::string& params) {
        EXPECT_TRUE(client.write_line(fmt::format(
            R"({{"jsonrpc":"2.0","id":{},"method":"palomir.v1.MergeService/{}","params":{}}})", id,
            method, params)));
        // The comma ends the number, so id 1 does not match an answer to id 10. The match relies
        // on jsonrpc and id coming first in the answer, without spaces.
        const std::string prefix = fmt::format(R"({{"jsonrpc":"2.0","id":{},)", id);
        return client
            .read_line_where([&](const std::string& seen) { return seen.starts_with(prefix); })
            .value_or("");
    };

    const std::string found = socket_call(
        1, "FindMerges",
        fmt::format(R"({{"selector":{{"versions":{{"versionIds":["{}","{}","{}"]}}}}}})",
                    brackets[0], brackets[1], brackets[2]));
    EXPECT_NE(found.find("MERGE_KIND_EXPOSURE"), std::string::npos) << found;
    EXPECT_NE(found.find("MERGE_REASON_BRACKETS"), std::string::npos) << found;

    const std::string unmerged =
        socket_call(2, "GetMerge", fmt::format(R"({{"versionId":"{}"}})", brackets[0]));
    EXPECT_NE(unmerged.find("the photo was not merged"), std::string::npos) << unmerged;

    // The reasons given by parse_version_ids() must reach a socket client word for word, from the
    // preview and the start alike.
    const std::string twice = socket_call(3, "PreviewMerge", R"({"versionIds":["7","07"]})");
    EXPECT_NE(twice.find("version 07 is named twice"), std::string::npos) << twice;
    const std::string one = socket_call(4, "StartMerge", R"({"versionIds":["7"]})");
    EXPECT_NE(one.find("1 versions; a merge needs two or more"), std::string::npos) << one;
}

}  // namespace
}  // namespace palomir::service::detail
