// Files from outside over the real library: a dropped folder and pictures
// of three folders land in a real catalog in private folders; opened files
// come back in folder order without repeats and are shown selected; a
// promised photo copied after the question lands under the copies folder.

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "arriving_fakes.hpp"
#include "event_loop.hpp"
#include "palomir/client/service_clients.hpp"
#include "palomir/library/library_model.hpp"
#include "palomir/library/promised_photos.hpp"
#include "real_library.hpp"

namespace palomir::library {
namespace {

using palomir::testing::runUntil;
using namespace std::chrono_literals;

// A small JPEG whose bytes differ with `shade`.
void writePhoto(const QString& path, int shade) {
    // Saving an image does not create folders, so the parent is made first. A failed assertion
    // leaves this helper only, not the test that called it.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
    QImage image(320, 213, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgb(shade, (x + shade) % 256, y % 256));
    }
    ASSERT_TRUE(image.save(path, "JPEG", 90)) << path.toStdString();
}

// Goes through a file to get the same encoding as writePhoto; the folder vanishes on return, so
// only the bytes remain. They are empty if the file cannot be opened.
QByteArray photoBytes(int shade) {
    QTemporaryDir dir;
    writePhoto(dir.path() + "/p.jpg", shade);
    QFile file(dir.path() + "/p.jpg");
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class LibraryDroppedRealTest : public real_library::RealLibraryTest {
  protected:
    LibraryDroppedRealTest() : RealLibraryTest(3min) {}

    // A failed call reads as 0, which cataloged() takes as not there yet and asks again.
    std::int64_t versionsOf(const QString& path) {
        palomir::v1::CountVersionsRequest request;
        request.mutable_query()->set_file_path(path.toStdString());
        client::Result<palomir::v1::CountVersionsResponse> counted =
            finish(client::CatalogServiceClient(real_.host()).countVersions(request));
        return counted.ok() ? counted->count() : 0;
    }

    // Waits until the catalog holds one photo of each path, asking again
    // after each turn of the event loop.
    bool cataloged(const std::vector<QString>& paths) {
        const QDeadlineTimer deadline(3min);
        while (!deadline.hasExpired()) {
            // Exactly one version for each path: a file entered twice does not pass.
            if (std::all_of(paths.begin(), paths.end(),
                            [&](const QString& path) { return versionsOf(path) == 1; }))
                return true;
            // The condition never holds, so this just runs the event loop for 100 ms, giving the
            // model time to work between two rounds of requests.
            runUntil([] { return false; }, 100ms);
        }
        return false;
    }

    std::unique_ptr<LibraryModel> make() {
        auto model =
            std::make_unique<LibraryModel>(real_.host(), *real_.backend().events(), preferences_,
                                           QUrl::fromLocalFile(copies_.path()), clock_);
        // Waits for the first load to end, so that a test's import does not run into it.
        EXPECT_TRUE(runUntil([&] { return !model->pages().isLoading(); }, 2min));
        return model;
    }

    QTemporaryDir copies_;
};

TEST_F(LibraryDroppedRealTest,
       ADroppedFolderAndPicturesOfThreeFoldersLandAndOpenedFilesComeBackInFolderOrder) {
    ASSERT_TRUE(real_.start());
    ASSERT_TRUE(copies_.isValid());
    auto model = make();
    const QString photos = QString::fromStdString(real_.photos().string());
    // The second picture lies one level deeper, to show that a dropped folder is taken with its
    // subfolders.
    writePhoto(photos + "/Whole/w1.jpg", 10);
    writePhoto(photos + "/Whole/Day 2/w2.jpg", 20);
    writePhoto(photos + "/Third/t.jpg", 30);
    writePhoto(photos + "/First/f.jpg", 40);
    writePhoto(photos + "/Second/s.jpg", 50);
    writePhoto(photos + "/Second/not-dropped.jpg", 60);
    // True means the drop was taken on, not that it is finished; the catalog is polled for the
    // result.
    ASSERT_TRUE(model->importDropped({QUrl::fromLocalFile(photos + "/Whole"),
                                      QUrl::fromLocalFile(photos + "/Third/t.jpg"),
                                      QUrl::fromLocalFile(photos + "/First/f.jpg"),
                                      QUrl::fromLocalFile(photos + "/Second/s.jpg")}));
    ASSERT_TRUE(
        cataloged({photos + "/Whole/w1.jpg", photos + "/Whole/Day 2/w2.jpg",
                   photos + "/Third/t.jpg", photos + "/First/f.jpg", photos + "/Second/s.jpg"}));
    // This picture shares a folder with a dropped one. Asked only after its neighbour has landed,
    // it shows that the import kept to the named file.
    EXPECT_EQ(versionsOf(photos + "/Second/not-dropped.jpg"), 0);
    EXPECT_FALSE(model->failure().has_value());

    // Opened: Second's file first, one given twice, and a new file of First.
    writePhoto(photos + "/First/g.jpg", 70);
    // Two of the files are already in the catalog and g.jpg is new; known and new ones alike must
    // come back with a version.
    const std::optional<std::vector<OpenedPhoto>> opened =
        await(model->importOpened({QUrl::fromLocalFile(photos + "/Second/s.jpg"),
                                   QUrl::fromLocalFile(photos + "/First/f.jpg"),
                                   QUrl::fromLocalFile(photos + "/Second/s.jpg"),
                                   QUrl::fromLocalFile(photos + "/First/g.jpg")}));
    ASSERT_TRUE(opened.has_value());
    // Four files were given, but s.jpg counts once.
    ASSERT_EQ(opened->size(), 3u);
    // Folders keep the order in which they first appear among the files, not the alphabetical one:
    // Second comes before First, and First's two files stay together.
    EXPECT_EQ((*opened)[0].folder, photos + "/Second");
    EXPECT_EQ((*opened)[1].folder, photos + "/First");
    EXPECT_EQ((*opened)[2].folder, photos + "/First");
    // Asked without waiting: by the time the opened photos are returned, the new file is in the
    // catalog.
    EXPECT_EQ(versionsOf(photos + "/First/g.jpg"), 1);
    QSet<QString> ids;
    for (const OpenedPhoto& photo : *opened) ids.insert(photo.version);
    EXPECT_EQ(ids.size(), 3);
    // The selection is exactly the three opened photos, with no anchor, and the first of them
    // becomes current.
    EXPECT_EQ(model->selection().value(),
              PhotoSelection(PhotoSelection::Mode::explicitly(ids), std::nullopt));
    EXPECT_EQ(model->currentID(), (*opened)[0].version);
    // The photos come from two folders, so the view shows all photos for the whole selection to be
    // in it.
    EXPECT_EQ(model->filter().source, LibrarySource::all());
    EXPECT_FALSE(model->failure().has_value());
}

TEST_F(LibraryDroppedRealTest, APromisedPhotoCopiedAfterTheQuestionLandsUnderTheCopiesFolder) {
    ASSERT_TRUE(real_.start());
    ASSERT_TRUE(copies_.isValid());
    auto model = make();
    // The arriving files get a folder of their own, apart from the copies, so a file found under
    // copies_ was really copied there.
    QTemporaryDir cache;
    PromisedPhotos promised(model->arrivals(), model->copies(), preferences_,
                            cache.path() + "/Palomir/Arrivals");
    auto receiver = std::make_shared<testing::FakeReceiver>(
        std::vector<testing::PromisedFile>{{"IMG_7.jpg", photoBytes(80)}});
    promised.receive({receiver}, CopiedPhotos::SourceApp("Viewer", "Photo Viewer"));
    // The question is open as soon as receive() returns; the test does not wait for the file
    // first.
    ASSERT_TRUE(promised.question().has_value());
    // Waits for the receiver's report, so that the answer meets a file that has already arrived.
    ASSERT_TRUE(runUntil([&] { return receiver->reported == 1; }));
    promised.answer(true, false);
    // The subfolder is the first name given to SourceApp, "Viewer"; the second, "Photo Viewer", is
    // not part of the path.
    const QString copy = copies_.path() + "/Viewer/IMG_7.jpg";
    ASSERT_TRUE(cataloged({copy}));
    // The catalog can hold the copy before the model has cleared its list of arrivals, so this is
    // waited for separately.
    ASSERT_TRUE(runUntil([&] { return model->arrivals().items().empty(); }, 3min));
    EXPECT_TRUE(QFile::exists(copy));
    EXPECT_TRUE(promised.batches().empty());
    EXPECT_FALSE(model->failure().has_value());
}

}  // namespace
}  // namespace palomir::library
