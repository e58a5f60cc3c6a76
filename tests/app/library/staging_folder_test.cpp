// A drop's staging folder: the root made this user's folder of mode 0700
// whatever stood in its place (a link to another folder, a folder of another
// mode), nothing outside touched; files created new under their staged
// names only; files reported elsewhere never taken for ours; removal that
// follows no link.

#include "palomir/library/staging_folder.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cerrno>

namespace palomir::library {
namespace {

// A failing assertion leaves only this helper, not the test that called it.
void writeStagedFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(bytes);
}

// Uses lstat, so a link is judged as a link and not by what it points to. If the call fails, the
// test is marked failed and the status returned is all zero.
struct stat statusOf(const QString& path) {
    struct stat status {};
    EXPECT_EQ(::lstat(QFile::encodeName(path).constData(), &status), 0) << path.toStdString();
    return status;
}

// Hidden and special files are listed too, so nothing stray in a folder goes unnoticed.
QStringList stagedEntries(const QString& folder) {
    return QDir(folder).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

class StagingFolderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(cache_.isValid() && outside_.isValid());
        root_ = cache_.path() + "/Palomir/Arrivals";
        writeStagedFile(outside_.path() + "/keep.jpg", "outside");
        // QTemporaryDir makes its folder with mode 0700, the very mode the root is given. With
        // 0755 here, a chmod that went through a link to this folder would be seen.
        ASSERT_EQ(::chmod(QFile::encodeName(outside_.path()).constData(), 0755), 0);
    }

    // The root is ours, a real folder, 0700; the outside folder is as it was.
    void expectRootOursAndOutsideUntouched() {
        const struct stat root = statusOf(root_);
        // The status is the root's own, so a link to a folder fails here.
        EXPECT_TRUE(S_ISDIR(root.st_mode));
        // The mask also takes in the set-user, set-group and sticky bits, which must be clear.
        EXPECT_EQ(root.st_mode & 07777, 0700u);
        EXPECT_EQ(root.st_uid, ::geteuid());
        EXPECT_EQ(stagedEntries(outside_.path()), QStringList{"keep.jpg"});
        EXPECT_EQ(statusOf(outside_.path()).st_mode & 07777, 0755u);
    }

    QTemporaryDir cache_;
    QTemporaryDir outside_;
    QString root_;
};

// Neither the root nor its parent folder exists yet, so both have to be made on the way to the
// batch's folder.
TEST_F(StagingFolderTest, AMissingRootIsMadeOursWithModeSevenHundred) {
    auto made = StagingFolder::make(root_, "batch");
    ASSERT_TRUE(made.ok());
    EXPECT_EQ((*made)->path(), root_ + "/batch");
    EXPECT_EQ(statusOf(root_ + "/batch").st_mode & 07777, 0700u);
    expectRootOursAndOutsideUntouched();
}

// Following the link would put the batch into the outside folder and change that folder's mode,
// and the check at the end looks for both.
TEST_F(StagingFolderTest, ARootThatIsALinkToAnotherFolderIsReplacedByAFolderOfOurOwn) {
    ASSERT_TRUE(QDir().mkpath(cache_.path() + "/Palomir"));
    ASSERT_TRUE(QFile::link(outside_.path(), root_));
    auto made = StagingFolder::make(root_, "batch");
    ASSERT_TRUE(made.ok());
    ASSERT_TRUE((*made)->create("photo.jpg").ok());
    EXPECT_FALSE(QFileInfo(root_).isSymLink());
    EXPECT_TRUE(QFileInfo::exists(root_ + "/batch/photo.jpg"));
    expectRootOursAndOutsideUntouched();
}

TEST_F(StagingFolderTest, ARootOfAnotherModeIsSetToSevenHundredAndAFileInItsPlaceGoes) {
    ASSERT_TRUE(QDir().mkpath(root_));
    ASSERT_EQ(::chmod(QFile::encodeName(root_).constData(), 0777), 0);
    ASSERT_TRUE(StagingFolder::make(root_, "one").ok());
    expectRootOursAndOutsideUntouched();

    // The root has to go first, as a file cannot be written where a folder stands.
    ASSERT_TRUE(QDir(root_).removeRecursively());
    writeStagedFile(root_, "a file");
    ASSERT_TRUE(StagingFolder::make(root_, "two").ok());
    expectRootOursAndOutsideUntouched();
}

TEST_F(StagingFolderTest, FilesAreCreatedNewUnderTheirStagedNamesOnly) {
    auto made = StagingFolder::make(root_, "batch");
    ASSERT_TRUE(made.ok());
    const StagingFolder& folder = **made;
    // Only the last part of a name counts: the three steps up would lead out of the staging root,
    // but the file lands in the batch's folder as keep.jpg.
    auto escaping = folder.create("../../../keep.jpg");
    ASSERT_TRUE(escaping.ok());
    EXPECT_EQ(escaping->path, root_ + "/batch/keep.jpg");
    escaping->file->write("staged");
    escaping->file->close();
    // Taken names are never written over, links never followed.
    auto again = folder.create("keep.jpg");
    ASSERT_FALSE(again.ok());
    EXPECT_EQ(again.error().code, EEXIST);
    // The link's target exists, so opening through it for writing could destroy the bytes checked
    // at the end.
    ASSERT_TRUE(QFile::link(outside_.path() + "/keep.jpg", root_ + "/batch/link.jpg"));
    auto throughLink = folder.create("link.jpg");
    ASSERT_FALSE(throughLink.ok());
    EXPECT_EQ(throughLink.error().code, EEXIST);
    // This leaves no file name to use, which is a different error from a name already taken.
    auto nothing = folder.create("..");
    ASSERT_FALSE(nothing.ok());
    EXPECT_EQ(nothing.error().code, EINVAL);
    QFile kept(outside_.path() + "/keep.jpg");
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), "outside");
}

TEST_F(StagingFolderTest, OnlyFilesDirectlyInTheFolderAreOurs) {
    auto made = StagingFolder::make(root_, "batch");
    ASSERT_TRUE(made.ok());
    const StagingFolder& folder = **made;
    // a.jpg was never created: the answer comes from the path alone, after a "." step is cleaned
    // away.
    EXPECT_EQ(folder.nameOf(QUrl::fromLocalFile(root_ + "/batch/a.jpg")), QString("a.jpg"));
    EXPECT_EQ(folder.nameOf(QUrl::fromLocalFile(root_ + "/batch/./a.jpg")), QString("a.jpg"));
    // In turn: another folder, a path that leaves through "..", a file one level too deep, the
    // folder itself, an address that is no local file, and no address.
    for (const QUrl& elsewhere :
         {QUrl::fromLocalFile(outside_.path() + "/keep.jpg"),
          QUrl::fromLocalFile(root_ + "/batch/../x/keep.jpg"),
          QUrl::fromLocalFile(root_ + "/batch/inner/a.jpg"), QUrl::fromLocalFile(root_ + "/batch"),
          QUrl("https://example.com/batch/a.jpg"), QUrl()}) {
        EXPECT_EQ(folder.nameOf(elsewhere), std::nullopt) << elsewhere.toString().toStdString();
    }
}

TEST_F(StagingFolderTest, RemovingTheFolderFollowsNoLink) {
    auto made = StagingFolder::make(root_, "batch");
    ASSERT_TRUE(made.ok());
    StagingFolder& folder = **made;
    ASSERT_TRUE(folder.create("a.jpg").ok());
    // A recursive removal that went through this link would empty the outside folder.
    ASSERT_TRUE(QFile::link(outside_.path(), root_ + "/batch/dir-link"));
    ASSERT_TRUE(QFile::link(outside_.path() + "/keep.jpg", root_ + "/batch/file-link.jpg"));
    folder.remove("file-link.jpg");
    // Asks for the link itself, since exists() would answer for the target.
    EXPECT_FALSE(QFileInfo(root_ + "/batch/file-link.jpg").isSymLink());
    folder.removeAll();
    EXPECT_FALSE(QFileInfo::exists(root_ + "/batch"));
    // Only the batch's folder goes; the root stays for other batches.
    EXPECT_TRUE(QFileInfo::exists(root_));
    expectRootOursAndOutsideUntouched();
    // Nothing is written once the folder is gone.
    EXPECT_FALSE(folder.create("late.jpg").ok());
}

// A full path and a bare name both reach the handler as the file's name. Once the handler is
// cleared, progress is dropped without a call, so c.jpg is not heard.
TEST_F(StagingFolderTest, ProgressGoesToTheHandlerByTheFilesName) {
    auto made = StagingFolder::make(root_, "batch");
    ASSERT_TRUE(made.ok());
    std::vector<std::pair<QString, double>> heard;
    (*made)->setProgressHandler(
        [&](const QString& name, double fraction) { heard.emplace_back(name, fraction); });
    (*made)->publishProgress(root_ + "/batch/a.jpg", 0.25);
    (*made)->publishProgress("b.jpg", 1);
    (*made)->setProgressHandler({});
    (*made)->publishProgress("c.jpg", 0.5);
    EXPECT_EQ(heard, (std::vector<std::pair<QString, double>>{{"a.jpg", 0.25}, {"b.jpg", 1}}));
}

}  // namespace
}  // namespace palomir::library
