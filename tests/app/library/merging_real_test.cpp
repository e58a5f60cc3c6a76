// The merge flow over the real library: three bracketed RAW frames of one
// scene, a second apart at 1/100, 1/25 and 1/400 s, written by the backend's
// DNG writer and imported by the model, are found as one group of brackets,
// previewed and merged; the run ends with the merged photo, whose recorded
// merge lists the three frames.

#include <gtest/gtest.h>

#include <QDir>
#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "event_loop.hpp"
#include "palomir/client/memory_preference_store.hpp"
#include "palomir/client/service_clients.hpp"
#include "palomir/client/task.hpp"
#include "palomir/io/dng_writer.hpp"
#include "palomir/library/library_model.hpp"
#include "palomir/library/merge_run.hpp"
#include "palomir/library/merging.hpp"
#include "real_library.hpp"

namespace palomir::library {
namespace {

using palomir::testing::runUntil;
using namespace std::chrono_literals;

// A half-precision pattern of a value in [0, 1] (the writer's sample).
std::uint16_t half(float value) {
    // Written as a negated comparison so that NaN, for which every comparison is false, becomes 0
    // along with zero and negative values.
    if (!(value > 0)) return 0;
    std::uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    // Moves the exponent from the float bias of 127 to the half bias of 15. For 0.5 the stored
    // exponent is 126, which gives 14, and the empty mantissa makes the result 14 << 10 = 0x3800.
    const int exponent = int((bits >> 23) & 0xFF) - 127 + 15;
    // Values below 2^-14 would need a subnormal half; they are flushed to zero instead.
    if (exponent <= 0) return 0;
    // Exponent 31 is reserved for infinity and NaN, so larger input is held at 0x7BFF, the largest
    // finite half, 65504.
    if (exponent >= 31) return 0x7BFF;
    // Keeps the top 10 of the 23 mantissa bits. The rest is cut off, not rounded, so a sample can
    // be slightly low.
    return std::uint16_t((exponent << 10) | ((bits & 0x7FFFFF) >> 13));
}

// One frame of the scene: texture at several scales, so that the frames can
// be related, with the light the exposure time let in.
bool writeFrame(const std::filesystem::path& path, std::int64_t second, double exposureTime) {
    io::DngDescription description;
    description.width = 160;
    description.height = 120;
    description.camera = {"Palomir", "Bracket Test", "", ""};
    description.capture.capture_time = second;
    description.capture.capture_clock = second;
    description.capture.exposure_time = exposureTime;
    description.capture.aperture = 8.0;
    description.capture.focal_length = 35.0;
    description.iso = 100;
    // Light relative to the 1/100 s frame: 1 for 1/100, 4 for 1/25 and 0.25 for 1/400, so the
    // frames lie two stops either side of the first.
    const float light = static_cast<float>(exposureTime * 100.0);
    // The writer asks for rows in bands. The lambda borrows the description and the light by
    // reference, so both must stay alive and unchanged until write_dng returns.
    const io::DngRowSource rows = [&](std::uint32_t first, std::uint32_t count,
                                      std::span<std::uint16_t> samples) {
        for (std::uint32_t row = 0; row < count; ++row) {
            // The height comes from the row's place in the whole image, not in the band, so the
            // texture runs on without a seam whatever band size is asked for.
            const float y = static_cast<float>(first + row);
            for (std::uint32_t x = 0; x < description.width; ++x) {
                const float fx = static_cast<float>(x);
                // The waves add at most 0.3 to either side of 0.5, so the texture stays within 0.2
                // to 0.8 and no part of the scene is black.
                const float texture = 0.5F + 0.2F * std::sin(0.21F * fx) * std::cos(0.17F * y) +
                                      0.1F * std::sin(0.05F * (fx + 2 * y));
                // The brightest frame reaches 0.2 * 4 * 0.8 = 0.64, so the cap at 1 is not met
                // with these exposure times and no frame loses texture to clipping. Longer times
                // could change that.
                const float value = std::min(1.0F, 0.2F * light * texture);
                // The samples hold just this band, three per pixel, so the index uses the row
                // within the band and not the image row.
                std::uint16_t* pixel = &samples[(row * description.width + x) * 3];
                pixel[0] = half(0.9F * value);
                pixel[1] = half(value);
                pixel[2] = half(0.8F * value);
            }
        }
        return Status();
    };
    const Status written = io::write_dng(path, description, rows, ExistingFile::replace);
    // The result is both expected here and returned: ASSERT macros need a void function, so the
    // caller does the asserting that stops the test.
    EXPECT_TRUE(written.ok());
    return written.ok();
}

class MergingRealTest : public real_library::RealLibraryTest {
  protected:
    MergingRealTest() : RealLibraryTest(5min) {}

    // Looks through the loaded photos and returns the version id of the first with this file name.
    // A photo that is not loaded gives an empty string, which the caller must check.
    static QString idOf(const LibraryModel& model, const std::string& fileName) {
        for (const auto& photo : model.pages().photos()) {
            if (photo.file_name() == fileName) return QString::fromStdString(photo.version_id());
        }
        return {};
    }
};

TEST_F(MergingRealTest, ThreeBracketsAreFoundPreviewedAndMergedIntoOnePhoto) {
    ASSERT_TRUE(real_.start());
    const std::filesystem::path folder = real_.photos() / "Brackets";
    std::filesystem::create_directories(folder);
    // 2024-05-01 12:00:00 UTC, then a second apart.
    const std::int64_t shot = 1714564800;
    const std::array<double, 3> times{1.0 / 100.0, 1.0 / 25.0, 1.0 / 400.0};
    // Capture times rise with the file number, so IMG_1, IMG_2, IMG_3 is also the capture order
    // that the group is compared with later.
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(
            writeFrame(folder / ("IMG_" + std::to_string(i + 1) + ".dng"), shot + i, times[i]));

    auto model = std::make_unique<LibraryModel>(
        real_.host(), *real_.backend().events(), preferences_,
        QUrl::fromLocalFile(QString::fromStdString((real_.photos() / "Copies").string())), clock_);
    // The first load must be over before the import, so that the later wait for three photos sees
    // the imported ones arrive.
    ASSERT_TRUE(runUntil([&] { return !model->pages().isLoading(); }, 2min));
    const std::optional<std::optional<QString>> started = await(model->imports().startImport(
        QUrl::fromLocalFile(QString::fromStdString(folder.string())), {}));
    // Both layers of the optional are checked, outer first, before the double dereference below.
    ASSERT_TRUE(started && *started);
    const std::optional<std::optional<palomir::v1::Job>> imported =
        await(model->jobOutcomes().outcome(**started));
    ASSERT_TRUE(imported && *imported);
    ASSERT_EQ((*imported)->state(), palomir::v1::JOB_STATE_SUCCEEDED);
    // The job's success does not by itself mean that the model shows the photos, so the list is
    // waited for separately.
    ASSERT_TRUE(runUntil([&] { return model->pages().photos().size() == 3; }, 2min));
    const QStringList frames = {idOf(*model, "IMG_1.dng"), idOf(*model, "IMG_2.dng"),
                                idOf(*model, "IMG_3.dng")};
    for (const QString& frame : frames) ASSERT_FALSE(frame.isEmpty());

    // The merge command over all photos: the backend finds the brackets.
    model->selection().setSelection(PhotoSelection(PhotoSelection::Mode::all({}), std::nullopt));
    model->merges().beginMerging(std::nullopt, std::nullopt);
    // Holding a shared pointer keeps the merging alive after the library lets go of it, since its
    // failure is still read once the start has returned.
    const std::shared_ptr<Merging> merging = model->merges().merging();
    ASSERT_NE(merging, nullptr);
    // Waits for any end of the search, not just for success, so a failed search stops the wait at
    // once and the next line prints its message.
    ASSERT_TRUE(
        runUntil([&] { return merging->phase().kind != Merging::Phase::Kind::finding; }, 2min));
    ASSERT_EQ(merging->phase(), Merging::Phase::ready()) << merging->phase().error.message;
    ASSERT_EQ(merging->groups().size(), 1u);
    const Merging::Group& group = merging->groups()[0];
    EXPECT_EQ(group.reason, palomir::v1::MERGE_REASON_BRACKETS);
    EXPECT_EQ(group.versionIDs, frames);
    EXPECT_EQ(group.kind, palomir::v1::MERGE_KIND_EXPOSURE);

    // Its preview, never larger than the frames.
    ASSERT_TRUE(runUntil(
        [&] {
            // A preview without an entry yet and one still being made both keep the wait going;
            // made and failed both end it.
            const auto preview = merging->previews().find(0);
            return preview != merging->previews().end() &&
                   preview->second.kind != Merging::Preview::Kind::making;
        },
        5min));
    const Merging::Preview& preview = merging->previews().at(0);
    ASSERT_EQ(preview.kind, Merging::Preview::Kind::made) << preview.error.message;
    const QSize size = preview.picture->image.image.size();
    // 160 is the long edge of the written 160 x 120 frames, so the preview was not scaled up.
    EXPECT_EQ(std::max(size.width(), size.height()), 160);
    EXPECT_TRUE(preview.picture->image.isRender);

    // True means that the groups were started, not that the merge is done; the run is followed
    // separately below.
    const std::optional<bool> all = await(model->merges().startMerging());
    ASSERT_TRUE(all.has_value());
    ASSERT_TRUE(*all) << (merging->failure() ? merging->failure()->message : "");
    EXPECT_EQ(model->merges().merging(), nullptr);
    ASSERT_EQ(model->merges().mergeRuns().runs().size(), 1u);
    const std::shared_ptr<MergeRun> run = model->merges().mergeRuns().runs()[0];
    EXPECT_EQ(run->frames(), 3);
    // Waits for the end, whatever the outcome, and then tells failure, full merge and partial
    // merge apart.
    ASSERT_TRUE(runUntil([&] { return run->phase() == MergeRun::Phase::ended; }, 5min));
    ASSERT_FALSE(run->failure().has_value()) << run->failure()->message;
    // Asserted rather than expected, because the steps below dereference the output of a merged
    // run.
    ASSERT_TRUE(run->isMerged());
    EXPECT_FALSE(run->isPartial());
    EXPECT_EQ(model->merges().mergeRuns().shown().size(), 1u);

    // The merged photo joins the library, and its merge names the frames.
    const QString output = *run->output();
    // Three frames and the merged photo make four: the merge adds a photo and leaves its sources
    // in the library.
    EXPECT_TRUE(runUntil([&] { return model->pages().photos().size() == 4; }, 2min));
    palomir::v1::GetMergeRequest get;
    get.set_version_id(output.toStdString());
    const client::MergeServiceClient merges(real_.host());
    const client::Result<palomir::v1::GetMergeResponse> recorded = finish(merges.getMerge(get));
    ASSERT_TRUE(recorded.ok()) << recorded.error().message;
    QStringList merged;
    for (const auto& frame : recorded->frames())
        merged.append(QString::fromStdString(frame.version_id()));
    // The comparison is ordered, so the recorded merge must name the frames in the order in which
    // they were sent.
    EXPECT_EQ(merged, frames);
    EXPECT_EQ(recorded->settings().kind(), palomir::v1::MERGE_KIND_EXPOSURE);
}

}  // namespace
}  // namespace palomir::library
