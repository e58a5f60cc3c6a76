// The library model's imports and opening over the real library: a folder
// and single files of another are imported; a file opened twice gives the
// same photo the second time, which the import skipped as one the catalog
// holds; an arrival copied into the copies folder is imported and kept,
// while a copy of a photo the catalog already holds is deleted with the
// folder it leaves empty.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "event_loop.hpp"
#include "palomir/client/memory_preference_store.hpp"
#include "palomir/client/service_clients.hpp"
#include "palomir/client/task.hpp"
#include "palomir/library/library_model.hpp"
#include "real_library.hpp"

namespace palomir::library {
namespace {

using palomir::testing::runUntil;
using namespace std::chrono_literals;

// A small JPEG whose bytes differ with `shade`.
void writeImportedPhoto(const QString& path, int shade) {
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
    QImage image(320, 213, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgb(shade, (x + shade) % 256, y % 256));
    }
    ASSERT_TRUE(image.save(path, "JPEG", 90)) << path.toStdString();
}

class LibraryImportsRealTest : public real_library::RealLibraryTest {
  protected:
    LibraryImportsRealTest() : RealLibraryTest(3min) {}

    // How many photos the catalog holds for the file (0 when none).
    std::int64_t versionsOf(const QString& path) {
        palomir::v1::CountVersionsRequest request;
        request.mutable_query()->set_file_path(path.toStdString());
        client::Result<palomir::v1::CountVersionsResponse> counted =
            finish(client::CatalogServiceClient(real_.host()).countVersions(request));
        return counted.ok() ? counted->count() : 0;
    }

    QTemporaryDir copies_;
};

TEST_F(LibraryImportsRealTest, FoldersFilesOpenedFilesAndArrivalsReachTheCatalogAndCopiesInVainGo) {
    ASSERT_TRUE(real_.start());
    ASSERT_TRUE(copies_.isValid());
    auto model =
        std::make_unique<LibraryModel>(real_.host(), *real_.backend().events(), preferences_,
                                       QUrl::fromLocalFile(copies_.path()), clock_);
    ASSERT_TRUE(runUntil([&] { return !model->pages().isLoading(); }, 2min));
    std::vector<QString> followed;
    QObject::connect(&model->imports(), &ImportFollowing::importingChanged, [&] {
        if (model->imports().importJobID() &&
            (followed.empty() || followed.back() != *model->imports().importJobID())) {
            followed.push_back(*model->imports().importJobID());
        }
    });
    // The end of the n-th import the model followed, asked of the job itself.
    const auto ended = [&](std::size_t n) {
        EXPECT_TRUE(runUntil([&] { return followed.size() >= n; }, 2min));
        if (followed.size() < n) return false;
        const std::optional<std::optional<palomir::v1::Job>> job =
            await(model->jobOutcomes().outcome(followed[n - 1]));
        return job && *job && (*job)->state() == palomir::v1::JOB_STATE_SUCCEEDED;
    };

    // A whole folder with its subfolder, then one file of another folder.
    const QString photos = QString::fromStdString(real_.photos().string());
    writeImportedPhoto(photos + "/Trip %20/1.jpg", 10);
    writeImportedPhoto(photos + "/Trip %20/Day 2/2.jpg", 20);
    writeImportedPhoto(photos + "/Loose/3.jpg", 30);
    writeImportedPhoto(photos + "/Loose/4.jpg", 40);
    model->importFolder(QUrl::fromLocalFile(photos + "/Trip %20"));
    ASSERT_TRUE(ended(1));
    model->importFolder(QUrl::fromLocalFile(photos + "/Loose"),
                        {QUrl::fromLocalFile(photos + "/Loose/3.jpg")});
    ASSERT_TRUE(ended(2));
    EXPECT_EQ(versionsOf(photos + "/Trip %20/1.jpg"), 1);
    EXPECT_EQ(versionsOf(photos + "/Trip %20/Day 2/2.jpg"), 1);
    EXPECT_EQ(versionsOf(photos + "/Loose/3.jpg"), 1);
    EXPECT_EQ(versionsOf(photos + "/Loose/4.jpg"), 0);
    EXPECT_FALSE(model->failure().has_value());

    // Opened twice: the same photo, the second import skipping the file.
    writeImportedPhoto(photos + "/Opened/5.jpg", 50);
    const std::vector<QUrl> opened = {QUrl::fromLocalFile(photos + "/Opened/5.jpg")};
    const std::optional<std::vector<OpenedPhoto>> first = await(model->openFiles(opened));
    ASSERT_TRUE(first.has_value());
    ASSERT_EQ(first->size(), 1u);
    EXPECT_EQ(first->front().folder, photos + "/Opened");
    EXPECT_EQ(model->currentID(), first->front().version);
    EXPECT_EQ(model->filter().source, LibrarySource::folder(photos + "/Opened"));
    const std::optional<std::vector<OpenedPhoto>> second = await(model->openFiles(opened));
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(*second, *first);
    ASSERT_EQ(followed.size(), 4u);
    palomir::v1::GetJobItemsRequest asked;
    asked.set_job_id(followed.back().toStdString());
    asked.set_limit(10);
    client::Result<palomir::v1::GetJobItemsResponse> items =
        finish(client::JobServiceClient(real_.host()).getJobItems(asked));
    ASSERT_TRUE(items.ok()) << items.error().message;
    ASSERT_EQ(items->items_size(), 1);
    EXPECT_EQ(items->items(0).reason(), "duplicate");
    EXPECT_EQ(items->items(0).error().code(), palomir::v1::ERROR_CODE_CATALOG_DUPLICATE);
    EXPECT_EQ(items->items(0).error().details().at("existing_path").string_value(),
              (photos + "/Opened/5.jpg").toStdString());
    EXPECT_EQ(versionsOf(photos + "/Opened/5.jpg"), 1);

    // Two arrivals copied into the copies folder: a new photo, and the bytes
    // of one the catalog holds.
    const QString kept = copies_.path() + "/Card/6.jpg";
    const QString vain = copies_.path() + "/Again/1.jpg";
    writeImportedPhoto(kept, 60);
    ASSERT_TRUE(QDir().mkpath(copies_.path() + "/Again"));
    ASSERT_TRUE(QFile::copy(photos + "/Trip %20/1.jpg", vain));
    for (const QString& path : {kept, vain}) {
        const QUuid id = QUuid::createUuid();
        model->arrivals().add(Arrivals::Item(id, QFileInfo(path).fileName()), nullptr);
        model->arrivals().arrive(id, QUrl::fromLocalFile(path), true);
    }
    ASSERT_TRUE(runUntil([&] { return model->arrivals().items().empty(); }, 3min));
    EXPECT_EQ(followed.size(), 5u);
    EXPECT_TRUE(QFile::exists(kept));
    EXPECT_EQ(versionsOf(kept), 1);
    EXPECT_FALSE(QFile::exists(vain));
    EXPECT_FALSE(QDir(copies_.path() + "/Again").exists());
    EXPECT_TRUE(QDir(copies_.path()).exists());
    EXPECT_TRUE(QFile::exists(photos + "/Trip %20/1.jpg"));
    EXPECT_FALSE(model->failure().has_value());
}

}  // namespace
}  // namespace palomir::library
