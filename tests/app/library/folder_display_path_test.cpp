// The folder names shown for a folder: below the home folder its names
// joined by " › ", elsewhere the plain path; read under a temporary HOME.

#include "palomir/library/folder_display_path.hpp"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <vector>

namespace palomir::library {
namespace {

TEST(FolderDisplayPathTest, InsideTheHomeFolderTheNamesBelowItOutsideThePlainPath) {
    QTemporaryDir base;
    ASSERT_TRUE(base.isValid());
    const QString home = base.path() + "/me";
    const QByteArray saved = qgetenv("HOME");
    qputenv("HOME", QFile::encodeName(home));
    const QString arrow = QString::fromUtf8(" \u203A ");
    struct Case {
        QString folder;
        QString shown;
    };
    const std::vector<Case> cases = {
        {home + "/Pictures/Palomir/Copies", "Pictures" + arrow + "Palomir" + arrow + "Copies"},
        {home + "/Pictures", "Pictures"},
        {home, ""},
        {home + "/", ""},
        // Reaching the home folder only through "..".
        {home + "/../me/Pictures", "Pictures"},
        {home + "/Pictures/./Trips/", "Pictures" + arrow + "Trips"},
        // Only a prefix of the home folder's text: outside, shown as given.
        {base.path() + "/media/Pictures", base.path() + "/media/Pictures"},
        {home + "x/Pictures", home + "x/Pictures"},
        {"/media/card/DCIM", "/media/card/DCIM"},
        {"/media/card/../card/DCIM", "/media/card/../card/DCIM"},
        {"/", "/"},
        // Names are shown as they are, spaces and all.
        {home + "/My Photos/100%", "My Photos" + arrow + "100%"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(folderDisplayPath(QUrl::fromLocalFile(c.folder)), c.shown)
            << c.folder.toStdString();
    }
    qputenv("HOME", saved);
}

}  // namespace
}  // namespace palomir::library
