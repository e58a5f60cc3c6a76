// Downloading a release's archive from the TLS test server into the private
// folder of a real cache folder: the file's rights, the digest, the size
// cut-off, and that nothing is left behind on a failure.
#include "palomir/settings/update_download.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <chrono>

#include "update_fixtures.hpp"
#include "usage_post_server.hpp"

namespace palomir::settings {
namespace {

// The server and the cache get separate temporary folders, so the server's own files can never
// show up in the listing of what a download left behind.
class UpdateDownloadTest : public ::testing::Test {
  protected:
    // Size and digest come from the caller, so a test can declare something other than what the
    // server sends. The Palomir folder is only named here, not created: the download has to make
    // it, and Updates below it.
    DownloadRequest request(std::uint64_t size, QByteArray digest) const {
        DownloadRequest made;
        made.archive.url = QUrl(QString::fromStdString(server_.url("/release.tar")));
        made.archive.size = size;
        made.archive.sha256 = std::move(digest);
        made.cacheFolder = cache_.filePath(QStringLiteral("Palomir"));
        made.caFile = QString::fromStdString(server_.caFile());
        made.timeout = std::chrono::seconds(20);
        return made;
    }
    // Hidden entries are listed too, so a partial file under a dot name would count as left
    // behind. A folder that does not exist also gives an empty list.
    QStringList leftInFolder() const {
        return QDir(cache_.filePath(QStringLiteral("Palomir/Updates")))
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }

    // Must stay declared before server_, whose initialiser already uses this folder's path;
    // members are built in the order of declaration.
    QTemporaryDir folder_;
    QTemporaryDir cache_;
    testing::PostServer server_{folder_.path().toStdString()};
};

TEST_F(UpdateDownloadTest, AVerifiedArchiveLandsInAPrivateFile) {
    const QByteArray archive = testing::installationArchive("new");
    server_.serve("/release.tar", archive.toStdString());
    std::uint64_t reported = 0;
    // The callback receives the length of each new piece, not a running total, which is why the
    // pieces are added up and their sum must equal the archive's size.
    const auto outcome =
        downloadArchive(request(std::uint64_t(archive.size()), testing::sha256(archive)),
                        [&reported](std::uint64_t length) { reported += length; });
    ASSERT_TRUE(std::holds_alternative<QString>(outcome));
    const QString path = std::get<QString>(outcome);
    EXPECT_EQ(reported, std::uint64_t(archive.size()));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), archive);

    struct stat status {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &status), 0);
    // The mask drops the file type bits, leaving the rights: read and write for the owner, nothing
    // for anyone else.
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(QFile::encodeName(QFileInfo(path).absolutePath()).constData(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700u);
    EXPECT_EQ(QFileInfo(path).absolutePath(), cache_.filePath(QStringLiteral("Palomir/Updates")));
}

TEST_F(UpdateDownloadTest, AWrongDigestOrSizeLeavesNoFile) {
    const QByteArray archive = testing::installationArchive("new");
    const std::uint64_t size = std::uint64_t(archive.size());
    const QByteArray digest = testing::sha256(archive);
    QByteArray otherDigest = digest;
    // Flipping one bit keeps the digest at its proper length, so the refusal can only come from
    // comparing its content.
    otherDigest[0] = char(otherDigest[0] ^ 1);
    const struct {
        const char* what;
        std::uint64_t declared;
        QByteArray digest;
    } cases[] = {
        {"another digest", size, otherDigest},
        {"larger than declared", size - 1, digest},
        {"smaller than declared", size + 1, digest},
    };
    // The same bytes are served for all cases; only the request differs. With size - 1 the body
    // runs one byte past its declaration, with size + 1 it ends one byte early.
    server_.serve("/release.tar", archive.toStdString());
    for (const auto& c : cases) {
        const auto outcome = downloadArchive(request(c.declared, c.digest), {});
        ASSERT_TRUE(std::holds_alternative<UpdaterError>(outcome)) << c.what;
        EXPECT_EQ(std::get<UpdaterError>(outcome).code, updater_codes::kDownloadMismatch) << c.what;
        EXPECT_TRUE(leftInFolder().isEmpty())
            << c.what << ": " << leftInFolder().join(',').toStdString();
    }
}

TEST_F(UpdateDownloadTest, AnOversizedArchiveIsCutOffAtTheDeclaredSize) {
    // Far more than declared: the transfer stops at the declared size.
    const QByteArray huge(4 << 20, 'x');
    server_.serve("/release.tar", huge.toStdString());
    std::uint64_t reported = 0;
    // Only 1000 of 4194304 bytes are declared, while the digest fits the whole body. A download
    // that ignored the size would therefore succeed and fail this test.
    const auto outcome = downloadArchive(request(1000, testing::sha256(huge)),
                                         [&reported](std::uint64_t length) { reported += length; });
    ASSERT_TRUE(std::holds_alternative<UpdaterError>(outcome));
    EXPECT_EQ(std::get<UpdaterError>(outcome).code, updater_codes::kDownloadMismatch);
    EXPECT_LE(reported, 1000u);
    EXPECT_TRUE(leftInFolder().isEmpty());
}

TEST_F(UpdateDownloadTest, AMissingArchiveOrAStopIsAFailedDownload) {
    server_.answer("/release.tar", 404);
    const auto missing = downloadArchive(request(10, QByteArray(32, 'a')), {});
    ASSERT_TRUE(std::holds_alternative<UpdaterError>(missing));
    EXPECT_EQ(std::get<UpdaterError>(missing).code, updater_codes::kDownloadFailed);

    server_.serve("/release.tar", QByteArray(1 << 20, 'y').toStdString());
    // The flag is set before the call, so the outcome does not depend on timing.
    const std::atomic<bool> stopped{true};
    // The declared size is right but the digest is not. Getting kDownloadFailed rather than
    // kDownloadMismatch shows that the stop decided the outcome, not the digest.
    const auto cancelled = downloadArchive(request(1 << 20, QByteArray(32, 'a')), {}, &stopped);
    ASSERT_TRUE(std::holds_alternative<UpdaterError>(cancelled));
    EXPECT_EQ(std::get<UpdaterError>(cancelled).code, updater_codes::kDownloadFailed);
    EXPECT_TRUE(leftInFolder().isEmpty());
}

TEST_F(UpdateDownloadTest, TheDownloadFolderMustBeThisUsersOwn) {
    const QString cache = cache_.filePath(QStringLiteral("Palomir"));
    // Creates the cache folder alone, leaving the name Updates free for the link.
    ASSERT_TRUE(QDir().mkpath(cache));
    // A link in its place is refused, not followed.
    ASSERT_TRUE(QFile::link(folder_.path(), cache + QStringLiteral("/Updates")));
    // The link leads to an existing folder of the same user, so a check that followed it would
    // find nothing to object to.
    EXPECT_FALSE(privateDownloadFolder(cache));
    EXPECT_FALSE(privateDownloadFolder(QStringLiteral("relative/Palomir")));
}

}  // namespace
}  // namespace palomir::settings
