// The footer over the real backend library: a temporary catalog with the
// build's synthetic Bayer DNG (when the build made it) and small pictures the
// test writes, real exports into a temporary folder. The footer goes from
// idle through waiting and exporting to done with a progress that never
// passes the total; an export stopped half way shows the stopped row, whose
// Reveal names the written files and whose Again counts what was left.

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <chrono>
#include <filesystem>
#include <optional>
#include <regex>

#include "event_loop.hpp"
#include "export_page_scene.hpp"
#include "palomir/client/memory_preference_store.hpp"
#include "palomir/client/service_clients.hpp"
#include "palomir/exporting/export_footer.hpp"
#include "palomir/exporting/export_settings_area.hpp"
#include "real_backend.hpp"

namespace palomir::exporting::testing {
namespace {

using palomir::testing::runUntil;
using Kind = FooterRow::Kind;
constexpr std::chrono::minutes kPatient(3);

// A desktop without a file manager when `fails` is set.
struct RecordedFiles final : design::FileReveal {
    std::vector<std::pair<QString, QStringList>> asked;
    bool fails = false;
    void showItems(const QStringList& paths, Failed failed) override {
        asked.emplace_back(QStringLiteral("items"), paths);
        if (fails && failed) failed();
    }
    void showFolders(const QStringList& paths, Failed failed) override {
        asked.emplace_back(QStringLiteral("folders"), paths);
        if (fails && failed) failed();
    }
};

template <typename Response>
client::Task<> into(client::Call<Response> call, std::optional<client::Result<Response>>* out) {
    out->emplace(co_await std::move(call));
}

template <typename Response>
client::Result<Response> finish(client::Call<Response> call) {
    client::TaskScope scope;
    std::optional<client::Result<Response>> out;
    scope.start(into(std::move(call), &out));
    if (!runUntil([&] { return out.has_value(); }, kPatient)) {
        return client::Result<Response>(client::PalomirError(4, "no answer in time"));
    }
    return std::move(*out);
}

// Every photo of the backend's folder imported, as export photos in catalog order.
std::vector<ExportPhoto> importAll(palomir::testing::RealBackend& real, int expected) {
    v1::StartImportRequest import;
    import.set_folder(real.photos().string());
    import.set_actor(v1::ACTOR_USER);
    EXPECT_TRUE(finish(client::CatalogServiceClient(real.host()).startImport(import)).ok());
    std::vector<v1::VersionSummary> found;
    QDeadlineTimer deadline(kPatient);
    while (int(found.size()) != expected && !deadline.hasExpired()) {
        v1::QueryVersionsRequest query;
        query.set_limit(100);
        const auto queried = finish(client::CatalogServiceClient(real.host()).queryVersions(query));
        if (!queried.ok()) break;
        found.assign(queried.value().versions().begin(), queried.value().versions().end());
        if (int(found.size()) != expected)
            runUntil([] { return false; }, std::chrono::milliseconds(50));
    }
    std::vector<ExportPhoto> photos;
    for (const v1::VersionSummary& v : found) {
        photos.emplace_back(
            QString::fromStdString(v.version_id()), QString::fromStdString(v.name()),
            v.height() ? double(v.width()) / v.height() : 1.5, FileNameSample{}, std::nullopt);
    }
    return photos;
}

v1::AssetSelector selectorOf(const std::vector<ExportPhoto>& photos) {
    v1::AssetSelector selector;
    for (const ExportPhoto& photo : photos)
        selector.mutable_versions()->add_version_ids(photo.id.toStdString());
    return selector;
}

// The rows the footer showed, each time the run or the model changed.
struct Seen {
    std::vector<Kind> kinds;
    QStringList progress;
    // Whether the job had already ended when its start returned (a slow
    // machine, or one under a sanitizer): its footer then never showed it
    // under way.
    bool endedAtStart = false;

    void record(const ExportFooter& footer) {
        if (kinds.empty() || kinds.back() != footer.row().kind) kinds.push_back(footer.row().kind);
        if (footer.row().kind == Kind::exporting) progress << footer.texts().front();
    }
};

class FooterReal : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(real.start());
        ASSERT_TRUE(exports.isValid());
        folders.exports = QUrl::fromLocalFile(exports.filePath(QStringLiteral("out")));
        model = std::make_unique<ExportModel>(real.host(), *real.backend().events(), preferences,
                                              clock, folders);
        style::ViewContext::install(&root)->setGroundAndBackdrop(style::Ground::day,
                                                                 style::Backdrop::matching);
        root.resize(1280, 800);
        root.show();
    }

    ExportPage* openPage(const std::vector<ExportPhoto>& photos) {
        auto* page = new ExportPage(
            *model, nullptr, photos, std::int64_t(photos.size()), selectorOf(photos), 88,
            [](QString, std::int64_t) -> client::Task<std::optional<QImage>> {
                co_return std::nullopt;
            },
            [] {}, clock, ticker, &root);
        page->setGeometry(root.rect());
        page->show();
        for (int frame = 0; frame < 120; ++frame) {
            clock.advance(std::chrono::milliseconds(16));
            palomir::testing::runPending();
        }
        footer(page).setReveal(files);
        return page;
    }

    static ExportFooter& footer(ExportPage* page) {
        return *qobject_cast<ExportSettingsArea*>(page->settingsArea())->footer();
    }

    // Starts from the footer's Start and records every row until `done`.
    QPointer<ExportRun> startAndFollow(ExportPage* page, Seen& seen) {
        ExportFooter& row = footer(page);
        seen.record(row);
        row.button(QStringLiteral("start"))->click();
        EXPECT_TRUE(runUntil([&] { return !page->isStarting(); }, kPatient));
        QPointer<ExportRun> run = page->run();
        if (!run) return run;
        seen.endedAtStart = run->state() == ExportRun::Phase::ended;
        seen.record(row);
        // Queued: read once the whole update is applied, as the next paint sees it.
        QObject::connect(
            run.data(), &ExportRun::jobChanged, &root, [&seen, &row] { seen.record(row); },
            Qt::QueuedConnection);
        QObject::connect(
            run.data(), &ExportRun::outcomesChanged, &root, [&seen, &row] { seen.record(row); },
            Qt::QueuedConnection);
        return run;
    }

    palomir::testing::RealBackend real{
        QUrl::fromLocalFile(QStringLiteral(PALOMIR_TEST_KERNEL_LIBRARY))};
    QTemporaryDir exports;
    client::MemoryPreferenceStore preferences;
    client::VirtualClock clock;
    style::FrameTicker ticker{clock};
    client::AppDirectories folders;
    std::unique_ptr<ExportModel> model;
    QWidget root;
    std::shared_ptr<RecordedFiles> files = std::make_shared<RecordedFiles>();
};

TEST_F(FooterReal, AnExportGoesFromIdleToDoneAndAStoppedOneOffersItsFilesAndTheRest) {
    const QDir folder(QString::fromStdString(real.photos().string()));
    int expected = 0;
    const std::filesystem::path bayer = std::filesystem::path(PALOMIR_TEST_MADE_FIXTURES_DIR) /
                                        "raw" / "synthetic_bayer_rggb_1200.dng";
    if (std::filesystem::exists(bayer)) {
        std::filesystem::copy_file(bayer, real.photos() / "a-bayer.dng");
        ++expected;
    }
    for (int i = 0; i < 2 + (expected == 0 ? 1 : 0); ++i) {
        const QString name = QStringLiteral("b-small-%1.jpg").arg(i);
        ASSERT_TRUE(photoPicture(name, QSize(320, 240)).save(folder.filePath(name), "JPEG", 90));
        ++expected;
    }
    // Larger pictures, so that a stop lands while the export is under way.
    for (int i = 0; i < 24; ++i) {
        const QString name = QStringLiteral("c-large-%1.jpg").arg(i, 2, 10, QLatin1Char('0'));
        QImage picture = photoPicture(name, QSize(2400, 1600));
        QPainter(&picture).fillRect(QRect(i * 40, 0, 40, 40), QColor(i * 10, 200, 90));
        ASSERT_TRUE(picture.save(folder.filePath(name), "JPEG", 92));
    }
    std::vector<ExportPhoto> all = importAll(real, expected + 24);
    ASSERT_EQ(int(all.size()), expected + 24);
    std::sort(all.begin(), all.end(),
              [](const ExportPhoto& a, const ExportPhoto& b) { return a.name < b.name; });
    const std::vector<ExportPhoto> three(all.begin(), all.begin() + 3);

    // Three photos, exported to the end.
    ExportPage* page = openPage(three);
    EXPECT_EQ(footer(page).row().kind, Kind::idle);
    Seen seen;
    QPointer<ExportRun> run = startAndFollow(page, seen);
    ASSERT_TRUE(run) << (model->failure() ? model->failure()->message : "");
    ASSERT_TRUE(
        runUntil([&] { return !run || run->state() == ExportRun::Phase::ended; }, kPatient));
    ASSERT_TRUE(run);
    ASSERT_TRUE(run->succeeded()) << run->job()->DebugString();
    EXPECT_EQ(footer(page).row().kind, Kind::done);
    EXPECT_EQ(footer(page).texts().front(),
              exportLine("export.done %lld", {std::int64_t(3)}).resolved());
    palomir::testing::runPending();
    // In order and never back: idle, waiting and exporting (unless the job
    // already ran when the start returned), done.
    ASSERT_GE(seen.kinds.size(), seen.endedAtStart ? 2u : 3u);
    EXPECT_EQ(seen.kinds.front(), Kind::idle);
    EXPECT_EQ(seen.kinds.back(), Kind::done);
    if (!seen.endedAtStart) {
        EXPECT_NE(std::find(seen.kinds.begin(), seen.kinds.end(), Kind::exporting),
                  seen.kinds.end());
    }
    EXPECT_TRUE(std::is_sorted(seen.kinds.begin(), seen.kinds.end())) << seen.kinds.size();
    const std::regex shown("Exporting ([0-9]+) of ([0-9]+)");
    for (const QString& text : seen.progress) {
        std::smatch parts;
        const std::string plain = text.toStdString();
        ASSERT_TRUE(std::regex_match(plain, parts, shown)) << plain;
        EXPECT_LE(std::stoi(parts[1]), std::stoi(parts[2])) << plain;
        EXPECT_EQ(std::stoi(parts[2]), 3) << plain;
    }
    delete page;

    // All of them, stopped once the first file is written.
    page = openPage(all);
    Seen again;
    run = startAndFollow(page, again);
    ASSERT_TRUE(run);
    ASSERT_TRUE(runUntil([&] { return !run || !run->written().isEmpty(); }, kPatient));
    ASSERT_TRUE(run);
    footer(page).button(QStringLiteral("stop"))->click();
    ASSERT_TRUE(
        runUntil([&] { return !run || run->state() == ExportRun::Phase::ended; }, kPatient));
    ASSERT_TRUE(run);
    ASSERT_TRUE(run->wasCancelled()) << run->job()->DebugString();
    ExportFooter& stopped = footer(page);
    EXPECT_EQ(stopped.row().kind, Kind::stopped);
    // Again takes Stop's place, and a second press of Stop made as the run
    // ends must not start it again: the buttons wait before they take clicks.
    QPushButton* againButton = stopped.button(QStringLiteral("again"));
    ASSERT_NE(againButton, nullptr);
    EXPECT_FALSE(againButton->isEnabled());
    const std::size_t runsBefore = model->runs().size();
    QTest::mouseClick(againButton, Qt::LeftButton);
    palomir::testing::runPending();
    EXPECT_EQ(model->runs().size(), runsBefore);
    EXPECT_EQ(&footer(page), &stopped);
    clock.advance(ExportFooter::kStopGuard);
    palomir::testing::runPending();
    EXPECT_TRUE(againButton->isEnabled());
    EXPECT_TRUE(stopped.button(QStringLiteral("reveal"))->isEnabled());
    EXPECT_EQ(stopped.texts().front(), exportLine("export.stopped %lld %lld",
                                                  {run->finishedCount(), std::int64_t(all.size())})
                                           .resolved());
    EXPECT_LT(run->finishedCount(), std::int64_t(all.size()));
    // Again: the failed and cancelled photos once every photo has an outcome, else the whole run.
    const std::int64_t left = std::int64_t(run->outcomes().size()) == run->total()
                                  ? run->total() - run->finishedCount()
                                  : run->count();
    EXPECT_EQ(stopped.button(QStringLiteral("again"))->text(),
              exportLine("export.again %lld", {left}).resolved());
    ASSERT_NE(stopped.button(QStringLiteral("reveal")), nullptr);
    stopped.button(QStringLiteral("reveal"))->click();
    ASSERT_EQ(files->asked.size(), 1u);
    EXPECT_EQ(files->asked[0].first, QStringLiteral("items"));
    EXPECT_EQ(files->asked[0].second, run->written());
    for (const QString& path : run->written())
        EXPECT_TRUE(QFileInfo::exists(path)) << path.toStdString();
    const QString noFileManager = exportLine("export.revealFailed").resolved();
    EXPECT_FALSE(stopped.texts().contains(noFileManager));
    // Without a file manager the footer says so, until a later try shows them.
    files->fails = true;
    stopped.button(QStringLiteral("reveal"))->click();
    palomir::testing::runPending();
    EXPECT_TRUE(stopped.texts().contains(noFileManager)) << stopped.texts().join('|').toStdString();
    ASSERT_NE(stopped.button(QStringLiteral("reveal")), nullptr);
    saveGrab(grabOf(page).copy(page->settingsArea()->geometry()),
             QStringLiteral("export-footer-real-reveal-failed"));
    files->fails = false;
    stopped.button(QStringLiteral("reveal"))->click();
    palomir::testing::runPending();
    EXPECT_FALSE(stopped.texts().contains(noFileManager));
    EXPECT_EQ(files->asked.size(), 3u);
    saveGrab(grabOf(page).copy(page->settingsArea()->geometry()),
             QStringLiteral("export-footer-real-stopped"));
    delete page;
}

}  // namespace
}  // namespace palomir::exporting::testing
