// The export model over the real backend library: two JPEGs of a temporary
// catalog exported into a temporary folder, exported again beside the first
// files, and a preview; presets saved, listed, applied and exported with.

#include <google/protobuf/util/message_differencer.h>
#include <gtest/gtest.h>

#include <QColorSpace>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <optional>
#include <string>

#include "event_loop.hpp"
#include "palomir/client/memory_preference_store.hpp"
#include "palomir/client/service_clients.hpp"
#include "palomir/exporting/export_model.hpp"
#include "qt_printers.hpp"
#include "real_backend.hpp"

namespace palomir::exporting {
namespace {

namespace v1 = palomir::v1;
using client::Result;
using client::Task;
using google::protobuf::util::MessageDifferencer;
using palomir::testing::runUntil;

// An upper bound for real work on slow machines. The waits end as soon as their condition holds,
// so a passing run does not take this long.
constexpr std::chrono::minutes kGenerous(3);

// Host and folder are taken by value so that they live in the coroutine's frame across the wait.
// `answer` points into the caller, which has to keep it until the coroutine is done.
Task<> startImport(std::shared_ptr<client::PalomirHost> host, std::string folder,
                   std::optional<Result<v1::StartImportResponse>>* answer) {
    v1::StartImportRequest request;
    request.set_folder(std::move(folder));
    request.set_actor(v1::ACTOR_USER);
    // The temporary client lives until the whole expression ends, which includes the co_await, so
    // it need not be a named variable.
    Result<v1::StartImportResponse> result =
        co_await client::CatalogServiceClient(host).startImport(request);
    answer->emplace(std::move(result));
}

Task<> queryVersions(std::shared_ptr<client::PalomirHost> host,
                     std::optional<Result<v1::QueryVersionsResponse>>* answer) {
    v1::QueryVersionsRequest request;
    // Well above the two photos expected, so a surplus version would show up as a wrong count
    // instead of being cut off.
    request.set_limit(10);
    Result<v1::QueryVersionsResponse> result =
        co_await client::CatalogServiceClient(host).queryVersions(request);
    answer->emplace(std::move(result));
}

Task<> startExport(ExportModel* model, v1::AssetSelector selector, std::int64_t count,
                   std::optional<QPointer<ExportRun>>* run) {
    Result<QPointer<ExportRun>> started = co_await model->start(selector, count);
    // An error becomes a null run. The outer optional still tells "not answered yet" from "failed
    // to start".
    run->emplace(started.ok() ? started.value() : QPointer<ExportRun>());
}

// Starts an export of `count` photos and waits for its end, which should be
// a success; `*run` is the run.
void exportToEnd(client::TaskScope& scope, ExportModel& model, const v1::AssetSelector& selector,
                 std::int64_t count, QPointer<ExportRun>* run) {
    // The run is handed out through a pointer because gtest's ASSERT macros need a function that
    // returns void. They leave just this function, so callers wrap it in ASSERT_NO_FATAL_FAILURE.
    std::optional<QPointer<ExportRun>> started;
    scope.start(startExport(&model, selector, count, &started));
    ASSERT_TRUE(runUntil([&] { return started.has_value(); }, kGenerous));
    ASSERT_FALSE(started->isNull()) << (model.failure() ? model.failure()->message : "");
    // Refers to the caller's QPointer, which turns null if the run is destroyed. The wait below
    // therefore checks it before reading the state.
    QPointer<ExportRun>& ended = *run;
    ended = *started;
    ASSERT_TRUE(
        runUntil([&] { return ended && ended->state() == ExportRun::Phase::ended; }, kGenerous));
    // Does not end the test, so the caller can go on to check the files and show more of what went
    // wrong.
    EXPECT_TRUE(ended->succeeded()) << ended->job()->DebugString();
}

Task<> preview(ExportModel* model, QString version,
               std::optional<Result<std::optional<ExportPreview>>>* answer) {
    // 256 is below the photos' 320 pixel width, so the preview has to be scaled down.
    Result<std::optional<ExportPreview>> result = co_await model->preview(std::move(version), 256);
    answer->emplace(std::move(result));
}

bool writeJpeg(const QString& path, QColor colour) {
    QImage picture(320, 240, QImage::Format_RGB32);
    picture.fill(colour);
    return picture.save(path, "JPEG", 92);
}

// Two JPEGs imported into the backend's catalog: their version ids, or fewer
// when the import did not finish.
std::vector<std::string> importTwoJpegs(palomir::testing::RealBackend& real,
                                        client::TaskScope& scope) {
    // Failures return an empty list, since ASSERT cannot be used in a function that returns a
    // value. The caller's check for two ids reports them.
    const QDir photos(QString::fromStdString(real.photos().string()));
    if (!writeJpeg(photos.filePath(QStringLiteral("alpha.jpg")), QColor(200, 60, 40)) ||
        !writeJpeg(photos.filePath(QStringLiteral("beta.jpg")), QColor(40, 90, 200))) {
        return {};
    }
    std::optional<Result<v1::StartImportResponse>> imported;
    scope.start(startImport(real.host(), real.photos().string(), &imported));
    // An ok answer says that the import was started, not that its photos are in the catalog.
    if (!runUntil([&] { return imported.has_value(); }) || !imported->ok()) return {};
    // The import is a job of its own: query until both photos are in.
    std::vector<std::string> ids;
    QDeadlineTimer deadline(kGenerous);
    while (ids.size() != 2 && !deadline.hasExpired()) {
        std::optional<Result<v1::QueryVersionsResponse>> queried;
        scope.start(queryVersions(real.host(), &queried));
        if (!runUntil([&] { return queried.has_value(); }) || !queried->ok()) return {};
        // Each query gives the versions from the start again. Without clearing, one id from the
        // first query and two from the next would make three, and the loop would miss its goal.
        ids.clear();
        for (const v1::VersionSummary& version : queried->value().versions()) {
            ids.push_back(version.version_id());
        }
        // The condition is never true, so this runs the event loop for 50 ms as a pause between
        // queries. A plain sleep would stop the loop as well.
        if (ids.size() != 2) runUntil([] { return false; }, std::chrono::milliseconds(50));
    }
    return ids;
}

TEST(ExportModelRealTest, TwoJpegsAreExportedThenExportedAgainBesideThemAndPreviewed) {
    // Declared first and so destroyed last: the scope's tasks and the model below both use its
    // host.
    palomir::testing::RealBackend real(
        QUrl::fromLocalFile(QStringLiteral(PALOMIR_TEST_KERNEL_LIBRARY)));
    ASSERT_TRUE(real.start());
    const QDir photos(QString::fromStdString(real.photos().string()));
    ASSERT_TRUE(writeJpeg(photos.filePath(QStringLiteral("alpha.jpg")), QColor(200, 60, 40)));
    ASSERT_TRUE(writeJpeg(photos.filePath(QStringLiteral("beta.jpg")), QColor(40, 90, 200)));

    client::TaskScope scope;
    std::optional<Result<v1::StartImportResponse>> imported;
    scope.start(startImport(real.host(), real.photos().string(), &imported));
    ASSERT_TRUE(runUntil([&] { return imported.has_value(); }));
    ASSERT_TRUE(imported->ok()) << imported->error().message;
    // The import is a job of its own: query until both photos are in.
    std::vector<std::string> ids;
    QDeadlineTimer deadline(kGenerous);
    // Polls like importTwoJpegs does, but with assertions that name the backend's error, which are
    // possible in a test body.
    while (ids.size() != 2 && !deadline.hasExpired()) {
        std::optional<Result<v1::QueryVersionsResponse>> queried;
        scope.start(queryVersions(real.host(), &queried));
        ASSERT_TRUE(runUntil([&] { return queried.has_value(); }));
        ASSERT_TRUE(queried->ok()) << queried->error().message;
        ids.clear();
        for (const v1::VersionSummary& version : queried->value().versions()) {
            ids.push_back(version.version_id());
        }
        if (ids.size() != 2) runUntil([] { return false; }, std::chrono::milliseconds(50));
    }
    ASSERT_EQ(ids.size(), 2u);
    v1::AssetSelector selector;
    for (const std::string& id : ids) selector.mutable_versions()->add_version_ids(id);

    QTemporaryDir exports;
    ASSERT_TRUE(exports.isValid());
    // The temporary folder exists but "made/here" inside it does not, so the export also has to
    // get along with a destination that is not there yet.
    const QString destination = exports.filePath(QStringLiteral("made/here"));
    client::MemoryPreferenceStore preferences;
    client::VirtualClock clock;
    client::AppDirectories folders;
    folders.exports = QUrl::fromLocalFile(destination);
    // Checked because the next line dereferences it to give the model its event hub.
    ASSERT_NE(real.backend().events(), nullptr);
    ExportModel model(real.host(), *real.backend().events(), preferences, clock, folders);
    // The preference store is empty, so the destination can only come from the folders passed in.
    ASSERT_EQ(model.settings().destination(), destination.toStdString());

    // The defaults export JPEG files with HDR, which the backend writes.
    EXPECT_TRUE(model.settings().hdr());
    EXPECT_TRUE(model.hdrApplies());

    std::vector<QStringList> written;
    // Both rounds use the same selector and destination, so the second finds the first one's files
    // in its way.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        QPointer<ExportRun> run;
        ASSERT_NO_FATAL_FAILURE(exportToEnd(scope, model, selector, 2, &run));
        EXPECT_EQ(run->destination(), destination);
        ASSERT_EQ(run->written().size(), 2);
        for (const QString& path : run->written()) {
            EXPECT_EQ(QFileInfo(path).absolutePath(), destination);
            // Decodes the file, so an empty or damaged one fails although its path was reported as
            // written.
            EXPECT_FALSE(QImage(path).isNull()) << path.toStdString();
        }
        for (const std::string& id : ids) {
            EXPECT_EQ(ExportMark(QString::fromStdString(id), run.data()).kind,
                      ExportMark::Kind::done);
        }
        // The paths are copied out before the run is unwatched, and the run is not read after
        // that.
        written.push_back(run->written());
        model.unwatch(run);
    }
    // Unique names: the second export wrote beside the first.
    for (int i = 0; i < 2; ++i) {
        // Compares the same position in both lists: "alpha.jpg" of the first round goes with
        // "alpha-2.jpg" of the second. This relies on both runs reporting their files in the same
        // order.
        const QString first = QFileInfo(written[0][i]).completeBaseName();
        EXPECT_EQ(QFileInfo(written[1][i]).completeBaseName(), first + QStringLiteral("-2"));
    }
    // Sorted only now, since sorting one of the lists earlier could break the pairing by position
    // above.
    written[0].sort();
    EXPECT_EQ(QFileInfo(written[0][0]).fileName(), QStringLiteral("alpha.jpg"));
    EXPECT_EQ(QFileInfo(written[0][1]).fileName(), QStringLiteral("beta.jpg"));

    std::optional<Result<std::optional<ExportPreview>>> previewed;
    scope.start(preview(&model, QString::fromStdString(ids.front()), &previewed));
    ASSERT_TRUE(runUntil([&] { return previewed.has_value(); }, kGenerous));
    ASSERT_TRUE(previewed->ok()) << previewed->error().message;
    ASSERT_TRUE(previewed->value().has_value());
    const ExportPreview& shown = *previewed->value();
    // The photos are 320 by 240, so fitting the long edge to 256 gives 256 by 192.
    EXPECT_EQ(std::max(shown.picture.width(), shown.picture.height()), 256);
    EXPECT_EQ(shown.picture.colorSpace(), QColorSpace(QColorSpace::SRgb));
    // Checks that a headroom was recorded, without saying which, as that is up to the backend.
    EXPECT_EQ(model.headrooms().count(QString::fromStdString(ids.front())), 1u);
}

// What the export page sets before it saves a preset: a format, a colour
// space, the range, and the defaults for the rest.
TEST(ExportModelRealTest, PresetsAreSavedListedAppliedAndExportedWith) {
    palomir::testing::RealBackend real(
        QUrl::fromLocalFile(QStringLiteral(PALOMIR_TEST_KERNEL_LIBRARY)));
    ASSERT_TRUE(real.start());
    client::TaskScope scope;
    const std::vector<std::string> ids = importTwoJpegs(real, scope);
    ASSERT_EQ(ids.size(), 2u);

    QTemporaryDir exports;
    ASSERT_TRUE(exports.isValid());
    client::MemoryPreferenceStore preferences;
    client::VirtualClock clock;
    client::AppDirectories folders;
    folders.exports = QUrl::fromLocalFile(exports.filePath(QStringLiteral("presets")));
    // The model takes the hub by reference, so a missing one has to end the test here.
    ASSERT_NE(real.backend().events(), nullptr);
    ExportModel model(real.host(), *real.backend().events(), preferences, clock, folders);

    struct Case {
        const char* name;
        v1::ExportFormat format;
        std::uint32_t bits;
        v1::ExportColorSpace space;
        bool hdr;
        bool frame;
        bool watermark;
    };
    // HDR is saved for JPEG and HEIF when switched on, and as off for TIFF and PNG. So "Phone"
    // keeps it, "Print" and "Proof" lose it in the saved preset, and "Web" never had it.
    const Case cases[] = {
        {"Web", v1::EXPORT_FORMAT_JPEG, 8, v1::EXPORT_COLOR_SPACE_SRGB, false, false, false},
        // HDR stays switched on while TIFF is chosen, as the page leaves it.
        {"Print", v1::EXPORT_FORMAT_TIFF, 16, v1::EXPORT_COLOR_SPACE_ADOBE_RGB, true, true, true},
        {"Phone", v1::EXPORT_FORMAT_HEIF, 8, v1::EXPORT_COLOR_SPACE_DISPLAY_P3, true, false, true},
        {"Proof", v1::EXPORT_FORMAT_PNG, 8, v1::EXPORT_COLOR_SPACE_SRGB, true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts from what the case before left in the model, so each field that varies has to be
        // set or cleared.
        v1::ExportSettings settings = model.settings();
        settings.set_format(c.format);
        settings.set_bits_per_channel(c.bits);
        settings.set_color_space(c.space);
        settings.set_hdr(c.hdr);
        if (c.frame) {
            settings.mutable_frame()->set_shape(v1::FRAME_SHAPE_BORDER);
            settings.mutable_frame()->set_tone(v1::FRAME_TONE_WHITE);
        } else {
            // Without this, "Phone" would inherit the frame that "Print" set.
            settings.clear_frame();
        }
        if (c.watermark) {
            *settings.mutable_watermark() = ExportModel::textWatermark(QStringLiteral("© Palomir"));
        } else {
            // Needed for "Proof", which follows "Phone" and its watermark.
            settings.clear_watermark();
        }
        model.setSettings(settings);
        // Taken before the save, so the wait can tell the fresh listing by its one extra preset.
        // The wait also ends on a failure, which the next assertion then reports without using up
        // the whole time.
        const std::size_t before = model.presets().size();
        model.savePreset(QString::fromUtf8(c.name));
        ASSERT_TRUE(runUntil(
            [&] { return model.presets().size() == before + 1 || model.failure(); }, kGenerous));
        ASSERT_FALSE(model.failure()) << model.failure()->message;
        // Looked up by name, so the test does not depend on the order the backend lists presets
        // in.
        const auto saved_at =
            std::find_if(model.presets().begin(), model.presets().end(),
                         [&](const v1::ExportPreset& preset) { return preset.name() == c.name; });
        ASSERT_NE(saved_at, model.presets().end());
        // Refers into the model's own list, so it must not be used after the next listing replaces
        // that list.
        const v1::ExportPreset& saved = *saved_at;
        EXPECT_EQ(saved.settings().format(), c.format);
        EXPECT_EQ(saved.settings().color_space(), c.space);
        // The expected value is the page's switch combined with the format: "Print" asks for HDR
        // with TIFF, so true becomes false.
        EXPECT_EQ(saved.settings().hdr(),
                  c.hdr && c.format != v1::EXPORT_FORMAT_TIFF && c.format != v1::EXPORT_FORMAT_PNG);
        EXPECT_EQ(saved.settings().has_watermark(), c.watermark);
        // Saving changes nothing of the page's settings.
        EXPECT_TRUE(MessageDifferencer::Equals(model.settings(), settings));
    }

    // Applying the first preset gives its settings back; an export with them
    // writes what they name.
    model.setSettings(ExportModel::defaultSettings());
    const auto web = std::find_if(model.presets().begin(), model.presets().end(),
                                  [](const v1::ExportPreset& p) { return p.name() == "Web"; });
    ASSERT_NE(web, model.presets().end());
    model.apply(*web);
    EXPECT_EQ(model.settings().format(), v1::EXPORT_FORMAT_JPEG);
    EXPECT_EQ(model.settings().color_space(), v1::EXPORT_COLOR_SPACE_SRGB);
    // The defaults have HDR on, so false here must come from "Web".
    EXPECT_FALSE(model.settings().hdr());
    v1::AssetSelector selector;
    // One photo is enough here, and the count of 1 passed to exportToEnd has to match the
    // selector.
    selector.mutable_versions()->add_version_ids(ids.front());
    QPointer<ExportRun> run;
    ASSERT_NO_FATAL_FAILURE(exportToEnd(scope, model, selector, 1, &run));
    ASSERT_EQ(run->written().size(), 1);
    EXPECT_TRUE(run->written().front().endsWith(QStringLiteral(".jpg")));
    const QImage written(run->written().front());
    EXPECT_FALSE(written.isNull());
    // Read from the file itself: the preset's colour space has reached the written picture and not
    // just the settings.
    EXPECT_EQ(written.colorSpace(), QColorSpace(QColorSpace::SRgb));

    // A save the backend refuses (the name is taken) keeps the page's
    // settings as they were and leaves the list alone.
    v1::ExportSettings set = model.settings();
    // Makes the settings differ from the stored "Web" preset, so a refused save that reverted to
    // it, or changed them in any way, would show.
    set.set_color_space(v1::EXPORT_COLOR_SPACE_DISPLAY_P3);
    model.setSettings(set);
    model.savePreset(QStringLiteral("Web"));
    // The loop above asserted after each save that there was no failure, so the one awaited here
    // belongs to this refused save.
    ASSERT_TRUE(runUntil([&] { return model.failure().has_value(); }, kGenerous));
    EXPECT_TRUE(MessageDifferencer::Equals(model.settings(), set));
    // Still the four presets saved above: the refusal neither added a second "Web" nor removed the
    // first.
    EXPECT_EQ(model.presets().size(), std::size(cases));
}

}  // namespace
}  // namespace palomir::exporting
