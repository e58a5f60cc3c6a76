// The model cache's lock and key: the cache folder survives while the system
// and the installed models stay the same, and goes when they change.

#include "palomir/ai/model_cache.hpp"

#include <gtest/gtest.h>
#include <sys/utsname.h>

#include "model_test_support.hpp"
#include "palomir/ai/runtime_version.hpp"
#include "temp_dir.hpp"

namespace palomir::ai {
namespace {

using palomir::testing::read_text_file;
using palomir::testing::TempDir;
using palomir::testing::write_text_file;

std::string system_line() {
    utsname names{};
    EXPECT_EQ(::uname(&names), 0);
    return fmt::format("system {} libtorch {}\n", names.release, libtorch_version());
}

class ModelCache : public ::testing::Test {
  protected:
    ModelCache() {
        write_text_file(models_ / "a-model" / "install.txt", "format 1\nid a-model\n");
        write_text_file(models_ / "b-model" / "install.txt", "format 1\nid b-model\n");
    }

    // Fills the cache folder as the runtime would; returns its size.
    std::uint64_t fill_cache() {
        write_text_file(cache_ / "bundle" / "compiled.bin", std::string(3000, 'c'));
        return 3000;
    }

    TempDir dir_;
    testing::ScopedEnvironment cache_home_{"XDG_CACHE_HOME", dir_ / "caches"};
    testing::ScopedEnvironment home_{"HOME", dir_ / "home"};
    std::filesystem::path models_ = dir_ / "models";
    std::filesystem::path cache_ = dir_ / "caches" / "Palomir" / "model-cache";
    std::filesystem::path key_ = dir_ / "caches" / "Palomir" / "palomir-model-cache.key";
};

TEST_F(ModelCache, TheCacheLivesInTheApplicationCacheFolder) {
    EXPECT_EQ(application_cache_directory(), dir_ / "caches" / "Palomir");
    EXPECT_EQ(core_ml_cache_directory(), cache_);

    ::setenv("XDG_CACHE_HOME", "relative/caches", 1);
    EXPECT_EQ(application_cache_directory(), dir_ / "home" / ".cache" / "Palomir");
}

TEST_F(ModelCache, TheKeyNamesTheSystemAndEveryInstallationRecordInPathOrder) {
    write_text_file(models_ / "stray.txt", "not a model");
    write_text_file(models_ / "no-record" / "model.pt", "x");
    std::filesystem::create_directories(models_ / "folder-record" / "install.txt");
    EXPECT_EQ(detail::core_ml_cache_key(models_), system_line() +
                                                      "model a-model\nformat 1\nid a-model\n" +
                                                      "model b-model\nformat 1\nid b-model\n");
    EXPECT_EQ(detail::core_ml_cache_key(dir_ / "no models"), system_line());
}

TEST_F(ModelCache, ARefreshRemovesTheCacheOnlyWhenTheKeyChanged) {
    // Without a cache folder nothing is written.
    EXPECT_EQ(refresh_core_ml_cache_key(models_, false), 0u);
    EXPECT_FALSE(std::filesystem::exists(key_));

    // The first check finds no key: the cache goes and the key is written.
    const std::uint64_t size = fill_cache();
    EXPECT_EQ(refresh_core_ml_cache_key(models_, false), size);
    EXPECT_FALSE(std::filesystem::exists(cache_));
    EXPECT_EQ(read_text_file(key_), detail::core_ml_cache_key(models_));

    // Unchanged key: the cache stays.
    fill_cache();
    EXPECT_EQ(refresh_core_ml_cache_key(models_, true), 0u);
    EXPECT_TRUE(std::filesystem::exists(cache_));

    // A changed installation record: the cache goes again.
    write_text_file(models_ / "b-model" / "install.txt", "format 1\nid b-model\nversion 2\n");
    EXPECT_EQ(refresh_core_ml_cache_key(models_, true), size);
    EXPECT_FALSE(std::filesystem::exists(cache_));
    EXPECT_EQ(read_text_file(key_), detail::core_ml_cache_key(models_));
}

TEST_F(ModelCache, AClearingEmptiesTheKeySoTheNextCheckRemovesTheCacheAgain) {
    const std::uint64_t size = fill_cache();
    EXPECT_EQ(clear_core_ml_cache_key(true), size);
    EXPECT_FALSE(std::filesystem::exists(cache_));
    EXPECT_EQ(read_text_file(key_), "");

    fill_cache();
    {
        const CoreMLCacheLock lock(false);
        EXPECT_EQ(update_core_ml_cache_key(lock, models_), size);
    }
    EXPECT_EQ(read_text_file(key_), detail::core_ml_cache_key(models_));
    // A clearing with no cache folder does nothing.
    EXPECT_EQ(clear_core_ml_cache_key(true), 0u);
    EXPECT_EQ(read_text_file(key_), detail::core_ml_cache_key(models_));
}

TEST_F(ModelCache, TryOnlyWorkSkipsWhileALoadHoldsTheLock) {
    const std::uint64_t size = fill_cache();
    {
        const CoreMLCacheLock load(false);
        ASSERT_GE(load.descriptor(), 0);
        const CoreMLCacheLock other(true);
        EXPECT_TRUE(other.busy());
        EXPECT_EQ(other.descriptor(), -1);
        EXPECT_EQ(clear_core_ml_cache_key(true), 0u);
        EXPECT_EQ(refresh_core_ml_cache_key(models_, true), 0u);
        EXPECT_TRUE(std::filesystem::exists(cache_));
        EXPECT_EQ(read_text_file(key_), "");
    }
    const CoreMLCacheLock after(true);
    EXPECT_FALSE(after.busy());
    EXPECT_GE(after.descriptor(), 0);
    EXPECT_EQ(update_core_ml_cache_key(after, models_), size);
}

TEST_F(ModelCache, WithoutACacheFolderNothingIsLockedOrRemoved) {
    ::unsetenv("XDG_CACHE_HOME");
    ::unsetenv("HOME");
    fill_cache();
    const CoreMLCacheLock lock(false);
    EXPECT_TRUE(lock.directory().empty());
    EXPECT_EQ(lock.descriptor(), -1);
    EXPECT_FALSE(lock.busy());
    EXPECT_EQ(core_ml_cache_directory(), "");
    EXPECT_EQ(clear_core_ml_cache_key(false), 0u);
    EXPECT_EQ(refresh_core_ml_cache_key(models_, false), 0u);
    EXPECT_EQ(update_core_ml_cache_key(lock, models_), 0u);
    EXPECT_TRUE(std::filesystem::exists(cache_));
}

}  // namespace
}  // namespace palomir::ai
