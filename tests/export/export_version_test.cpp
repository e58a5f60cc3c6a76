// Versions exported through the real engine into real folders: the formats
// read back by other libraries, the collision policies, the metadata choices,
// progress, and the names tried when a file of the wanted name exists.

#include "palomir/export/export_version.hpp"

#include <gtest/gtest.h>
#include <libheif/heif.h>
#include <unistd.h>

#include <exiv2/exiv2.hpp>
#include <fstream>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "palomir/engine/memory_budgets.hpp"
#include "palomir/io/picture_decoder.hpp"
#include "temp_dir.hpp"

namespace palomir::exporting {
namespace {

using palomir::testing::TempDir;

// The defaults stand for what a file lacks: no place, empty texts and a profile of 0 bytes. Tests
// compare against them to show that something was left out.
struct Metadata {
    bool has_gps = false;
    std::string make;
    std::string software;
    std::size_t icc_bytes = 0;
};

// Reads the file back through Exiv2 and not through the project's own reader, so a mistake shared
// by writer and reader would still show.
Metadata metadata_of(const std::filesystem::path& path) {
    Metadata read;
    const auto image = Exiv2::ImageFactory::open(path.string());
    image->readMetadata();
    for (const Exiv2::Exifdatum& datum : image->exifData()) {
        // One tag of the GPS group is enough, so a single leftover coordinate or reference counts
        // as a place.
        if (datum.groupName() == "GPSInfo") read.has_gps = true;
        if (datum.key() == "Exif.Image.Make") read.make = datum.toString();
        if (datum.key() == "Exif.Image.Software") read.software = datum.toString();
    }
    // The colour profile is held apart from the Exif tags, so the loop above cannot find it.
    if (image->iccProfileDefined()) read.icc_bytes = image->iccProfile()->size_;
    return read;
}

// Exiv2 0.27 reads no HEIF; libheif gives its colour profile.
std::size_t heif_profile_bytes(const std::filesystem::path& path) {
    heif_context* context = heif_context_alloc();
    std::size_t bytes = 0;
    heif_image_handle* handle = nullptr;
    // The handle is asked for only after the file has been read, and released only if it was
    // given. A failure in either step leaves the size at 0, which the caller's check then rejects.
    if (heif_context_read_from_file(context, path.c_str(), nullptr).code == heif_error_Ok &&
        heif_context_get_primary_image_handle(context, &handle).code == heif_error_Ok) {
        bytes = heif_image_handle_get_raw_color_profile_size(handle);
        heif_image_handle_release(handle);
    }
    heif_context_free(context);
    return bytes;
}

// One engine serves the whole suite, while googletest builds a new fixture object for each test,
// so folder, photo, document and plan start afresh and tests may change them freely.
class ExportVersionTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        engine::EngineOptions options;
        options.kernel_library = PALOMIR_KERNELS_PATH;
        // The shift is done in 64 bits: 4 shifted by 30 is 4 GiB, which does not fit in a 32-bit
        // int.
        options.budgets = engine::memory_budgets(std::uint64_t{4} << 30);
        options.render_options.tile_size = 256;
        Result<std::unique_ptr<engine::Engine>> made = engine::Engine::create(options);
        ASSERT_TRUE(made.ok()) << describe_error(made.error());
        // The suite owns the engine through a plain static pointer from here on, and
        // TearDownTestSuite deletes it.
        engine_ = std::move(made.value()).release();
    }
    static void TearDownTestSuite() {
        delete engine_;
        engine_ = nullptr;
    }

    void SetUp() override {
        // A failed assertion in SetUpTestSuite leaves the pointer null. Checking it here makes the
        // test fail before anything uses the engine.
        ASSERT_NE(engine_, nullptr);
        // The photo: a small JPEG with a camera and a place, as a phone writes it.
        io::OutputPicture picture{.width = 64, .height = 48, .bits = 8, .samples = {}, .hdr = {}};
        // Samples go in row by row, three to a pixel. The factors keep the gradients within a
        // byte: 63 * 4 = 252 across and 47 * 5 = 235 down.
        for (std::uint32_t y = 0; y < 48; ++y) {
            for (std::uint32_t x = 0; x < 64; ++x) {
                picture.samples.push_back(static_cast<std::uint8_t>(x * 4));
                picture.samples.push_back(static_cast<std::uint8_t>(y * 5));
                picture.samples.push_back(128);
            }
        }
        io::PictureMetadata metadata;
        metadata.camera.make = "Palomir";
        metadata.camera.model = "Test Phone";
        metadata.capture.capture_time = 1'714'572'189;
        metadata.capture.location = io::CaptureLocation{.latitude = 48.5, .longitude = -3.25};
        ASSERT_TRUE(io::write_picture(photo_, picture, io::PictureFormat::jpeg,
                                      io::PictureColor::srgb, metadata, true, 0.95F)
                        .ok());
        // The photo must be on disk before this call, because the engine makes the first document
        // from that file.
        Result<document::EditDocument> initial = engine_->initial_document(photo_);
        ASSERT_TRUE(initial.ok()) << describe_error(initial.error());
        document_.emplace(std::move(initial.value()));
        plan_.format = io::PictureFormat::jpeg;
        plan_.quality = 0.9F;
        // The folder is not created here, so a test that needs files in it beforehand creates it
        // itself, and the others leave that to the export.
        plan_.destination = folder_ / "out";
        plan_.file_name = check_file_name_template("S").value();
    }

    // Reads the fixture's fields at the moment of the call, so a test sets up its case by changing
    // plan_ or photo_ first. By default there are no hooks and no progress callback, and a default
    // stop token can never be stopped.
    Result<ExportedFile> run(const WriteHooks& hooks = {},
                             std::function<void(double)> progress = {}, std::stop_token stop = {}) {
        return export_version(*engine_, plan_, photo_, *document_, {}, names_, "Palomir 0.0.0",
                              std::move(stop), std::move(progress), hooks);
    }

    static engine::Engine* engine_;
    // The order of the fields matters: members are initialised as declared, photo_ is built from
    // folder_, and names_ from photo_.
    TempDir folder_;
    std::filesystem::path photo_ = folder_ / "photo.jpg";
    // Optional because the document can be had only in SetUp, once the photo has been written.
    std::optional<document::EditDocument> document_;
    ExportPlan plan_;
    NamedVersion names_{.name = "photo",
                        .file = photo_,
                        .camera = std::nullopt,
                        .capture_time = std::nullopt,
                        .position = 0};
};

engine::Engine* ExportVersionTest::engine_ = nullptr;

TEST_F(ExportVersionTest, WritesEveryFormatWithItsSizeAndColourProfile) {
    struct Case {
        io::PictureFormat format;
        std::uint8_t bits;
        io::PictureColor color;
        const char* file;
    };
    // The cases share one folder, so their order decides the names: the second PNG finds S.png
    // taken and becomes S-2.png, and the second TIFF becomes S-2.tif. Reordering the rows changes
    // the expected files.
    const std::vector<Case> cases = {
        {io::PictureFormat::jpeg, 8, io::PictureColor::display_p3, "S.jpg"},
        {io::PictureFormat::png, 8, io::PictureColor::srgb, "S.png"},
        {io::PictureFormat::png, 16, io::PictureColor::linear_srgb, "S-2.png"},
        {io::PictureFormat::tiff, 8, io::PictureColor::adobe_rgb, "S.tif"},
        {io::PictureFormat::tiff, 16, io::PictureColor::linear_rec2020, "S-2.tif"},
        {io::PictureFormat::heif, 8, io::PictureColor::srgb, "S.heic"},
    };
    // The photo is 64 by 48, so a long edge of 32 halves it to 32 by 24, the size checked below
    // for each format.
    plan_.size = ExportSize{.mode = ResizeMode::long_edge, .pixels = 32};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        plan_.format = c.format;
        plan_.bits_per_channel = c.bits;
        plan_.color = c.color;
        const Result<ExportedFile> exported = run();
        ASSERT_TRUE(exported.ok()) << describe_error(exported.error());
        EXPECT_EQ(exported->path, plan_.destination / c.file);
        EXPECT_FALSE(exported->skipped);
        const Result<io::PictureProperties> read = io::read_file_properties(exported->path);
        ASSERT_TRUE(read.ok()) << describe_error(read.error());
        EXPECT_EQ(read->width, 32U);
        EXPECT_EQ(read->height, 24U);
        const std::size_t profile = c.format == io::PictureFormat::heif
                                        ? heif_profile_bytes(exported->path)
                                        : metadata_of(exported->path).icc_bytes;
        // A file without a profile gives 0 from either reader and fails here.
        EXPECT_GT(profile, 128U);
    }
}

TEST_F(ExportVersionTest, TakesTheFirstFreeNameAndHandsBackEveryNameThatWasTaken) {
    std::filesystem::create_directories(plan_.destination);
    palomir::testing::write_text_file(plan_.destination / "S.jpg", "first");
    palomir::testing::write_text_file(plan_.destination / "S-2.jpg", "second");
    std::vector<std::string> heard;
    // Both hooks write to one list, so the order of the calls between them is checked and not just
    // their number.
    WriteHooks hooks;
    hooks.before_write = [&](const std::filesystem::path& p) {
        heard.push_back("note " + p.filename().string());
    };
    hooks.not_written = [&](const std::filesystem::path& p) {
        heard.push_back("back " + p.filename().string());
    };
    const Result<ExportedFile> exported = run(hooks);
    ASSERT_TRUE(exported.ok()) << describe_error(exported.error());
    EXPECT_EQ(exported->path, plan_.destination / "S-3.jpg");
    // Each name is announced before it is tried and handed back when it turns out to be taken,
    // before the next one is announced. S-3.jpg has no matching "back" because it was written.
    EXPECT_EQ(heard, (std::vector<std::string>{"note S.jpg", "back S.jpg", "note S-2.jpg",
                                               "back S-2.jpg", "note S-3.jpg"}));
    // The content is compared because a file that merely exists could still have been overwritten.
    EXPECT_EQ(palomir::testing::read_text_file(plan_.destination / "S.jpg"), "first");
}

TEST_F(ExportVersionTest, OverwriteReplacesTheFileUnlessTheCallerProtectsIt) {
    std::filesystem::create_directories(plan_.destination);
    const std::filesystem::path target = plan_.destination / "S.jpg";
    palomir::testing::write_text_file(target, "original");
    plan_.collision = CollisionPolicy::overwrite;

    WriteHooks protecting;
    // The hook refuses by returning an error. That ends the export, even though the policy is to
    // overwrite.
    protecting.may_replace = [](const std::filesystem::path& p) -> Status {
        return Error(ErrorCode::file_write_failed, "kept").with_detail("path", p.string());
    };
    const Result<ExportedFile> refused = run(protecting);
    ASSERT_FALSE(refused.ok());
    // The caller gets the hook's own error, not a general one about writing.
    EXPECT_EQ(refused.error().message(), "kept");
    EXPECT_EQ(palomir::testing::read_text_file(target), "original");

    // The same plan without the hook goes through, so the refusal above came from the hook and not
    // from the policy or the folder.
    const Result<ExportedFile> exported = run();
    ASSERT_TRUE(exported.ok()) << describe_error(exported.error());
    EXPECT_EQ(exported->path, target);
    EXPECT_FALSE(exported->skipped);
    // The old content was plain text and no picture, so readable properties show that the file was
    // really replaced.
    EXPECT_TRUE(io::read_file_properties(target).ok());
}

TEST_F(ExportVersionTest, SkipLeavesAFileOrFolderOfTheNameAndRendersNothing) {
    // A folder that bears the wanted name counts as taken just like a file: the PNG pass of the
    // loop meets this one, the JPEG pass the text file.
    std::filesystem::create_directories(plan_.destination / "S.png");
    palomir::testing::write_text_file(plan_.destination / "S.jpg", "there");
    plan_.collision = CollisionPolicy::skip;
    // No photo at this path: a render would fail.
    photo_ = folder_ / "missing.dng";
    for (const io::PictureFormat format : {io::PictureFormat::jpeg, io::PictureFormat::png}) {
        plan_.format = format;
        // Eight bits suit both formats in the loop, so the plan stays valid when the format
        // changes.
        plan_.bits_per_channel = 8;
        const Result<ExportedFile> exported = run();
        ASSERT_TRUE(exported.ok()) << describe_error(exported.error());
        EXPECT_TRUE(exported->skipped);
        // A skipped export still reports a path, and it lies in the destination.
        EXPECT_EQ(exported->path.parent_path(), plan_.destination);
    }
    EXPECT_EQ(palomir::testing::read_text_file(plan_.destination / "S.jpg"), "there");
}

TEST_F(ExportVersionTest, CreatesANewDestinationButNotOverAFile) {
    // None of the three levels exists yet, so the export has to create the parents as well.
    plan_.destination = folder_ / "a" / "b" / "c";
    const Result<ExportedFile> exported = run();
    ASSERT_TRUE(exported.ok()) << describe_error(exported.error());
    EXPECT_EQ(exported->path, folder_ / "a" / "b" / "c" / "S.jpg");

    // A plain file stands where the folder should be. It cannot be used as a folder, so the export
    // must fail and say which path was the trouble.
    palomir::testing::write_text_file(folder_ / "plain", "x");
    plan_.destination = folder_ / "plain";
    const Result<ExportedFile> refused = run();
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().code(), ErrorCode::file_write_failed);
    EXPECT_EQ(refused.error().message(), "the destination cannot be created");
    // The path in the error is the destination itself and not the file that would have gone into
    // it.
    EXPECT_EQ(std::get<std::string>(refused.error().details().at("path")),
              (folder_ / "plain").string());
}

TEST_F(ExportVersionTest, AFolderSwappedForALinkBeforeTheWriteIsNotFollowedOutOfTheRoot) {
    namespace fs = std::filesystem;
    const fs::path root = folder_ / "root";
    const fs::path outside = folder_ / "outside";
    fs::create_directories(root / "picked");
    fs::create_directories(outside);
    // Sets the root that the destination must stay within. The fixture's other tests leave it
    // unset.
    plan_.beneath = root;
    plan_.destination = root / "picked";
    // Rendered while the folder is a folder; swapped for a link before the write.
    Result<std::variant<ExportedFile, RenderedVersion>> rendered =
        render_version(*engine_, plan_, photo_, *document_, {}, names_, "Palomir", {}, {});
    ASSERT_TRUE(rendered.ok()) << describe_error(rendered.error());
    // The variant can hold an ExportedFile instead. The write below needs the rendered picture, so
    // the test stops here if there is none.
    ASSERT_TRUE(std::holds_alternative<RenderedVersion>(rendered.value()));
    // This removes a folder only if it is empty, so it also relies on the render having put no
    // file there.
    fs::remove(root / "picked");
    fs::create_directory_symlink(outside, root / "picked");
    const Result<ExportedFile> written =
        write_version(plan_, std::get<RenderedVersion>(rendered.value()), {});
    ASSERT_FALSE(written.ok());
    EXPECT_EQ(written.error().code(), ErrorCode::file_write_failed);
    // The error alone would not do: the folder behind the link must also have stayed empty, which
    // rules out a file written first and reported as failed later.
    EXPECT_TRUE(fs::is_empty(outside));

    // A destination that leads out when the render starts is not made either.
    plan_.destination = root / "picked" / "deeper";
    // Here picked is already a link, so creating deeper would make a folder inside outside. The
    // check that follows shows that not even the folder appears.
    const Result<ExportedFile> refused = run();
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().message(), "the destination cannot be created");
    EXPECT_TRUE(fs::is_empty(outside));

    // Below the root, as ever.
    plan_.destination = root / "kept";
    // The root is still set in the plan. A real folder below it is created and written to, so the
    // limit does not block ordinary exports.
    const Result<ExportedFile> exported = run();
    ASSERT_TRUE(exported.ok()) << describe_error(exported.error());
    EXPECT_EQ(exported->path, root / "kept" / "S.jpg");
    EXPECT_TRUE(fs::is_regular_file(root / "kept" / "S.jpg"));
}

TEST_F(ExportVersionTest, ReportsRenderProgressUpToNineTenths) {
    std::vector<double> seen;
    const Result<ExportedFile> exported = run({}, [&](double value) { seen.push_back(value); });
    ASSERT_TRUE(exported.ok()) << describe_error(exported.error());
    // Without this check a run that reported no progress at all would pass, since the loop below
    // would have nothing to compare.
    ASSERT_FALSE(seen.empty());
    for (const double value : seen) EXPECT_LE(value, k_render_progress_share);
}

TEST_F(ExportVersionTest, AStopBeforeTheRenderEndsCancelled) {
    std::stop_source stop;
    // Requested before the call, so the outcome does not depend on how fast the render is.
    stop.request_stop();
    const Result<ExportedFile> exported = run({}, {}, stop.get_token());
    ASSERT_FALSE(exported.ok());
    EXPECT_EQ(exported.error().code(), ErrorCode::cancelled);
    // A cancelled export leaves no file under the wanted name.
    EXPECT_FALSE(std::filesystem::exists(plan_.destination / "S.jpg"));
}

TEST_F(ExportVersionTest, KeepsCameraAndPlaceOnlyAsThePlanSays) {
    struct Case {
        bool metadata;
        bool location;
        const char* make;
        bool gps;
    };
    // The place depends on both switches: in the last row the location is asked for, but leaving
    // out the metadata drops it as well.
    const std::vector<Case> cases = {
        {true, true, "Palomir", true},
        {true, false, "Palomir", false},
        {false, true, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.metadata << c.location);
        plan_.include_metadata = c.metadata;
        plan_.include_location = c.location;
        const Result<ExportedFile> exported = run();
        ASSERT_TRUE(exported.ok()) << describe_error(exported.error());
        // The three runs share a folder and get different names, so the file is read from the path
        // the export returned and not from a fixed name.
        const Metadata read = metadata_of(exported->path);
        EXPECT_EQ(read.make, c.make);
        EXPECT_EQ(read.has_gps, c.gps);
        // The software text is there in all three cases, even with include_metadata off, so that
        // switch covers the photo's data and not this tag.
        EXPECT_EQ(read.software, "Palomir 0.0.0");
    }
}

// On tmpfs, so that 10 000 names cost no disk.
TEST_F(ExportVersionTest, FailsWhenAllTenThousandNamesAreTaken) {
    const std::filesystem::path shm = "/dev/shm";
    if (!std::filesystem::is_directory(shm)) GTEST_SKIP() << "no /dev/shm";
    // The process id keeps test runs that go on at the same time out of each other's folder.
    const std::filesystem::path taken = shm / ("palomir-export-" + std::to_string(::getpid()));
    // Cleans up in a destructor because a failed ASSERT returns from the test at once. It is set
    // up before the folder is filled, so a failure halfway is covered too.
    struct Remove {
        std::filesystem::path path;
        ~Remove() { palomir::testing::remove_tree(path); }
    } remove{taken};
    std::filesystem::create_directories(taken);
    // Numbers run from 1 up to and including the limit, and the names come from the same function
    // the other tests check. The unnamed stream opens the file and closes it at once, which leaves
    // an empty file.
    for (std::uint32_t number = 1; number <= k_name_candidates; ++number) {
        std::ofstream(candidate_name(taken, "S", "jpg", number));
    }
    plan_.destination = taken;
    std::size_t noted = 0;
    std::size_t handed_back = 0;
    WriteHooks hooks;
    hooks.before_write = [&](const std::filesystem::path&) { ++noted; };
    hooks.not_written = [&](const std::filesystem::path&) { ++handed_back; };
    const Result<ExportedFile> exported = run(hooks);
    ASSERT_FALSE(exported.ok());
    EXPECT_EQ(exported.error().code(), ErrorCode::file_write_failed);
    EXPECT_EQ(exported.error().message(), "no free file name was found");
    // The error names the first candidate, S.jpg, and not the last one that was tried.
    EXPECT_EQ(std::get<std::string>(exported.error().details().at("path")),
              (taken / "S.jpg").string());
    EXPECT_EQ(std::get<std::string>(exported.error().details().at("reason")),
              "10000 names were taken");
    // Equal counts show that no name stays announced after a failed export: each of the 10 000 was
    // tried and handed back.
    EXPECT_EQ(noted, k_name_candidates);
    EXPECT_EQ(handed_back, k_name_candidates);
    std::size_t entries = 0;
    for (const auto& entry : std::filesystem::directory_iterator(taken)) {
        (void)entry;
        ++entries;
    }
    // The count is the same as before the export, so no extra file, such as a half-written one,
    // was left in the folder.
    EXPECT_EQ(entries, k_name_candidates);
}

}  // namespace
}  // namespace palomir::exporting
