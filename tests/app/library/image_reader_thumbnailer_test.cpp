/*
 * Checks which files ImageReaderThumbnailer turns into previews and at what size. The tests go
 * through thumbnailOf, which starts a coroutine in a task scope and runs the event loop until a
 * result is stored. An empty optional means no answer came in time; a result that is not ok means
 * the file gives no preview.
 */
#include "palomir/library/image_reader_thumbnailer.hpp"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <cstdlib>
#include <filesystem>
#include <optional>

#include "event_loop.hpp"
#include "palomir/client/task.hpp"

namespace palomir::library {
namespace {

// Runs one thumbnail call through a task, as the model does.
std::optional<client::Result<QImage>> thumbnailOf(const QString& path) {
    // The thumbnailer and the result are declared before the scope, so they are destroyed after
    // it; the coroutine holds references to both.
    ImageReaderThumbnailer thumbnailer;
    std::optional<client::Result<QImage>> result;
    client::TaskScope scope;
    // Everything is passed as a parameter and nothing is captured: parameters live in the
    // coroutine frame, while captures would die with the temporary lambda at the end of this
    // statement. The path is taken by value for the same reason.
    scope.start([](ImageReaderThumbnailer& thumbnailer, QString path,
                   std::optional<client::Result<QImage>>& result) -> client::Task<void> {
        client::Call<QImage> call =
            thumbnailer.thumbnail(QUrl::fromLocalFile(path), QSizeF(320, 320), 2.0);
        client::Result<QImage> image = co_await std::move(call);
        result.emplace(std::move(image));
    }(thumbnailer, path, result));
    // A timeout is recorded as a failure but still returns, so callers check has_value before
    // using the result.
    EXPECT_TRUE(palomir::testing::runUntil([&] { return result.has_value(); }));
    return result;
}

QImage gradient(QSize size) {
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x) image.setPixel(x, y, qRgb(x % 256, y % 256, 128));
    }
    return image;
}

TEST(ImageReaderThumbnailer, ScalesJpegPngAndTiffIntoTheBoxNeverUp) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    struct Case {
        const char* name;
        const char* format;
        QSize written;
        QSize preview;
    };
    // The box of 320 at scale 2.0 is 640 pixels on each side. 2000 x 1000 shrinks by 0.32 to 640 x
    // 320, and 500 x 800 by 0.8 to 400 x 640. 100 x 50 already fits and keeps its size.
    const Case cases[] = {
        {"wide.jpg", "JPEG", QSize(2000, 1000), QSize(640, 320)},
        {"tall.png", "PNG", QSize(500, 800), QSize(400, 640)},
        {"small.tif", "TIFF", QSize(100, 50), QSize(100, 50)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = folder.filePath(QString::fromLatin1(c.name));
        ASSERT_TRUE(gradient(c.written).save(path, c.format));
        const auto result = thumbnailOf(path);
        ASSERT_TRUE(result.has_value());
        ASSERT_TRUE(result->ok()) << result->error().message;
        EXPECT_EQ(result->value().size(), c.preview);
    }
}

TEST(ImageReaderThumbnailer, GivesNoPreviewForMissingFilesOrText) {
    QTemporaryDir folder;
    QFile text(folder.filePath("notes.jpg"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("not a picture at all");
    // Closing writes out the buffered text, so the reader finds real content that is not an image
    // under a .jpg name.
    text.close();
    for (const QString& path : {folder.filePath("missing.jpg"), folder.filePath("notes.jpg")}) {
        const auto result = thumbnailOf(path);
        ASSERT_TRUE(result.has_value());
        EXPECT_FALSE(result->ok()) << path.toStdString();
    }
}

TEST(ImageReaderThumbnailer, GivesNoPreviewForACameraRawFile) {
    const std::filesystem::path raw = std::filesystem::path(PALOMIR_TEST_MADE_FIXTURES_DIR) /
                                      "raw" / "synthetic_bayer_rggb_1200.dng";
    // This file is made by the build, so its absence is a failure, unlike the camera files below,
    // which may be missing.
    ASSERT_TRUE(std::filesystem::exists(raw)) << "the build made no " << raw;
    const auto result = thumbnailOf(QString::fromStdString(raw.string()));
    ASSERT_TRUE(result.has_value());
    EXPECT_FALSE(result->ok());
}

// The TIFF reader would show these files' first, tiny image (160 x 120 and
// 256 x 171), not the photo.
TEST(ImageReaderThumbnailer, GivesNoPreviewForTiffBasedRawFiles) {
    for (const char* name : {"nikon_d1.nef", "canon_eos_6d_linearraw_lossy.dng"}) {
        // The camera files are found where PALOMIR_FIXTURES_DIR says when the
        // test runs, else beside the source tree.
        const char* folder = std::getenv("PALOMIR_FIXTURES_DIR");
        // An empty environment variable counts as unset, and the path compiled in under the same
        // name is used instead.
        const std::filesystem::path raw =
            std::filesystem::path(folder && *folder ? folder : PALOMIR_FIXTURES_DIR) / "raw" / name;
        // Skipping returns from the whole test, so the first missing file ends the loop as well.
        if (!std::filesystem::exists(raw))
            GTEST_SKIP() << "needs the camera file " << raw
                         << " (PALOMIR_FIXTURES_DIR names its folder)";
        const auto result = thumbnailOf(QString::fromStdString(raw.string()));
        ASSERT_TRUE(result.has_value());
        EXPECT_FALSE(result->ok()) << name;
    }
}

}  // namespace
}  // namespace palomir::library
