// palomir_delete_catalog through the loaded library.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "backend_library.hpp"
#include "palomir/catalog/catalog.hpp"
#include "temp_dir.hpp"
#include "wire_schema.hpp"

namespace palomir::testing {
namespace {

// The outcome of one call: whether it succeeded, and its error when not.
struct Deletion {
    bool deleted = false;
    WireError error;
};

Deletion delete_catalog(const std::string& package, const std::string& thumbnail_cache) {
    palomir_host_options options{};
    options.thumbnail_cache = thumbnail_cache.c_str();
    std::uint8_t* error = nullptr;
    std::size_t error_length = 0;
    Deletion result;
    result.deleted = backend().delete_catalog(&options, package.c_str(), &error, &error_length);
    if (error != nullptr) {
        result.error = decode_error({reinterpret_cast<const char*>(error), error_length});
        backend().free(error);
    }
    return result;
}

class DeleteCatalogTest : public ::testing::Test {
  protected:
    void SetUp() override {
        Result<catalog::Catalog> made = catalog::Catalog::open(package_, true);
        ASSERT_TRUE(made.ok());
        identity_ = *catalog::catalog_id(*made);
        std::filesystem::create_directories(thumbnails_ / identity_ / "l0");
    }

    TempDir dir_;
    std::filesystem::path package_ = dir_ / "Photos.palomir";
    std::filesystem::path thumbnails_ = dir_ / "thumbnails";
    std::string identity_;
};

TEST_F(DeleteCatalogTest, AFolderWithoutACatalogIsAlreadyDeleted) {
    write_text_file(dir_ / "Pictures" / "holiday.jpg", "picture");
    const Deletion result = delete_catalog((dir_ / "Pictures").string(), thumbnails_.string());
    EXPECT_TRUE(result.deleted);
    EXPECT_EQ(result.error.code, "");
    EXPECT_EQ(read_text_file(dir_ / "Pictures" / "holiday.jpg"), "picture");
}

TEST_F(DeleteCatalogTest, ThePackageGoesWithItsThumbnailFolder) {
    const Deletion result = delete_catalog(package_.string(), thumbnails_.string());
    EXPECT_TRUE(result.deleted) << result.error.message;
    EXPECT_FALSE(std::filesystem::exists(package_));
    EXPECT_FALSE(std::filesystem::exists(thumbnails_ / identity_));
    EXPECT_TRUE(std::filesystem::exists(thumbnails_));
}

TEST_F(DeleteCatalogTest, ALockedPackageIsRefusedAndKept) {
    Result<catalog::Catalog> holder = catalog::Catalog::open(package_, false);
    ASSERT_TRUE(holder.ok());
    const Deletion result = delete_catalog(package_.string(), thumbnails_.string());
    EXPECT_FALSE(result.deleted);
    EXPECT_EQ(result.error.code, "CATALOG_LOCKED");
    EXPECT_EQ(result.error.message, "another host has this catalog open");
    EXPECT_EQ(result.error.details,
              (std::map<std::string, std::string>{{"path", (package_ / "catalog.lock").string()}}));
    EXPECT_TRUE(std::filesystem::exists(package_ / "catalog.sqlite"));
    EXPECT_TRUE(std::filesystem::exists(thumbnails_ / identity_ / "l0"));
}

}  // namespace
}  // namespace palomir::testing
