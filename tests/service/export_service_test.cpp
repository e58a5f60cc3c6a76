// The export methods through a host over a real catalog: export settings
// checked into plans, StartExport's refusals, export jobs writing real files
// below the catalog's root, and export presets kept in the catalog.

#include "palomir/service/export_service.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "gain_map_reader.hpp"
#include "merge_fixture.hpp"
#include "palomir/catalog/export_presets.hpp"
#include "palomir/catalog/virtual_copies.hpp"
#include "palomir/io/picture_decoder.hpp"
#include "palomir/io/picture_encoder.hpp"
#include "palomir/v1/job_service.pb.h"
#include "socket_test_client.hpp"

namespace palomir::service::detail {
namespace {

using testing::detail_text;

// A complete set of settings that plan_from accepts. Tests change single fields of it, so a
// refusal can be traced to the field they touched; a new mandatory setting has to be filled in
// here too.
v1::ExportSettings jpeg_settings(const std::filesystem::path& destination) {
    v1::ExportSettings settings;
    settings.set_format(v1::EXPORT_FORMAT_JPEG);
    settings.set_quality(90);
    settings.set_bits_per_channel(8);
    settings.set_color_space(v1::EXPORT_COLOR_SPACE_SRGB);
    settings.mutable_size()->set_mode(v1::RESIZE_MODE_ORIGINAL);
    settings.set_destination(destination.string());
    settings.set_collision_policy(v1::COLLISION_POLICY_UNIQUE_NAME);
    return settings;
}

// The deprecated headroom, as older clients still send it.
void set_headroom(v1::ExportSettings& settings, double stops) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    settings.set_hdr_headroom_stops(stops);
#pragma GCC diagnostic pop
}

// A refusal has to name both the setting and the reason. The argument is the path of the field,
// with a dot for nested ones such as "watermark.picture_path", so a client can point at the right
// input.
TEST(PlanFrom, ChecksTheSettingsInOrder) {
    struct Case {
        const char* name;
        // Edits a fresh copy of the valid settings, so cases do not build on one another.
        std::function<void(v1::ExportSettings&)> change;
        const char* argument;  // empty: accepted
        const char* reason;
    };
    const std::vector<Case> cases = {
        {"valid", [](v1::ExportSettings&) {}, "", ""},
        {"no format", [](v1::ExportSettings& s) { s.clear_format(); }, "format",
         "no file format is chosen"},
        {"format 5", [](v1::ExportSettings& s) { s.set_format(static_cast<v1::ExportFormat>(5)); },
         "format", "no file format is chosen"},
        {"no colour", [](v1::ExportSettings& s) { s.clear_color_space(); }, "color_space",
         "no colour space is chosen"},
        {"12 bits", [](v1::ExportSettings& s) { s.set_bits_per_channel(12); }, "bits_per_channel",
         "a file stores 8 or 16 bits a channel"},
        {"jpeg quality 0", [](v1::ExportSettings& s) { s.set_quality(0); }, "quality",
         "the quality of a lossy format is from 1 to 100"},
        {"jpeg quality 101", [](v1::ExportSettings& s) { s.set_quality(101); }, "quality",
         "the quality of a lossy format is from 1 to 100"},
        {"png quality 0",
         [](v1::ExportSettings& s) {
             // The quality matters to lossy formats alone: the 0 that is refused for JPEG above is
             // accepted here once the format is PNG.
             s.set_format(v1::EXPORT_FORMAT_PNG);
             s.set_quality(0);
         },
         "", ""},
        {"headroom 4.5", [](v1::ExportSettings& s) { set_headroom(s, 4.5); }, "hdr_headroom_stops",
         "the headroom is from 0 to 4 stops"},
        {"headroom 2 with png",
         [](v1::ExportSettings& s) {
             // Two stops lie within 0 to 4, so the range check passes. The headroom then counts as
             // a request for HDR, which PNG cannot carry, and the refusal names "hdr" and not the
             // deprecated field.
             s.set_format(v1::EXPORT_FORMAT_PNG);
             set_headroom(s, 2);
         },
         "hdr",
         "a gain map needs JPEG or HEIF at 8 bits in a colour space with a transfer function"},
        {"sharpening 9",
         [](v1::ExportSettings& s) {
             // The cast yields a number for which the engine has no sharpening; protobuf carries
             // it to the check instead of dropping it.
             s.set_output_sharpening(static_cast<v1::OutputSharpening>(9));
         },
         "output_sharpening", "the engine has no such sharpening"},
        {"no size", [](v1::ExportSettings& s) { s.clear_size(); }, "size",
         "no resize mode is chosen"},
        {"template", [](v1::ExportSettings& s) { s.set_file_name_template("{Name}"); },
         "file_name_template", "there is no field {Name}"},
        {"no policy", [](v1::ExportSettings& s) { s.clear_collision_policy(); }, "collision_policy",
         "no collision policy is chosen"},
        {"relative watermark",
         [](v1::ExportSettings& s) {
             // The other fields of the watermark are filled in, which leaves the relative path as
             // the one thing to refuse.
             v1::Watermark& mark = *s.mutable_watermark();
             mark.set_picture_path("logo.png");
             mark.set_anchor(v1::WATERMARK_ANCHOR_CENTER);
             mark.set_size_percent(10);
             mark.set_opacity_percent(50);
         },
         "watermark.picture_path", "the picture's path is absolute"},
        {"frame without shape", [](v1::ExportSettings& s) { s.mutable_frame(); }, "frame.shape",
         "no shape of the frame is chosen"},
        {"relative destination", [](v1::ExportSettings& s) { s.set_destination("out"); },
         "destination", "the destination is an absolute path"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        v1::ExportSettings settings = jpeg_settings("/exports");
        c.change(settings);
        const Result<exporting::ExportPlan> plan = plan_from(settings);
        // Accepted cases leave the loop early, because the checks below read plan.error(), which a
        // successful result does not have.
        if (std::string(c.argument).empty()) {
            EXPECT_TRUE(plan.ok()) << describe_error(plan.error());
            continue;
        }
        ASSERT_FALSE(plan.ok());
        EXPECT_EQ(plan.error().code(), ErrorCode::invalid_argument);
        EXPECT_EQ(detail_text(plan.error(), "argument"), c.argument);
        EXPECT_EQ(detail_text(plan.error(), "reason"), c.reason);
    }
}

// An older client's headroom of 2 stops turns into a plain HDR flag in the plan, and the quality
// is divided by 100: 90 becomes 0.9.
TEST(PlanFrom, TakesAHeadroomAsHdrAndQualityAsAFraction) {
    v1::ExportSettings settings = jpeg_settings("/exports");
    set_headroom(settings, 2);
    const Result<exporting::ExportPlan> plan = plan_from(settings);
    ASSERT_TRUE(plan.ok()) << describe_error(plan.error());
    EXPECT_TRUE(plan->hdr);
    EXPECT_FLOAT_EQ(plan->quality, 0.9F);
}

// An unknown field does not spoil the known ones beside it. Text that is not JSON gives an
// internal error, not invalid_argument, since this text is treated as the catalog's own record and
// not as the caller's input.
TEST(SettingsFromJson, IgnoresUnknownFieldsAndRefusesWhatIsNoJson) {
    const Result<v1::ExportSettings> known =
        settings_from_json(R"({"format":"EXPORT_FORMAT_PNG","futureField":3})");
    ASSERT_TRUE(known.ok()) << describe_error(known.error());
    EXPECT_EQ(known->format(), v1::EXPORT_FORMAT_PNG);
    const Result<v1::ExportSettings> broken = settings_from_json("not json");
    ASSERT_FALSE(broken.ok());
    EXPECT_EQ(broken.error().code(), ErrorCode::internal);
    EXPECT_EQ(broken.error().message(), "the catalog records export settings it cannot read");
    // Checks that some reason is passed along, without fixing its wording.
    EXPECT_NE(detail_text(broken.error(), "reason"), "<missing>");
}

// The tests share one order of work: record the photos, call start_host(), start an export through
// the service, wait for the job to finish, then look at its items, the files and the catalog.
// State inside the host is read on the host's queue.
class ExportServiceTest : public testing::MergeHostTest {
  protected:
    // The host engine's source cache: how many photos it holds and what it
    // has done so far.
    std::pair<std::size_t, engine::SourceCache::Statistics> host_sources() {
        // The cache belongs to the running host, so it is read on the host's queue and the values
        // are copied out as a pair. The first number is what the cache holds now, the second
        // counts what happened since the engine started.
        return testing::on_host_queue(*host_, [this] {
            engine::Engine& engine = host_->state().engine_holder.engine().value().get();
            return std::pair(engine.sources().size(), engine.sources().statistics());
        });
    }

    // A small DNG below the root, its document changed as the test asks; its
    // version id.
    std::string add_dng(const std::string& name,
                        const std::function<void(document::EditDocument&)>& change = {},
                        std::uint32_t width = 96, std::uint32_t height = 64) {
        // The photo is written to disk first, because the engine reads the file to make its
        // initial document. The default 96 by 64 renders quickly; tests that need time to cancel
        // pass 3000 by 2000.
        const std::filesystem::path path = pictures_ / name;
        palomir::testing::MosaicDng layout;
        layout.width = width;
        layout.height = height;
        // The third channel comes from the first letter of the name: "a.dng" gets 0.1 and "e.dng"
        // 0.1 + 4 * 0.05 = 0.3. Names should therefore begin with different lowercase letters.
        EXPECT_TRUE(
            palomir::testing::write_mosaic_dng(path, layout, [&](std::uint32_t x, std::uint32_t y) {
                // Each name its own blue, so that no two exports are duplicates.
                return std::array<float, 3>{0.1F + 0.001F * static_cast<float>(x % 200),
                                            0.2F + 0.001F * static_cast<float>(y % 200),
                                            0.1F + 0.05F * static_cast<float>(name[0] - 'a')};
            }).ok());
        Result<document::EditDocument> document = engine().initial_document(path);
        EXPECT_TRUE(document.ok()) << describe_error(document.error());
        // An empty function converts to false and leaves the document as the engine made it. The
        // change has to come before the recording below, which takes this document for the photo's
        // version.
        if (change) change(document.value());
        catalog::NewPhoto photo = new_photo(path, document.value(), "dng");
        photo.capture_time = "2024-05-01T14:03:09Z";
        photo.camera = "Palomir Test Mosaic";
        return record(photo).version.text();
    }

    // A JPEG photo below the root; its version id.
    std::string add_jpeg(const std::string& name) {
        // Unlike the DNG photos, this one has the extension an export writes, so that an export
        // can aim at the photo's own file.
        const std::filesystem::path path = pictures_ / name;
        io::OutputPicture picture{.width = 40, .height = 30, .bits = 8, .samples = {}, .hdr = {}};
        // An even grey, three samples a pixel: 40 * 30 * 3 = 3600 values. The picture's content
        // does not matter to the test that uses it.
        picture.samples.assign(std::size_t{40} * 30 * 3, 100);
        EXPECT_TRUE(io::write_picture(path, picture, io::PictureFormat::jpeg,
                                      io::PictureColor::srgb, {}, true, 0.9F)
                        .ok());
        Result<document::EditDocument> document = engine().initial_document(path);
        EXPECT_TRUE(document.ok()) << describe_error(document.error());
        return record(new_photo(path, document.value(), "jpg")).version.text();
    }

    // Puts the service name before the method, so tests name the bare method. The response type
    // cannot be deduced from the arguments and has to be given by the caller.
    template <typename Response>
    Result<Response> export_call(std::string_view method,
                                 const google::protobuf::Message& request) {
        return call<Response>(std::string("palomir.v1.ExportService/") + std::string(method),
                              request);
    }

    // Names the versions one by one; the order given here is the order of the job's items. With an
    // empty list the loop does not run and the selector stays unset, so a caller must then choose
    // one itself.
    static v1::StartExportRequest export_of(const std::vector<std::string>& versions,
                                            const v1::ExportSettings& settings) {
        v1::StartExportRequest request;
        for (const std::string& id : versions) {
            request.mutable_selector()->mutable_versions()->add_version_ids(id);
        }
        *request.mutable_settings() = settings;
        return request;
    }

    // Returns as soon as the job is accepted, with its id. Success here says nothing about the
    // pictures, whose results appear once the job has finished.
    Result<std::string> start(const v1::StartExportRequest& request) {
        Result<v1::StartExportResponse> started =
            export_call<v1::StartExportResponse>("StartExport", request);
        if (!started.ok()) return started.error();
        return started->job_id();
    }

    // Cancels the job once `done` of its items have finished (or it has).
    void cancel_after(const std::string& job, std::uint64_t done) {
        v1::GetJobRequest get;
        get.set_job_id(job);
        // Bounded to 3000 looks with 2 ms between them, so at least six seconds of waiting in
        // total. When the bound is reached the job is cancelled all the same.
        for (int attempt = 0; attempt < 3000; ++attempt) {
            const Result<v1::GetJobResponse> seen =
                call<v1::GetJobResponse>("palomir.v1.JobService/GetJob", get);
            ASSERT_TRUE(seen.ok());
            // The comparison relies on the order of the enum: states from SUCCEEDED upward count
            // as finished. Without it, a job that ended with fewer items done would be polled
            // until the bound.
            if (seen->job().done() >= done || seen->job().state() >= v1::JOB_STATE_SUCCEEDED) {
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        // Sent even if the job finished in the meantime, so the tests must leave enough work after
        // the awaited items for the cancel to take effect.
        v1::CancelJobRequest cancel;
        cancel.set_job_id(job);
        ASSERT_TRUE(call<v1::CancelJobResponse>("palomir.v1.JobService/CancelJob", cancel).ok());
    }

    // Counts on the host's queue, because the host has the catalog in use and may be adding photos
    // from a job at that time.
    std::int64_t photos_in_catalog() {
        return testing::on_host_queue(*host_, [this] {
            return catalog::photo_count(*host_->state().catalog_service.current_catalog()).value();
        });
    }

    // Initialised from the base class's pictures_ while the fixture is constructed, before SetUp()
    // runs. This forms the path and creates no folder, which lets a test check that a refused
    // export made none.
    const std::filesystem::path exports_ = pictures_ / "Exports";
};

TEST_F(ExportServiceTest, StartExportRefusesWhatNamesNoSettings) {
    const std::string version = add_dng("a.dng");
    start_host();
    // Holds a selection but neither settings nor a preset id; the requests further down are copies
    // of it with an id added.
    v1::StartExportRequest neither;
    neither.mutable_selector()->mutable_versions()->add_version_ids(version);
    const Result<std::string> none = start(neither);
    ASSERT_FALSE(none.ok());
    // Absent settings are met with the same reason as settings without a format; there is no
    // separate error for leaving both out.
    EXPECT_EQ(detail_text(none.error(), "reason"), "no file format is chosen");

    // These are refused as malformed, before it matters whether such a preset exists. Zero and
    // negative numbers are no identifiers, and "12a" must not be read as 12.
    for (const char* id : {"0", "-3", "12a", ""}) {
        SCOPED_TRACE(id);
        v1::StartExportRequest request = neither;
        request.set_export_preset_id(id);
        const Result<std::string> refused = start(request);
        ASSERT_FALSE(refused.ok());
        EXPECT_EQ(refused.error().code(), ErrorCode::invalid_argument);
        EXPECT_EQ(detail_text(refused.error(), "argument"), "export_preset_id");
        EXPECT_EQ(detail_text(refused.error(), "reason"),
                  "it is no identifier of an export preset");
    }

    // Saving and then deleting a preset gives an id that is well formed but names nothing, which
    // has to come back as not_found and not as invalid_argument.
    v1::SaveExportPresetRequest save;
    save.set_name("Web");
    *save.mutable_settings() = jpeg_settings(exports_);
    const Result<v1::SaveExportPresetResponse> saved =
        export_call<v1::SaveExportPresetResponse>("SaveExportPreset", save);
    ASSERT_TRUE(saved.ok()) << describe_error(saved.error());
    v1::DeleteExportPresetRequest remove;
    remove.set_export_preset_id(saved->preset().export_preset_id());
    ASSERT_TRUE(export_call<v1::DeleteExportPresetResponse>("DeleteExportPreset", remove).ok());
    v1::StartExportRequest deleted = neither;
    deleted.set_export_preset_id(saved->preset().export_preset_id());
    const Result<std::string> gone = start(deleted);
    ASSERT_FALSE(gone.ok());
    EXPECT_EQ(gone.error().code(), ErrorCode::not_found);
    EXPECT_EQ(gone.error().message(), "the catalog has no such entry");
}

// A photo brightened three stops above white exported with HDR: the JPEG
// file holds its gain map, and its first picture is the picture the same
// export without HDR writes.
TEST_F(ExportServiceTest, AnHdrJpegExportWritesTheGainMapBesideTheStandardPicture) {
    // Three stops are a factor of 2 * 2 * 2 = 8 in light, which leaves highlights for the gain map
    // to hold. The state is a copy, so the edit takes effect only through set_adjustment.
    const std::string version = add_dng("a.dng", [](document::EditDocument& document) {
        document::AdjustmentState state = document.adjustment("exposure");
        state.enabled = true;
        state.values["exposure_ev"] = 3.0;
        document.set_adjustment("exposure", std::move(state));
    });
    start_host();
    // Keyed by the HDR flag: false holds the bytes of the standard export, true those of the HDR
    // one.
    std::map<bool, std::vector<std::uint8_t>> files;
    for (const bool hdr : {false, true}) {
        SCOPED_TRACE(hdr);
        // Both exports produce "a.jpg". With separate folders the unique-name policy has no reason
        // to rename the second one.
        const std::filesystem::path folder = exports_ / (hdr ? "hdr" : "sdr");
        v1::ExportSettings settings = jpeg_settings(folder);
        settings.set_hdr(hdr);
        const Result<std::string> job = start(export_of({version}, settings));
        ASSERT_TRUE(job.ok()) << describe_error(job.error());
        auto [state, items] = testing::finished_job(*host_, job.value());
        ASSERT_EQ(state.state(), v1::JOB_STATE_SUCCEEDED) << state.DebugString();
        ASSERT_EQ(items.size(), 1U);
        files[hdr] = io::testing::read_file_bytes(folder / "a.jpg");
    }
    // The standard file has no multi-picture index at all. In the HDR file the index lists two
    // pictures: number 0 is the base, number 1 the gain map.
    EXPECT_FALSE(io::testing::mp_index(files[false]).has_value());
    const std::optional<io::testing::MpIndex> index = io::testing::mp_index(files[true]);
    ASSERT_TRUE(index.has_value());
    ASSERT_EQ(index->entries.size(), 2U);
    const std::span<const std::uint8_t> map = io::testing::mp_picture(files[true], *index, 1);
    // 0xE2 is the APP2 marker. The length is written out because the prefix ends in a null byte
    // that belongs to it: 27 characters and the null make 28, while a plain literal would end
    // before the null.
    const std::vector<std::string> iso =
        io::testing::segments_with_prefix(map, 0xE2, {"urn:iso:std:iso:ts:21496:-1\0", 28});
    ASSERT_EQ(iso.size(), 1U);
    const auto metadata = io::testing::parse_iso_gain_map(iso[0]);
    // Stops the test before the metadata is dereferenced, and requires the full form of it, since
    // the values below are read from there.
    ASSERT_TRUE(metadata && metadata->full);
    // The headroom the render measured, in 1/64 stops, up to four stops.
    EXPECT_GT(metadata->alternate_headroom, 1.0);
    EXPECT_LE(metadata->alternate_headroom, 4.0);
    // A multiple of 1/64 becomes a whole number when multiplied by 64, as 2.5 becomes 160. Powers
    // of two are exact in binary floating point, so plain equality is sound here.
    EXPECT_EQ(metadata->alternate_headroom * 64, std::round(metadata->alternate_headroom * 64));
    EXPECT_GT(metadata->gain_map_max, 1.0);

    const auto standard = io::testing::decode_jpeg(files[false]);
    const auto base = io::testing::decode_jpeg(io::testing::mp_picture(files[true], *index, 0));
    const auto gains = io::testing::decode_jpeg(map);
    ASSERT_TRUE(standard && base && gains);
    // Equality of the decoded samples, not mere similarity: asking for HDR must not alter what a
    // viewer without gain map support shows.
    EXPECT_EQ(base->samples, standard->samples);
    // The map is stored at the size of the base picture and with one component, so a single gain
    // per pixel serves the three colours.
    EXPECT_EQ(gains->width, base->width);
    EXPECT_EQ(gains->height, base->height);
    EXPECT_EQ(gains->components, 1U);
}

// The same photo exported to HEIF with HDR: libheif finds the gain map as an
// auxiliary picture of the primary one, of the full size.
TEST_F(ExportServiceTest, AnHdrHeifExportCarriesTheGainMapAsAnAuxiliaryPicture) {
    // The same three-stop edit as for JPEG, needed so that the picture has something above white
    // to put in the map.
    const std::string version = add_dng("a.dng", [](document::EditDocument& document) {
        document::AdjustmentState state = document.adjustment("exposure");
        state.enabled = true;
        state.values["exposure_ev"] = 3.0;
        document.set_adjustment("exposure", std::move(state));
    });
    start_host();
    v1::ExportSettings settings = jpeg_settings(exports_);
    // Only the format changes. The 8 bits and the sRGB colour space from the JPEG settings also
    // meet the conditions for a gain map in HEIF.
    settings.set_format(v1::EXPORT_FORMAT_HEIF);
    settings.set_hdr(true);
    const Result<std::string> job = start(export_of({version}, settings));
    ASSERT_TRUE(job.ok()) << describe_error(job.error());
    auto [state, items] = testing::finished_job(*host_, job.value());
    ASSERT_EQ(state.state(), v1::JOB_STATE_SUCCEEDED) << state.DebugString();
    // The written file ends in ".heic", although the format is called HEIF in the settings.
    const std::optional<io::testing::HeifGainMap> read =
        io::testing::read_heif_gain_map(io::testing::read_file_bytes(exports_ / "a.heic"));
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->auxiliary_types, std::vector<std::string>{"urn:com:photo:aux:hdrgainmap"});
    // Compared with the primary picture's own size, so the test holds whatever size the export
    // gives it.
    EXPECT_EQ(read->map_width, read->width);
    EXPECT_EQ(read->map_height, read->height);
    EXPECT_EQ(read->map_xmp.size(), 2U);
}

// The check covers the whole selection before the job starts: one version that lacks its model
// refuses the request, including "d.dng", which needs none.
TEST_F(ExportServiceTest, RefusesVersionsThatNeedMissingModels) {
    const auto denoise = [](document::EditDocument& document) {
        document::AdjustmentState state = document.adjustment("denoise");
        state.enabled = true;
        state.values["method"] = std::string("ai");
        state.values["ai_amount"] = 50.0;
        document.set_adjustment("denoise", std::move(state));
    };
    const auto enlarge = [](document::EditDocument& document) {
        document::AdjustmentState state = document.adjustment("super_resolution");
        state.enabled = true;
        state.values["model"] = std::string("swinir_real_x2");
        document.set_adjustment("super_resolution", std::move(state));
    };
    // One photo lacks the denoise model, one the enlarging model, one both, and one needs neither.
    // The third counts once as a photo, so the message speaks of 3 photos and two models.
    const std::vector<std::string> versions = {add_dng("a.dng", denoise), add_dng("b.dng", enlarge),
                                               add_dng("c.dng",
                                                       [&](document::EditDocument& document) {
                                                           enlarge(document);
                                                           denoise(document);
                                                       }),
                                               add_dng("d.dng")};
    start_host();
    const Result<std::string> refused = start(export_of(versions, jpeg_settings(exports_)));
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().code(), ErrorCode::model_not_installed);
    EXPECT_EQ(refused.error().message(),
              "3 of the photos need a model that is not installed "
              "(scunet-color-real,swinir-real-x2); install it first, then export them");
    // The single "model_id" is the first entry of the joined "model_ids", so a client that knows
    // just one of the two details still learns a model to install.
    EXPECT_EQ(detail_text(refused.error(), "model_id"), "scunet-color-real");
    EXPECT_EQ(detail_text(refused.error(), "model_ids"), "scunet-color-real,swinir-real-x2");
    EXPECT_EQ(std::get<std::int64_t>(refused.error().details().at("versions")), 3);
    // The folder is not even created, so a refused request leaves no trace on disk.
    EXPECT_FALSE(std::filesystem::exists(exports_));
}

// Brings the skip policy and the adding to the library together: a file that was there before must
// be neither replaced nor taken into the catalog as if the export had written it.
TEST_F(ExportServiceTest, WritesIntoANewFolderAndAddsOnlyTheWrittenFiles) {
    const std::vector<std::string> versions = {add_dng("a.dng"), add_dng("b.dng"),
                                               add_dng("c.dng")};
    start_host();
    std::filesystem::create_directories(exports_);
    // Takes the name that the second photo's export would use. Its text is no picture, so any
    // overwriting shows when it is read back.
    palomir::testing::write_text_file(exports_ / "b.jpg", "kept");
    v1::ExportSettings settings = jpeg_settings(exports_);
    settings.set_collision_policy(v1::COLLISION_POLICY_SKIP);
    settings.set_add_to_library(true);
    // A long edge of 48 halves the 96 by 64 photos, so a written file is 48 wide. That tells a
    // resized export from one at the original size.
    settings.mutable_size()->set_mode(v1::RESIZE_MODE_LONG_EDGE);
    settings.mutable_size()->set_pixels(48);
    const Result<std::string> job = start(export_of(versions, settings));
    ASSERT_TRUE(job.ok()) << describe_error(job.error());
    auto [state, items] = testing::finished_job(*host_, job.value());
    EXPECT_EQ(state.state(), v1::JOB_STATE_SUCCEEDED);
    EXPECT_EQ(state.type(), "export");
    ASSERT_EQ(items.size(), 3U);
    EXPECT_EQ(items[0].outcome(), v1::ITEM_OUTCOME_SUCCEEDED);
    // A skipped item still reports an output: the path of the file that stood in its way.
    EXPECT_EQ(items[0].output(), (exports_ / "a.jpg").string());
    EXPECT_EQ(items[1].outcome(), v1::ITEM_OUTCOME_SKIPPED);
    EXPECT_EQ(items[1].reason(), "file_exists");
    EXPECT_EQ(items[1].output(), (exports_ / "b.jpg").string());
    EXPECT_EQ(items[2].outcome(), v1::ITEM_OUTCOME_SUCCEEDED);
    const Result<io::PictureProperties> written = io::read_file_properties(exports_ / "c.jpg");
    ASSERT_TRUE(written.ok());
    EXPECT_EQ(written->width, 48U);
    EXPECT_EQ(palomir::testing::read_text_file(exports_ / "b.jpg"), "kept");

    // The additions run as a job of their own, later.
    for (int attempt = 0; attempt < 500 && photos_in_catalog() < 5; ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Three source photos and the two written files, "a.jpg" and "c.jpg", make five.
    EXPECT_EQ(photos_in_catalog(), 5);
    // The count alone would not tell which files were added, so the skipped path is looked up by
    // itself and must have no record.
    const Result<std::optional<catalog::FileRecord>> kept = testing::on_host_queue(*host_, [&] {
        return catalog::file_at(*host_->state().catalog_service.current_catalog(),
                                exports_ / "b.jpg");
    });
    ASSERT_TRUE(kept.ok());
    EXPECT_FALSE(kept.value().has_value());
}

TEST_F(ExportServiceTest, AnEmptySelectionEndsAtOnceWithNoItems) {
    start_host();
    // A query of an empty catalog covers no version.
    v1::StartExportRequest request = export_of({}, jpeg_settings(exports_));
    // Calling the mutable accessor is enough to choose the query in the selector; its fields stay
    // at their defaults. export_of left the selector unset because it got no version ids.
    request.mutable_selector()->mutable_query();
    const Result<std::string> job = start(request);
    // An empty selection is no error: the request is accepted and gives a job that succeeds with
    // an empty list of items.
    ASSERT_TRUE(job.ok()) << describe_error(job.error());
    auto [state, items] = testing::finished_job(*host_, job.value());
    EXPECT_EQ(state.state(), v1::JOB_STATE_SUCCEEDED);
    EXPECT_TRUE(items.empty());
}

TEST_F(ExportServiceTest, NeverOverwritesAPhotosOwnFile) {
    const std::string version = add_jpeg("a.jpg");
    const std::string before = palomir::testing::read_text_file(pictures_ / "a.jpg");
    start_host();
    // The destination is the folder of the photo itself. Together with the template below, which
    // gives the photo's own name, the target becomes "a.jpg", the very file that is exported.
    v1::ExportSettings settings = jpeg_settings(pictures_);
    // Overwriting is the policy that would otherwise allow the replacement, so the refusal has to
    // come from the catalog's knowledge of the file.
    settings.set_collision_policy(v1::COLLISION_POLICY_OVERWRITE);
    settings.set_file_name_template("{file_name}");
    const Result<std::string> job = start(export_of({version}, settings));
    ASSERT_TRUE(job.ok()) << describe_error(job.error());
    auto [state, items] = testing::finished_job(*host_, job.value());
    // The job counts as succeeded although its one item failed: the failure is reported on the
    // item, and clients have to look there.
    EXPECT_EQ(state.state(), v1::JOB_STATE_SUCCEEDED);
    ASSERT_EQ(items.size(), 1U);
    EXPECT_EQ(items[0].outcome(), v1::ITEM_OUTCOME_FAILED);
    EXPECT_EQ(items[0].error().code(), v1::ERROR_CODE_FILE_WRITE_FAILED);
    EXPECT_EQ(items[0].error().details().at("reason").string_value(),
              "the catalog holds this file as a photo's file");
    // Compares the whole content with the copy taken before the host started, so a rewrite with
    // different bytes would show.
    EXPECT_EQ(palomir::testing::read_text_file(pictures_ / "a.jpg"), before);
}

TEST_F(ExportServiceTest, AFailedWriteFailsOnlyItsVersionAndTheItemsKeepTheirOrder) {
    const std::vector<std::string> versions = {add_dng("a.dng"), add_dng("b.dng"),
                                               add_dng("c.dng")};
    start_host();
    // A folder of b's name with something in it, which no picture replaces.
    std::filesystem::create_directories(exports_ / "b.jpg");
    // Makes the folder non-empty. A file cannot take the place of such a folder, so the write
    // fails even under the overwrite policy.
    palomir::testing::write_text_file(exports_ / "b.jpg" / "kept", "kept");
    v1::ExportSettings settings = jpeg_settings(exports_);
    settings.set_collision_policy(v1::COLLISION_POLICY_OVERWRITE);
    const Result<std::string> job = start(export_of(versions, settings));
    ASSERT_TRUE(job.ok()) << describe_error(job.error());
    auto [state, items] = testing::finished_job(*host_, job.value());
    EXPECT_EQ(state.state(), v1::JOB_STATE_SUCCEEDED);
    ASSERT_EQ(items.size(), 3U);
    // Items are matched by version id at the position the request gave them, so the failure in the
    // middle neither moves the later item nor drops it.
    EXPECT_EQ(items[0].item(), versions[0]);
    EXPECT_EQ(items[0].outcome(), v1::ITEM_OUTCOME_SUCCEEDED);
    EXPECT_EQ(items[0].output(), (exports_ / "a.jpg").string());
    EXPECT_EQ(items[1].item(), versions[1]);
    EXPECT_EQ(items[1].outcome(), v1::ITEM_OUTCOME_FAILED);
    EXPECT_EQ(items[1].error().code(), v1::ERROR_CODE_FILE_WRITE_FAILED);
    EXPECT_EQ(items[2].item(), versions[2]);
    EXPECT_EQ(items[2].outcome(), v1::ITEM_OUTCOME_SUCCEEDED);
    EXPECT_EQ(items[2].output(), (exports_ / "c.jpg").string());
    EXPECT_TRUE(io::read_file_properties(exports_ / "c.jpg").ok());
    // The content of the blocking folder must survive as well; clearing the folder to make room
    // would be a loss of the user's files.
    EXPECT_EQ(palomir::testing::read_text_file(exports_ / "b.jpg" / "kept"), "kept");
    // The failed write's note was taken back; the written ones' are held.
    const auto noted = [&](const char* name) {
        return testing::on_host_queue(*host_, [&] {
            return host_->state().catalog_service.own_writes()->take(exports_ / name);
        });
    };
    EXPECT_TRUE(noted("a.jpg"));
    EXPECT_FALSE(noted("b.jpg"));
    EXPECT_TRUE(noted("c.jpg"));
}

TEST_F(ExportServiceTest, CancellingAfterTwoOfFiveLeavesTwoFilesAndAddsNothing) {
    // Two small photos, then three large enough to be cancelled while they render.
    std::vector<std::string> versions = {add_dng("a.dng"), add_dng("b.dng")};
    for (const char* name : {"c.dng", "d.dng", "e.dng"}) {
        // The sizes make the timing dependable: the small photos have 6144 pixels, these have six
        // million, about a thousand times as many.
        versions.push_back(add_dng(name, {}, 3000, 2000));
    }
    start_host();
    v1::ExportSettings settings = jpeg_settings(exports_);
    settings.set_add_to_library(true);
    const Result<std::string> job = start(export_of(versions, settings));
    ASSERT_TRUE(job.ok()) << describe_error(job.error());
    // The job is working on the third version when this returns, so the cancel falls into a long
    // render and not between two quick ones.
    cancel_after(job.value(), 2);
    auto [state, items] = testing::finished_job(*host_, job.value());
    EXPECT_EQ(state.state(), v1::JOB_STATE_CANCELLED);
    ASSERT_EQ(items.size(), 5U);
    // The first two items keep their success after the cancel. The third, which was under way, and
    // the two not yet begun share the cancelled outcome.
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(items[i].outcome(),
                  i < 2 ? v1::ITEM_OUTCOME_SUCCEEDED : v1::ITEM_OUTCOME_CANCELLED)
            << i;
    }
    // What was written before the cancel stays on disk, and the interrupted version leaves no file
    // under its final name.
    EXPECT_TRUE(std::filesystem::exists(exports_ / "b.jpg"));
    EXPECT_FALSE(std::filesystem::exists(exports_ / "c.jpg"));
    // Additions run as a later job of their own, so an immediate count could pass before an
    // unwanted addition shows. The pause gives it time to appear.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // Five is the number of source photos alone. The two files that were written are not added,
    // although the settings asked for it.
    EXPECT_EQ(photos_in_catalog(), 5);
}

// Here the cancel arrives when just the last version is left. The finished first export must still
// not be added, so it is the job's final state that decides and not how many items were done.
TEST_F(ExportServiceTest, AStopDuringTheLastVersionAddsNothingToTheLibrary) {
    const std::vector<std::string> versions = {add_dng("a.dng"), add_dng("b.dng", {}, 3000, 2000)};
    start_host();
    v1::ExportSettings settings = jpeg_settings(exports_);
    settings.set_add_to_library(true);
    const Result<std::string> job = start(export_of(versions, settings));
    ASSERT_TRUE(job.ok()) << describe_error(job.error());
    cancel_after(job.value(), 1);
    auto [state, items] = testing::finished_job(*host_, job.value());
    EXPECT_EQ(state.state(), v1::JOB_STATE_CANCELLED);
    ASSERT_EQ(items.size(), 2U);
    EXPECT_EQ(items[0].outcome(), v1::ITEM_OUTCOME_SUCCEEDED);
    EXPECT_EQ(items[1].outcome(), v1::ITEM_OUTCOME_CANCELLED);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // The two source photos and nothing more; adding the written "a.jpg" would make it three.
    EXPECT_EQ(photos_in_catalog(), 2);
}

TEST_F(ExportServiceTest, KeepsNoDecodedPhotoOfTheJobOnceItIsDone) {
    const std::string a = add_dng("a.dng");
    // The copy is a second version of the same photo file, so four versions will need three
    // sources.
    const Result<catalog::Version> copy =
        catalog::create_virtual_copy(*catalog_, catalog::VersionId(std::stoll(a)), {}, "Copy");
    ASSERT_TRUE(copy.ok()) << describe_error(copy.error());
    // The copy directly follows its master, so both are rendered before the job moves on to
    // another file.
    const std::vector<std::string> versions = {a, copy->id.text(), add_dng("b.dng"),
                                               add_dng("c.dng")};
    start_host();
    const Result<std::string> job = start(export_of(versions, jpeg_settings(exports_)));
    ASSERT_TRUE(job.ok()) << describe_error(job.error());
    auto [state, items] = testing::finished_job(*host_, job.value());
    EXPECT_EQ(state.state(), v1::JOB_STATE_SUCCEEDED);
    EXPECT_EQ(state.succeeded(), 4U);
    const auto [held, seen] = host_sources();
    // Nothing remains in the cache after the job. Together with three decodes and three evictions,
    // this means each source was loaded once and dropped once.
    EXPECT_EQ(held, 0U);
    // The copy renders from its master's source, decoded once for both.
    EXPECT_EQ(seen.decodes, 3U);
    EXPECT_EQ(seen.evictions, 3U);
}

// Shows the decoding ahead through the cache's counters and not through timing, which keeps the
// test independent of the machine's speed.
TEST_F(ExportServiceTest, DecodesEachNextPhotoBeforeItsVersionBegins) {
    const std::vector<std::string> versions = {add_dng("a.dng"), add_dng("b.dng"),
                                               add_dng("c.dng")};
    start_host();
    const Result<std::string> job = start(export_of(versions, jpeg_settings(exports_)));
    ASSERT_TRUE(job.ok()) << describe_error(job.error());
    auto [state, items] = testing::finished_job(*host_, job.value());
    EXPECT_EQ(state.state(), v1::JOB_STATE_SUCCEEDED);
    EXPECT_EQ(state.succeeded(), 3U);
    const auto [held, seen] = host_sources();
    EXPECT_EQ(held, 0U);
    // Each version opens its photo twice, to size its picture and to render
    // it. The first photo is decoded by the first of these opens; b and c
    // were decoded while the version before them rendered, so both of their
    // opens found them cached.
    EXPECT_EQ(seen.decodes, 3U);
    // Three versions with two opens each make six; the one that had to decode "a.dng" is no hit,
    // which leaves five. Without decoding ahead, the first opens of b and c would miss as well and
    // the hits would drop to three.
    EXPECT_EQ(seen.identity_hits, 5U);
    EXPECT_EQ(seen.evictions, 3U);
}

// At the moment of the cancel one source is in use and another is being loaded for the version
// after it. Both have to be released, including the one no version has opened yet.
TEST_F(ExportServiceTest, CancellingWhileTheNextPhotoIsDecodedKeepsNoSourceOfTheJob) {
    std::vector<std::string> versions;
    for (const char* name : {"a.dng", "b.dng", "c.dng"}) {
        // Large photos make decoding and rendering last long enough for the polling below to catch
        // the job in the middle.
        versions.push_back(add_dng(name, {}, 3000, 2000));
    }
    start_host();
    const Result<std::string> job = start(export_of(versions, jpeg_settings(exports_)));
    ASSERT_TRUE(job.ok()) << describe_error(job.error());
    // Cancelled once a second photo is being decoded while a version renders.
    for (int attempt = 0; attempt < 5000 && host_sources().second.decodes < 2; ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    v1::CancelJobRequest cancel;
    cancel.set_job_id(job.value());
    ASSERT_TRUE(call<v1::CancelJobResponse>("palomir.v1.JobService/CancelJob", cancel).ok());
    auto [state, items] = testing::finished_job(*host_, job.value());
    EXPECT_EQ(state.state(), v1::JOB_STATE_CANCELLED);
    ASSERT_EQ(items.size(), 3U);
    // Just the last version is checked, because how far the first two got depends on when the
    // cancel arrived.
    EXPECT_EQ(items[2].outcome(), v1::ITEM_OUTCOME_CANCELLED);
    const auto [held, seen] = host_sources();
    EXPECT_EQ(held, 0U);
    EXPECT_GE(seen.decodes, 2U);
    // How many photos were decoded varies with the timing, so the evictions are compared with the
    // decodes and not with a fixed number: whatever was loaded has been dropped.
    EXPECT_EQ(seen.evictions, seen.decodes);
}

// A failure while decoding ahead happens during another version's render. It must not fail that
// version, and it must appear later on the version that owns the photo, with the error a direct
// render would give.
TEST_F(ExportServiceTest, ANextPhotoThatCannotBeDecodedFailsOnlyItsOwnVersion) {
    // Each ruined photo follows one that renders, so it is decoded ahead first.
    struct RuinedPhoto {
        // Must be one of the files recorded below, and the entries must keep the order of the
        // versions, because the results are matched by position.
        const char* name;
        std::function<void(const std::filesystem::path&)> ruin;
        // The two kinds of damage lead to different codes: a file that is no photo at all is
        // unsupported, while a DNG cut to 600 bytes is recognised and then fails.
        v1::ErrorCode code;
    };
    const std::vector<RuinedPhoto> ruined = {
        {"b.dng",
         [](const std::filesystem::path& path) {
             palomir::testing::write_text_file(path, "these bytes are no photo");
         },
         v1::ERROR_CODE_DECODE_UNSUPPORTED},
        {"d.dng",
         [](const std::filesystem::path& path) { std::filesystem::resize_file(path, 600); },
         v1::ERROR_CODE_DECODE_FAILED},
    };
    // Recorded while the files are still whole, since recording reads them for their initial
    // documents. The damage comes afterwards, as when a file is spoiled behind the catalog's back.
    const std::vector<std::string> versions = {add_dng("a.dng"), add_dng("b.dng"), add_dng("c.dng"),
                                               add_dng("d.dng"), add_dng("e.dng")};
    // What the engine itself says of each ruined file, as a render of it reports.
    std::vector<std::string> messages;
    for (const RuinedPhoto& photo : ruined) {
        photo.ruin(pictures_ / photo.name);
        // Opened with the fixture's own engine before the host starts, so that this does not touch
        // the counters or the cache of the host's engine.
        const Result<engine::Source> opened = engine().sources().open(pictures_ / photo.name);
        ASSERT_FALSE(opened.ok()) << photo.name;
        messages.push_back(opened.error().message());
    }
    start_host();
    const Result<std::string> job = start(export_of(versions, jpeg_settings(exports_)));
    ASSERT_TRUE(job.ok()) << describe_error(job.error());
    auto [state, items] = testing::finished_job(*host_, job.value());
    EXPECT_EQ(state.state(), v1::JOB_STATE_SUCCEEDED);
    ASSERT_EQ(items.size(), 5U);
    for (const std::size_t rendered : {0U, 2U, 4U}) {
        EXPECT_EQ(items[rendered].outcome(), v1::ITEM_OUTCOME_SUCCEEDED) << rendered;
    }
    for (std::size_t at = 0; at < ruined.size(); ++at) {
        // Maps the list of ruined photos to the items: index 0 is "b.dng" at item 1, index 1 is
        // "d.dng" at item 3.
        const v1::ItemResult& item = items[2 * at + 1];
        EXPECT_EQ(item.outcome(), v1::ITEM_OUTCOME_FAILED) << ruined[at].name;
        EXPECT_EQ(item.error().code(), ruined[at].code) << ruined[at].name;
        // The whole message must agree with a direct open, so decoding ahead may not wrap or
        // replace the error.
        EXPECT_EQ(item.error().message(), messages[at]) << ruined[at].name;
    }
    EXPECT_TRUE(io::read_file_properties(exports_ / "e.jpg").ok());
    // The failed loads leave no entry in the cache either.
    EXPECT_EQ(host_sources().first, 0U);
}

TEST_F(ExportServiceTest, KeepsPresetsByNameInByteOrder) {
    start_host();
    const auto save = [&](const std::string& name, const v1::ExportSettings& settings) {
        v1::SaveExportPresetRequest request;
        request.set_name(name);
        *request.mutable_settings() = settings;
        return export_call<v1::SaveExportPresetResponse>("SaveExportPreset", request);
    };
    // Sends a new request at each use, so it shows the stored state at that time and not an
    // earlier answer.
    const auto list = [&] {
        return export_call<v1::ListExportPresetsResponse>("ListExportPresets",
                                                          v1::ListExportPresetsRequest());
    };
    ASSERT_TRUE(list().ok());
    EXPECT_EQ(list()->presets_size(), 0);
    std::vector<std::string> ids;
    // Saved in an order that differs from the sorted one, so a list in order of creation would
    // fail. The ids follow this order: ids[0] is "B", ids[1] is "a", ids[2] is "A".
    for (const char* name : {"B", "a", "A"}) {
        const Result<v1::SaveExportPresetResponse> saved = save(name, jpeg_settings(exports_));
        ASSERT_TRUE(saved.ok()) << describe_error(saved.error());
        EXPECT_EQ(saved->preset().name(), name);
        ids.push_back(saved->preset().export_preset_id());
    }
    const Result<v1::ListExportPresetsResponse> listed = list();
    ASSERT_TRUE(listed.ok());
    ASSERT_EQ(listed->presets_size(), 3);
    // Byte order puts capitals first: A is 65, B is 66 and a is 97. An order that ignores case
    // would put both letters A before B.
    EXPECT_EQ(listed->presets(0).name(), "A");
    EXPECT_EQ(listed->presets(1).name(), "B");
    EXPECT_EQ(listed->presets(2).name(), "a");
    EXPECT_EQ(listed->presets(0).settings().destination(), exports_.string());

    // The same name is a duplicate, whereas "a" and "A" were both accepted above: names are
    // compared exactly, with case.
    const Result<v1::SaveExportPresetResponse> twice = save("B", jpeg_settings(exports_));
    ASSERT_FALSE(twice.ok());
    EXPECT_EQ(twice.error().code(), ErrorCode::catalog_duplicate);
    v1::ExportSettings no_format = jpeg_settings(exports_);
    no_format.clear_format();
    // Saving runs the check of the settings too, so a preset without a format is refused now and
    // not when an export first uses it.
    const Result<v1::SaveExportPresetResponse> unformatted = save("C", no_format);
    ASSERT_FALSE(unformatted.ok());
    EXPECT_EQ(detail_text(unformatted.error(), "reason"), "no file format is chosen");

    // Gives the preset the name it already has. This must pass, so the check for duplicates may
    // not count the preset against itself.
    v1::RenameExportPresetRequest rename;
    rename.set_export_preset_id(ids[0]);
    rename.set_name("B");
    EXPECT_TRUE(export_call<v1::RenameExportPresetResponse>("RenameExportPreset", rename).ok());

    // The request carries no name: an update replaces the settings and leaves the name and the id
    // as they were.
    v1::UpdateExportPresetRequest update;
    update.set_export_preset_id(ids[0]);
    *update.mutable_settings() = jpeg_settings(exports_);
    update.mutable_settings()->set_quality(70);
    const Result<v1::UpdateExportPresetResponse> updated =
        export_call<v1::UpdateExportPresetResponse>("UpdateExportPreset", update);
    ASSERT_TRUE(updated.ok()) << describe_error(updated.error());
    EXPECT_EQ(updated->preset().name(), "B");
    EXPECT_EQ(updated->preset().export_preset_id(), ids[0]);
    EXPECT_EQ(updated->preset().settings().quality(), 70U);
    // Sends the same request with just the id changed, so the refusal must come from the id and
    // not from the settings.
    update.set_export_preset_id("0");
    const Result<v1::UpdateExportPresetResponse> zero =
        export_call<v1::UpdateExportPresetResponse>("UpdateExportPreset", update);
    ASSERT_FALSE(zero.ok());
    EXPECT_EQ(detail_text(zero.error(), "reason"), "it is no identifier of an export preset");

    // The first deletion succeeds and the second finds nothing. Deleting is not silently
    // repeatable, and the well-formed id gives not_found.
    v1::DeleteExportPresetRequest remove;
    remove.set_export_preset_id(ids[1]);
    EXPECT_TRUE(export_call<v1::DeleteExportPresetResponse>("DeleteExportPreset", remove).ok());
    const Result<v1::DeleteExportPresetResponse> again =
        export_call<v1::DeleteExportPresetResponse>("DeleteExportPreset", remove);
    ASSERT_FALSE(again.ok());
    EXPECT_EQ(again.error().code(), ErrorCode::not_found);
}

TEST_F(ExportServiceTest, ListsStoredTextsItReadsAndFailsOnOnesItCannot) {
    start_host();
    testing::on_host_queue(*host_, [this] {
        // Writes the text straight into the catalog and so goes round the checks of
        // SaveExportPreset, which would not store such a text itself.
        catalog::Catalog& catalog = *host_->state().catalog_service.current_catalog();
        EXPECT_TRUE(catalog::create_export_preset(
                        catalog, "Later", R"({"format":"EXPORT_FORMAT_PNG","sparkle":true})")
                        .ok());
    });
    const Result<v1::ListExportPresetsResponse> listed = export_call<v1::ListExportPresetsResponse>(
        "ListExportPresets", v1::ListExportPresetsRequest());
    ASSERT_TRUE(listed.ok()) << describe_error(listed.error());
    ASSERT_EQ(listed->presets_size(), 1);
    // The stored text has a format and an unknown field and lacks the rest. Listing reads it
    // without asking for settings that are complete enough to export.
    EXPECT_EQ(listed->presets(0).settings().format(), v1::EXPORT_FORMAT_PNG);

    testing::on_host_queue(*host_, [this] {
        catalog::Catalog& catalog = *host_->state().catalog_service.current_catalog();
        // Added beside the readable preset, which stays in the catalog.
        EXPECT_TRUE(catalog::create_export_preset(catalog, "Broken", "not json").ok());
    });
    const Result<v1::ListExportPresetsResponse> failed = export_call<v1::ListExportPresetsResponse>(
        "ListExportPresets", v1::ListExportPresetsRequest());
    // One unreadable preset fails the whole list. The readable one is not returned by itself, so a
    // client does not mistake a partial list for the full one.
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().message(), "the catalog records export settings it cannot read");
}

// Takes the same methods over JSON-RPC lines on the catalog's socket. Requests use protobuf's JSON
// form, so field names are in camel case and enum values are written by name.
TEST_F(ExportServiceTest, AnswersThroughTheCatalogSocket) {
    const std::string version = add_dng("a.dng");
    start_host();
    socket_test::LineClient client(socket_test::catalog_socket(sockets_, catalog_id_));
    ASSERT_TRUE(client.connected());
    const auto socket_call = [&client](int id, std::string_view method, const std::string& params) {
        // Doubled braces are fmt's way to write a literal brace; the single pairs take the id, the
        // method and the parameters. The parameters go in unquoted because they already are JSON.
        EXPECT_TRUE(client.write_line(fmt::format(
            R"({{"jsonrpc":"2.0","id":{},"method":"palomir.v1.ExportService/{}","params":{}}})", id,
            method, params)));
        // An answer is recognised by how its line begins, so other lines on the connection are
        // passed over. The comma after the id keeps 1 from matching 10.
        const std::string prefix = fmt::format(R"({{"jsonrpc":"2.0","id":{},)", id);
        // Without a matching line the result is empty, and the searches below then fail with a
        // readable message in place of a crash.
        return client
            .read_line_where([&](const std::string& seen) { return seen.starts_with(prefix); })
            .value_or("");
    };
    const std::string saved =
        socket_call(1, "SaveExportPreset",
                    fmt::format(R"({{"name":"Web","settings":{{"format":"EXPORT_FORMAT_PNG",)"
                                R"("bitsPerChannel":8,"colorSpace":"EXPORT_COLOR_SPACE_SRGB",)"
                                R"("size":{{"mode":"RESIZE_MODE_ORIGINAL"}},"destination":"{}",)"
                                R"("collisionPolicy":"COLLISION_POLICY_UNIQUE_NAME"}}}})",
                                exports_.string()));
    // The first preset of a new catalog gets the id 1, written as a JSON string. The last request
    // below relies on this value.
    EXPECT_NE(saved.find(R"("exportPresetId":"1")"), std::string::npos) << saved;
    const std::string listed = socket_call(2, "ListExportPresets", "{}");
    EXPECT_NE(listed.find(R"("name":"Web")"), std::string::npos) << listed;
    // The request has no selector either, yet the answer names the preset id, and the reason is
    // the same text as through the direct call.
    const std::string refused = socket_call(3, "StartExport", R"({"exportPresetId":"12a"})");
    EXPECT_NE(refused.find("it is no identifier of an export preset"), std::string::npos)
        << refused;
    // Uses the stored preset in place of settings. Receiving a job id is the end of this test; it
    // does not wait for the export itself.
    const std::string started = socket_call(
        4, "StartExport",
        fmt::format(R"({{"selector":{{"versions":{{"versionIds":["{}"]}}}},"exportPresetId":"1"}})",
                    version));
    EXPECT_NE(started.find(R"("jobId")"), std::string::npos) << started;
}

}  // namespace
}  // namespace palomir::service::detail
