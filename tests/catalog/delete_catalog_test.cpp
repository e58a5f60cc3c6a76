/*
 * Checks that deleting a catalog removes the catalog's own files and the thumbnail folder named
 * after its identity, and leaves everything else in place. The setup makes a catalog, reads its
 * identity and plants one thumbnail for it and one for another identity. The tests then call
 * delete_catalog and compare folder listings and file contents with what was there before. A
 * catalog has to be closed before it can be deleted, so handles live in short scopes, except where
 * the refusal itself is tested.
 */
#include <gtest/gtest.h>

#include "catalog_fixture.hpp"
#include "palomir/catalog/catalog.hpp"
#include "temp_dir.hpp"

namespace palomir::catalog {
namespace {

using palomir::testing::read_text_file;
using palomir::testing::TempDir;
using palomir::testing::write_text_file;
using testing::entries_of;
using testing::execute;
using testing::open_catalog;

class DeleteCatalogTest : public ::testing::Test {
  protected:
    // A catalog with a thumbnail folder of its own and one of another catalog.
    void SetUp() override {
        // A local, so the catalog is closed when the setup ends; a handle kept open would make the
        // deletions fail with catalog_locked.
        Catalog catalog = open_catalog(package_, true);
        identity_ = *catalog_id(catalog);
        write_text_file(thumbnails_ / identity_ / "l0" / "3f" / "1-ab.jpg", "thumbnail");
        // The name has the form of an identity, 32 lower-case hexadecimal digits, so a deletion
        // that went by form and not by the exact identity would be noticed.
        write_text_file(thumbnails_ / "0123456789abcdef0123456789abcdef" / "l0" / "x.jpg", "other");
    }

    // Has to stay ahead of the two paths, which are built from it: members are initialized in the
    // order of their declaration.
    TempDir dir_;
    std::filesystem::path package_ = dir_ / "Photos.palomir";
    std::filesystem::path thumbnails_ = dir_ / "thumbnails";
    std::string identity_;
};

TEST_F(DeleteCatalogTest, RemovesThePackageAndItsThumbnailFolder) {
    // What a migration and a host leave in a package goes with it.
    write_text_file(package_ / "catalog-v3.sqlite", "an old copy");
    write_text_file(package_ / "host.json", "{}\n");
    const Status deleted = delete_catalog(package_, thumbnails_);
    ASSERT_TRUE(deleted.ok()) << describe_error(deleted.error());
    EXPECT_FALSE(std::filesystem::exists(package_));
    // Only the folder of the other identity remains; the cache folder itself is kept.
    EXPECT_EQ(entries_of(thumbnails_),
              (std::vector<std::string>{"0123456789abcdef0123456789abcdef"}));
}

TEST_F(DeleteCatalogTest, WithoutAThumbnailCacheOnlyThePackageGoes) {
    // An empty path stands for no thumbnail cache, so the thumbnails stay although the catalog
    // they belong to is gone.
    ASSERT_TRUE(delete_catalog(package_, {}).ok());
    EXPECT_FALSE(std::filesystem::exists(package_));
    EXPECT_EQ(read_text_file(thumbnails_ / identity_ / "l0" / "3f" / "1-ab.jpg"), "thumbnail");
}

// Success here means that nothing is left to delete, so repeating a deletion is no error. This
// holds for a folder without a catalog as well as for a path that does not exist, and the attempt
// must not create the latter.
TEST_F(DeleteCatalogTest, APathWithoutACatalogIsAlreadyDeleted) {
    const std::filesystem::path other = dir_ / "Pictures";
    write_text_file(other / "holiday.jpg", "picture");
    EXPECT_TRUE(delete_catalog(other, thumbnails_).ok());
    EXPECT_TRUE(delete_catalog(dir_ / "missing", thumbnails_).ok());
    EXPECT_EQ(read_text_file(other / "holiday.jpg"), "picture");
    EXPECT_FALSE(std::filesystem::exists(dir_ / "missing"));
    EXPECT_EQ(entries_of(thumbnails_).size(), 2u);
}

TEST_F(DeleteCatalogTest, AnOpenCatalogIsNotTouched) {
    Catalog holder = open_catalog(package_, false);
    // Listed after the catalog is opened, so that any file the opening adds is in both listings.
    const std::vector<std::string> before = entries_of(package_);
    const Status deleted = delete_catalog(package_, thumbnails_);
    ASSERT_FALSE(deleted.ok());
    EXPECT_EQ(deleted.error().code(), ErrorCode::catalog_locked);
    EXPECT_EQ(entries_of(package_), before);
    // The lock has to be found before anything is removed, thumbnails included.
    EXPECT_EQ(read_text_file(thumbnails_ / identity_ / "l0" / "3f" / "1-ab.jpg"), "thumbnail");
}

TEST_F(DeleteCatalogTest, TheUsersOwnFilesInThePackageFolderStay) {
    // A catalog made in a folder that already held the user's pictures.
    write_text_file(package_ / "holiday.jpg", "picture");
    // Both names resemble the catalog's own: this one begins like the database file, and the next
    // matches the pattern of a migration's copy, such as catalog-v3.sqlite, but belongs to a
    // folder.
    write_text_file(package_ / "catalog.sqlite.d" / "notes.txt", "notes");
    std::filesystem::create_directories(package_ / "catalog-v2.sqlite");  // a folder, not a copy
    ASSERT_TRUE(delete_catalog(package_, thumbnails_).ok());
    EXPECT_EQ(entries_of(package_),
              (std::vector<std::string>{"catalog-v2.sqlite", "catalog.sqlite.d", "holiday.jpg"}));
    EXPECT_EQ(read_text_file(package_ / "holiday.jpg"), "picture");
    // Files that keep the package folder alive do not keep the thumbnails.
    EXPECT_FALSE(std::filesystem::exists(thumbnails_ / identity_));
    // The catalog itself is gone.
    EXPECT_FALSE(Catalog::open(package_, false).ok());
}

TEST_F(DeleteCatalogTest, ACatalogThatDoesNotNameItselfProperlyRemovesNothing) {
    // A database from elsewhere whose identity would point outside the cache.
    struct Case {
        std::string_view sql;
        std::string_view reason;
    };
    // Joining an absolute path to a folder with the / operator yields the absolute path alone, so
    // an unchecked identity of this kind would turn the thumbnail folder to remove into the
    // package itself. In the same way '..' would lead to the parent of the cache.
    const std::string absolute = (dir_ / "Photos.palomir").string();
    const std::string set_absolute = "UPDATE catalog_identity SET catalog_id = '" + absolute + "'";
    const Case cases[] = {
        {set_absolute, "the identity is not 32 lower-case hexadecimal digits"},
        {"UPDATE catalog_identity SET catalog_id = '..'",
         "the identity is not 32 lower-case hexadecimal digits"},
        {"UPDATE catalog_identity SET catalog_id = upper(catalog_id)",
         "the identity is not 32 lower-case hexadecimal digits"},
        {"UPDATE catalog_identity SET catalog_id = substr(catalog_id, 1, 31)",
         "the identity is not 32 lower-case hexadecimal digits"},
        {"UPDATE catalog_identity SET catalog_id = ''",
         "the identity is not 32 lower-case hexadecimal digits"},
        {"DELETE FROM catalog_identity", "the identity row is missing"},
    };
    for (const Case& c : cases) {
        {
            // The enclosing block closes this catalog before the deletion, which would otherwise
            // fail on the lock and never reach the identity.
            Catalog catalog = open_catalog(package_, false);
            // Each case starts from the catalog's own identity.
            execute(catalog.connection(),
                    "DELETE FROM catalog_identity;"
                    "INSERT INTO catalog_identity VALUES (1, '" +
                        identity_ + "');" + std::string(c.sql));
        }
        const std::vector<std::string> package_before = entries_of(package_);
        const Status deleted = delete_catalog(package_, thumbnails_);
        ASSERT_FALSE(deleted.ok()) << c.sql;
        // Compares the whole error, so code, message and both details have to match.
        EXPECT_EQ(deleted.error(),
                  Error(ErrorCode::internal, "the catalog does not name itself")
                      .with_detail("statement", "SELECT catalog_id FROM catalog_identity")
                      .with_detail("reason", std::string(c.reason)))
            << c.sql;
        EXPECT_EQ(entries_of(package_), package_before) << c.sql;
        // The parent folder is listed too, because that is where '..' would do its damage.
        EXPECT_EQ(entries_of(dir_.path()),
                  (std::vector<std::string>{"Photos.palomir", "thumbnails"}))
            << c.sql;
        EXPECT_EQ(entries_of(thumbnails_).size(), 2u) << c.sql;
        EXPECT_EQ(read_text_file(thumbnails_ / identity_ / "l0" / "3f" / "1-ab.jpg"), "thumbnail");
    }
}

}  // namespace
}  // namespace palomir::catalog
