// The host's stores through GetStorage and ClearStorage host calls: real
// folders in a temporary home, a real catalog and a real thumbnail cache.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "error_details.hpp"
#include "host_calls.hpp"
#include "palomir/service/host.hpp"
#include "palomir/service/host_state.hpp"
#include "palomir/v1/catalog_service.pb.h"
#include "palomir/v1/system_service.pb.h"
#include "temp_dir.hpp"

namespace palomir::service {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view k_get_storage = "palomir.v1.SystemService/GetStorage";
constexpr std::string_view k_clear_storage = "palomir.v1.SystemService/ClearStorage";

// A ".baked" file name: 32 lower-case hexadecimal digits.
std::string baked_name(char digit) { return std::string(32, digit) + ".baked"; }

using testing::detail_text;

// Holds only the temporary folder. Each test starts its own host, because some files must exist
// before the host runs and others may be written only afterwards.
class Storage : public ::testing::Test {
  protected:
    // The variable belongs to the whole process, and the last argument replaces a value set by an
    // earlier test. It is set before a test body constructs its host, so the cache path lies in
    // this test's folder.
    void SetUp() override {
        // The compiled-model cache lies in the application's cache folder.
        ::setenv("XDG_CACHE_HOME", (top_ / "cache").c_str(), 1);
    }

    // Puts each store in its own folder below top_, so a test can tell from a path which store a
    // change touched.
    HostOptions options(bool read_only = false) const {
        HostOptions options;
        options.kernel_library = PALOMIR_KERNELS_PATH;
        options.thumbnail_cache = top_ / "thumbnails";
        options.baked_results_directory = top_ / "baked";
        options.models_directory = top_ / "models";
        options.read_only = read_only;
        return options;
    }

    // Returns the result unchecked, so tests can look at refusals too. The kinds are sent in the
    // given order, with duplicates kept.
    static Result<v1::ClearStorageResponse> clear(Host& host,
                                                  const std::vector<v1::StorageKind>& kinds) {
        v1::ClearStorageRequest request;
        for (const v1::StorageKind kind : kinds) request.add_kinds(kind);
        return testing::call_for<v1::ClearStorageResponse>(host, k_clear_storage,
                                                           request.SerializeAsString());
    }

    // An empty string is a valid serialized message with no fields set, so it serves as the
    // request. After a failed call the caller gets an empty response, whose size check then fails.
    static v1::GetStorageResponse storage(Host& host) {
        Result<v1::GetStorageResponse> answer =
            testing::call_for<v1::GetStorageResponse>(host, k_get_storage, "");
        EXPECT_TRUE(answer.ok());
        return answer.ok() ? answer.value() : v1::GetStorageResponse();
    }

    void open_catalog(Host& host) {
        v1::OpenCatalogRequest open;
        open.set_path((top_ / "Catalog.palomir").string());
        // The package does not exist in the new temporary folder, so the host is asked to create
        // it.
        open.set_create(true);
        const Result<v1::OpenCatalogResponse> opened = testing::call_for<v1::OpenCatalogResponse>(
            host, "palomir.v1.CatalogService/OpenCatalog", open.SerializeAsString());
        ASSERT_TRUE(opened.ok()) << describe_error(opened.error());
    }

    const palomir::testing::TempDir dir_;
    const fs::path top_ = fs::canonical(dir_.path());
};

TEST_F(Storage, ListsEveryStoreInOrderAndTheCatalogOnlyWhileOneIsOpen) {
    // The file carries a proper result name, 32 digits and the suffix, so its 300 bytes are
    // expected in the baked results' entry.
    palomir::testing::write_text_file(top_ / "baked" / baked_name('a'), std::string(300, 'a'));
    palomir::testing::write_text_file(top_ / "cache/Palomir/model-cache/m.bin",
                                      std::string(20, 'm'));
    Host host(HostMode::in_process, options());

    const v1::GetStorageResponse closed = storage(host);
    std::vector<v1::StorageKind> kinds;
    for (const v1::StorageUse& use : closed.uses()) kinds.push_back(use.kind());
    EXPECT_EQ(kinds, (std::vector<v1::StorageKind>{
                         v1::STORAGE_KIND_MODELS, v1::STORAGE_KIND_THUMBNAILS,
                         v1::STORAGE_KIND_BAKED_RESULTS, v1::STORAGE_KIND_COMPILED_MODELS}));
    // Stops the test on a wrong count, as the lines below index the entries by position.
    ASSERT_EQ(closed.uses_size(), 4);
    EXPECT_EQ(closed.uses(0).path(), (top_ / "models").string());
    EXPECT_FALSE(closed.uses(0).clearable());
    EXPECT_EQ(closed.uses(1).path(), (top_ / "thumbnails").string());
    EXPECT_TRUE(closed.uses(1).clearable());
    EXPECT_EQ(closed.uses(2).bytes(), 300u);
    EXPECT_EQ(closed.uses(3).path(), (top_ / "cache/Palomir/model-cache").string());
    EXPECT_EQ(closed.uses(3).bytes(), 20u);

    // The same host now lists five stores: the catalog goes to the front and moves the other
    // entries up by one, so models are found at index 1.
    open_catalog(host);
    const v1::GetStorageResponse open = storage(host);
    ASSERT_EQ(open.uses_size(), 5);
    EXPECT_EQ(open.uses(0).kind(), v1::STORAGE_KIND_CATALOG);
    EXPECT_EQ(open.uses(0).path(), (top_ / "Catalog.palomir").string());
    EXPECT_FALSE(open.uses(0).clearable());
    // The size of a new catalog is not fixed, so the test asks only that something was counted.
    EXPECT_GT(open.uses(0).bytes(), 0u);
    EXPECT_EQ(open.uses(1).kind(), v1::STORAGE_KIND_MODELS);
}

TEST_F(Storage, AKindThatIsNoCacheClearsNothing) {
    palomir::testing::write_text_file(top_ / "thumbnails/old/x.jpg", "thumbnail");
    Host host(HostMode::in_process, options());
    // Each request begins with a kind that may be cleared and ends with one that may not. The
    // thumbnail file must survive, which shows that the whole list is checked before anything is
    // removed.
    const std::vector<std::vector<v1::StorageKind>> requests = {
        {v1::STORAGE_KIND_THUMBNAILS, v1::STORAGE_KIND_CATALOG},
        {v1::STORAGE_KIND_THUMBNAILS, v1::STORAGE_KIND_MODELS},
        {v1::STORAGE_KIND_THUMBNAILS, v1::STORAGE_KIND_UNSPECIFIED},
        {v1::STORAGE_KIND_THUMBNAILS, static_cast<v1::StorageKind>(9)},
    };
    for (const std::vector<v1::StorageKind>& kinds : requests) {
        // The last kind is the one that differs between the requests, so it identifies the failing
        // case.
        SCOPED_TRACE(kinds.back());
        const Result<v1::ClearStorageResponse> refused = clear(host, kinds);
        ASSERT_FALSE(refused.ok());
        EXPECT_EQ(refused.error().code(), ErrorCode::invalid_argument);
        EXPECT_EQ(refused.error().message(), "a kind of storage is no cache");
        EXPECT_EQ(detail_text(refused.error(), "argument"), "kinds");
        EXPECT_EQ(detail_text(refused.error(), "reason"), "only caches are cleared");
        EXPECT_TRUE(fs::exists(top_ / "thumbnails/old/x.jpg"));
    }
    // An empty list is no error and does not stand for every cache: it succeeds and frees nothing.
    const Result<v1::ClearStorageResponse> nothing = clear(host, {});
    ASSERT_TRUE(nothing.ok());
    EXPECT_EQ(nothing.value().freed_bytes(), 0u);
    EXPECT_TRUE(fs::exists(top_ / "thumbnails/old/x.jpg"));
}

TEST_F(Storage, ClearingThumbnailsLeavesTheMergesWork) {
    palomir::testing::write_text_file(top_ / "thumbnails/old/x.jpg", std::string(40, 'x'));
    Host host(HostMode::in_process, options());
    // Written once the host runs: starting removes scratch an earlier process
    // left behind.
    palomir::testing::write_text_file(top_ / "thumbnails/merge-scratch/frame.tif", "scratch");
    // This file and the scratch file hold 7 bytes each, so the thumbnails would show 54 bytes
    // instead of 40 if the merges' work were counted.
    palomir::testing::write_text_file(top_ / "thumbnails/merge-previews/p.jpg", "preview");
    open_catalog(host);
    // The merges' work is not counted either.
    const v1::GetStorageResponse listed = storage(host);
    // With a catalog open the order is catalog, models, thumbnails, hence index 2.
    ASSERT_EQ(listed.uses(2).kind(), v1::STORAGE_KIND_THUMBNAILS);
    EXPECT_EQ(listed.uses(2).bytes(), 40u);
    const Result<v1::ClearStorageResponse> cleared = clear(host, {v1::STORAGE_KIND_THUMBNAILS});
    ASSERT_TRUE(cleared.ok()) << describe_error(cleared.error());
    EXPECT_EQ(cleared.value().freed_bytes(), 40u);
    // The old subfolder itself goes, not just the picture in it.
    EXPECT_FALSE(fs::exists(top_ / "thumbnails/old"));
    EXPECT_TRUE(fs::exists(top_ / "thumbnails/merge-scratch/frame.tif"));
    EXPECT_TRUE(fs::exists(top_ / "thumbnails/merge-previews/p.jpg"));
}

TEST_F(Storage, BakedResultsAreClearedOnceWithOrWithoutAnEngine) {
    // The second pass writes the files again, since the first has cleared the results, and starts
    // a new host after the first pass's host has been destroyed.
    for (const bool with_engine : {false, true}) {
        SCOPED_TRACE(with_engine);
        palomir::testing::write_text_file(top_ / "baked" / baked_name('a'), std::string(100, 'a'));
        palomir::testing::write_text_file(top_ / "baked" / baked_name('b'), std::string(28, 'b'));
        palomir::testing::write_text_file(top_ / "baked/keep.txt", "not a result");
        Host host(HostMode::in_process, options());
        if (with_engine) {
            // The engine is asked for on the host queue, where the holder is used; the lambda's
            // answer comes back to the test thread.
            ASSERT_TRUE(testing::on_host_queue(
                host, [&] { return host.state().engine_holder.engine().ok(); }));
        }
        // Confirms the condition under test before clearing: starting a host makes no engine, and
        // only the pass that asked for one has it.
        EXPECT_EQ(host.state().engine_holder.has_engine(), with_engine);
        // Names the same kind twice. The freed bytes must be 100 + 28 = 128, not twice that.
        const Result<v1::ClearStorageResponse> cleared =
            clear(host, {v1::STORAGE_KIND_BAKED_RESULTS, v1::STORAGE_KIND_BAKED_RESULTS});
        ASSERT_TRUE(cleared.ok()) << describe_error(cleared.error());
        EXPECT_EQ(cleared.value().freed_bytes(), 128u);
        EXPECT_FALSE(fs::exists(top_ / "baked" / baked_name('a')));
        // A file without a result's name stays, and its 12 bytes are not part of the 128 freed.
        EXPECT_TRUE(fs::exists(top_ / "baked/keep.txt"));
    }
}

// The file lies in a subfolder of the model cache. Its 64 bytes are counted, and afterwards the
// cache folder itself is gone, whereas clearing baked results leaves foreign files in place.
TEST_F(Storage, CompiledModelsAreClearedWhole) {
    palomir::testing::write_text_file(top_ / "cache/Palomir/model-cache/a/m.bin",
                                      std::string(64, 'm'));
    Host host(HostMode::in_process, options());
    const Result<v1::ClearStorageResponse> cleared =
        clear(host, {v1::STORAGE_KIND_COMPILED_MODELS});
    ASSERT_TRUE(cleared.ok());
    EXPECT_EQ(cleared.value().freed_bytes(), 64u);
    EXPECT_FALSE(fs::exists(top_ / "cache/Palomir/model-cache"));
}

TEST_F(Storage, AReadOnlyHostRefusesClearingBeforeReadingTheRequest) {
    Host host(HostMode::in_process, options(true));
    // The body is deliberately not a ClearStorage message. Getting read_only_host rather than a
    // complaint about the request shows that the host's mode is checked first.
    const Result<std::string> refused =
        testing::call_and_wait(host, k_clear_storage, "\xff\xff not a message");
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().code(), ErrorCode::read_only_host);
    // Reading is still allowed.
    EXPECT_EQ(storage(host).uses_size(), 4);
}

}  // namespace
}  // namespace palomir::service
