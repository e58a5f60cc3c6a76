// The export model over the real backend library: two JPEGs of a temporary
// catalog exported into a temporary folder, exported again beside the first
// files, and a preview.

#include <gtest/gtest.h>

#include <QColorSpace>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>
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
using palomir::testing::runUntil;

constexpr std::chrono::minutes kGenerous(3);

Task<> startImport(std::shared_ptr<client::PalomirHost> host, std::string folder,
                   std::optional<Result<v1::StartImportResponse>>* answer) {
    v1::StartImportRequest request;
    request.set_folder(std::move(folder));
    request.set_actor(v1::ACTOR_USER);
    Result<v1::StartImportResponse> result =
        co_await client::CatalogServiceClient(host).startImport(request);
    answer->emplace(std::move(result));
}

Task<> queryVersions(std::shared_ptr<client::PalomirHost> host,
                     std::optional<Result<v1::QueryVersionsResponse>>* answer) {
    v1::QueryVersionsRequest request;
    request.set_limit(10);
    Result<v1::QueryVersionsResponse> result =
        co_await client::CatalogServiceClient(host).queryVersions(request);
    answer->emplace(std::move(result));
}

Task<> startExport(ExportModel* model, v1::AssetSelector selector, std::int64_t count,
                   std::optional<QPointer<ExportRun>>* run) {
    Result<QPointer<ExportRun>> started = co_await model->start(selector, count);
    run->emplace(started.ok() ? started.value() : QPointer<ExportRun>());
}

Task<> preview(ExportModel* model, QString version,
               std::optional<Result<std::optional<ExportPreview>>>* answer) {
    Result<std::optional<ExportPreview>> result = co_await model->preview(std::move(version), 256);
    answer->emplace(std::move(result));
}

bool writeJpeg(const QString& path, QColor colour) {
    QImage picture(320, 240, QImage::Format_RGB32);
    picture.fill(colour);
    return picture.save(path, "JPEG", 92);
}

TEST(ExportModelRealTest, TwoJpegsAreExportedThenExportedAgainBesideThemAndPreviewed) {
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
    const QString destination = exports.filePath(QStringLiteral("made/here"));
    client::MemoryPreferenceStore preferences;
    client::VirtualClock clock;
    client::AppDirectories folders;
    folders.exports = QUrl::fromLocalFile(destination);
    ASSERT_NE(real.backend().events(), nullptr);
    ExportModel model(real.host(), *real.backend().events(), preferences, clock, folders);
    ASSERT_EQ(model.settings().destination(), destination.toStdString());

    // The defaults export JPEG files with HDR, which the backend writes.
    EXPECT_TRUE(model.settings().hdr());
    EXPECT_TRUE(model.hdrApplies());

    std::vector<QStringList> written;
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        std::optional<QPointer<ExportRun>> started;
        scope.start(startExport(&model, selector, 2, &started));
        ASSERT_TRUE(runUntil([&] { return started.has_value(); }, kGenerous));
        ASSERT_FALSE(started->isNull()) << (model.failure() ? model.failure()->message : "");
        QPointer<ExportRun> run = *started;
        ASSERT_TRUE(
            runUntil([&] { return run && run->state() == ExportRun::Phase::ended; }, kGenerous));
        EXPECT_TRUE(run->succeeded()) << run->job()->DebugString();
        EXPECT_EQ(run->destination(), destination);
        ASSERT_EQ(run->written().size(), 2);
        for (const QString& path : run->written()) {
            EXPECT_EQ(QFileInfo(path).absolutePath(), destination);
            EXPECT_FALSE(QImage(path).isNull()) << path.toStdString();
        }
        for (const std::string& id : ids) {
            EXPECT_EQ(ExportMark(QString::fromStdString(id), run.data()).kind,
                      ExportMark::Kind::done);
        }
        written.push_back(run->written());
        model.unwatch(run);
    }
    // Unique names: the second export wrote beside the first.
    for (int i = 0; i < 2; ++i) {
        const QString first = QFileInfo(written[0][i]).completeBaseName();
        EXPECT_EQ(QFileInfo(written[1][i]).completeBaseName(), first + QStringLiteral("-2"));
    }
    written[0].sort();
    EXPECT_EQ(QFileInfo(written[0][0]).fileName(), QStringLiteral("alpha.jpg"));
    EXPECT_EQ(QFileInfo(written[0][1]).fileName(), QStringLiteral("beta.jpg"));

    std::optional<Result<std::optional<ExportPreview>>> previewed;
    scope.start(preview(&model, QString::fromStdString(ids.front()), &previewed));
    ASSERT_TRUE(runUntil([&] { return previewed.has_value(); }, kGenerous));
    ASSERT_TRUE(previewed->ok()) << previewed->error().message;
    ASSERT_TRUE(previewed->value().has_value());
    const ExportPreview& shown = *previewed->value();
    EXPECT_EQ(std::max(shown.picture.width(), shown.picture.height()), 256);
    EXPECT_EQ(shown.picture.colorSpace(), QColorSpace(QColorSpace::SRgb));
    EXPECT_EQ(model.headrooms().count(QString::fromStdString(ids.front())), 1u);
}

}  // namespace
}  // namespace palomir::exporting
