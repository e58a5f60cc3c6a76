// The host's engine holder: no engine without a kernel library, one engine
// made on first use, failures not remembered, and the options it passes.

#include "palomir/service/engine_holder.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "temp_dir.hpp"

namespace palomir::service::detail {
namespace {

namespace fs = std::filesystem;

TEST(EngineHolder, WithoutAKernelLibraryEveryRequestForTheEngineFails) {
    EngineHolder holder("", "", nullptr, 0);
    // Asking twice shows that the second request gets the full error again, not some other state
    // left behind by the first.
    for (int i = 0; i < 2; ++i) {
        const Result<std::reference_wrapper<engine::Engine>> engine = holder.engine();
        ASSERT_FALSE(engine.ok());
        EXPECT_EQ(engine.error().code(), ErrorCode::invalid_argument);
        EXPECT_EQ(engine.error().message(), "the request cannot be carried out");
        EXPECT_EQ(std::get<std::string>(engine.error().details().at("argument")), "kernel_library");
        EXPECT_EQ(std::get<std::string>(engine.error().details().at("reason")),
                  "the host was started without a kernel library");
    }
    // Stopping must also work when no engine was ever made.
    holder.stop();
    EXPECT_FALSE(holder.has_engine());
}

TEST(EngineHolder, MakesOneEngineAndTriesAgainAfterAFailure) {
    const palomir::testing::TempDir dir;
    const fs::path library = dir / "kernels.so";
    // The holder is built while the library does not exist, so its path is first put to use by
    // engine(). Declaring dir before it keeps the folder until the holder is gone.
    EngineHolder holder(library, dir / "baked", nullptr, 0);
    // Not there yet: the failure is not remembered.
    EXPECT_FALSE(holder.engine().ok());
    EXPECT_FALSE(holder.has_engine());
    // Puts the library where the same holder already looks, so its next request can succeed.
    fs::copy_file(PALOMIR_KERNELS_PATH, library);
    const Result<std::reference_wrapper<engine::Engine>> first = holder.engine();
    ASSERT_TRUE(first.ok()) << describe_error(first.error());
    const Result<std::reference_wrapper<engine::Engine>> second = holder.engine();
    ASSERT_TRUE(second.ok());
    // Compares addresses, since two separate engines could otherwise look alike.
    EXPECT_EQ(&first.value().get(), &second.value().get());
    holder.stop();
}

// A memory setting of 0 counts as not given and leaves the budgets unset. The other case passes 16
// << 30 = 17179869184 bytes, or 16 GiB, computed in 64 bits because it would overflow a 32-bit
// int.
TEST(EngineHolder, BudgetsComeFromTheMemorySettingWhenItIsGiven) {
    const engine::EngineOptions derived = engine_options("k.so", "baked", nullptr, 0);
    EXPECT_FALSE(derived.budgets.has_value());
    EXPECT_EQ(derived.render_options.tile_size, 1024U);
    EXPECT_FALSE(derived.segment_pixel_limit.has_value());
    EXPECT_EQ(derived.baked_results_folder, "baked");
    const engine::EngineOptions given =
        engine_options("k.so", "baked", nullptr, std::uint64_t{16} << 30);
    ASSERT_TRUE(given.budgets.has_value());
    EXPECT_EQ(*given.budgets, engine::memory_budgets(std::uint64_t{16} << 30));
}

}  // namespace
}  // namespace palomir::service::detail
