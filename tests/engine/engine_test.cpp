/*
 * Exercises a whole engine: its creation, its answer to memory pressure, the first document of a
 * photo and a render through its scheduler. Apart from the creation that must fail, the engines
 * come from engine_with, whose factory checks the budgets it receives and installs a
 * RecordingBakes. That object writes into a BakesLog shared with the test, so the calls can still
 * be read after the engine is destroyed. The test of bulk memory changes a setting of the whole
 * process and puts it back at its end.
 */
#include "palomir/engine/engine.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "palomir/engine/bakes.hpp"
#include "palomir/engine/engine_impl.hpp"
#include "palomir/foundation/bulk_memory.hpp"
#include "palomir/io/picture_encoder.hpp"
#include "raw_fixtures.hpp"
#include "signal.hpp"
#include "temp_dir.hpp"

namespace palomir::engine {
namespace {

namespace fs = std::filesystem;

// What the engine asked of its baked-results machinery.
struct BakesLog {
    // The byte limits passed to trim_memory, in the order of the calls, so a test can check the
    // sequence of pressures as well as the values.
    std::vector<std::uint64_t> trims;
    int releases = 0;
    int stops = 0;
};

// Stands in for the baking machinery without baking: requests complete with success before
// request_all returns, and clear gives a fixed 150 that a test can recognise when the engine
// passes it on. The engine owns this object, so what has to outlive it goes to the shared log.
class RecordingBakes final : public detail::Bakes {
  public:
    explicit RecordingBakes(std::shared_ptr<BakesLog> log) : log_(std::move(log)) {}
    BakedResults results() override { return {}; }
    std::shared_ptr<const BakedImage> find(Hash128) override { return nullptr; }
    void request_all(std::span<const PendingBake>, RenderPriority, Completion completion,
                     std::stop_token) override {
        completion(Status());
    }
    void trim_memory(std::uint64_t bytes) override { log_->trims.push_back(bytes); }
    std::uint64_t clear() override { return 150; }
    std::optional<Error> compiled_model(const ai::ModelManifest&) override { return std::nullopt; }
    void release_models() override { ++log_->releases; }
    void stop() override { ++log_->stops; }

  private:
    std::shared_ptr<BakesLog> log_;
};

// These divide without remainder by the two and eight used under pressure: 8000 gives 4000 and
// 1000, and 4000 gives 2000 and 500.
constexpr MemoryBudgets k_budgets{8000, 8000, 4000, 3000};

EngineOptions options_with(fs::path library, const MemoryBudgets& budgets = k_budgets) {
    EngineOptions options;
    options.kernel_library = std::move(library);
    options.budgets = budgets;
    options.render_options.tile_size = 256;
    return options;
}

// The factory runs inside create_engine, and its check shows that the budgets of the options reach
// the bakes unchanged. It holds its own reference to the log, so the recorder does not depend on
// the caller's pointer.
Result<std::unique_ptr<Engine>> engine_with(const std::shared_ptr<BakesLog>& log,
                                            const MemoryBudgets& expected = k_budgets) {
    return detail::create_engine(
        options_with(PALOMIR_KERNELS_PATH, expected),
        [log, expected](gpu::Device&, pipeline::GpuExecutor&, RenderScheduler&,
                        const EngineOptions&,
                        const MemoryBudgets& budgets) -> Result<std::unique_ptr<detail::Bakes>> {
            EXPECT_EQ(budgets, expected);
            return std::unique_ptr<detail::Bakes>(std::make_unique<RecordingBakes>(log));
        });
}

TEST(Engine, AMissingKernelLibraryFailsTheCreation) {
    bool asked_for_bakes = false;
    const Result<std::unique_ptr<Engine>> made = detail::create_engine(
        options_with("/nonexistent/kernels.so"),
        [&](gpu::Device&, pipeline::GpuExecutor&, RenderScheduler&, const EngineOptions&,
            const MemoryBudgets&) -> Result<std::unique_ptr<detail::Bakes>> {
            // The flag must stay false: the kernels have to load before the factory is called, so
            // a failed load leaves no bakes behind to stop.
            asked_for_bakes = true;
            return detail::unavailable_bakes(nullptr);
        });
    ASSERT_FALSE(made.ok());
    EXPECT_FALSE(asked_for_bakes);
    // The public way of creating an engine, which takes no factory, has to refuse the same path.
    EXPECT_FALSE(Engine::create(options_with("/nonexistent/kernels.so")).ok());
}

TEST(Engine, MemoryPressureShrinksTheCachesAndNormalRestoresThem) {
    const auto log = std::make_shared<BakesLog>();
    Result<std::unique_ptr<Engine>> made = engine_with(log);
    ASSERT_TRUE(made.ok()) << describe_error(made.error());
    Engine& engine = *made.value();
    EXPECT_EQ(engine.sources().budget(), 8000U);

    // Shares are taken from the configured budget, not from the current one: critical leaves an
    // eighth, 1000 of 8000, and the milder warning after it raises the cache again to a half,
    // 4000.
    engine.respond_to(MemoryPressure::critical);
    EXPECT_EQ(engine.sources().budget(), 1000U);
    engine.respond_to(MemoryPressure::warning);
    EXPECT_EQ(engine.sources().budget(), 4000U);
    engine.respond_to(MemoryPressure::normal);
    EXPECT_EQ(engine.sources().budget(), 8000U);
    // The bakes get the same shares of their own 4000: 500, 2000 and then the whole.
    EXPECT_EQ(log->trims, (std::vector<std::uint64_t>{500, 2000, 4000}));
    // Critical and warning release the models, while normal does not.
    EXPECT_EQ(log->releases, 2);

    EXPECT_EQ(engine.clear_baked_results(), 150U);
    engine.stop();
    // Neither the second stop nor the destructor may reach the bakes again, hence one stop in the
    // log. The log can be read here because the test holds a reference of its own.
    engine.stop();
    made.value().reset();
    EXPECT_EQ(log->stops, 1);
}

TEST(Engine, MemoryPressureGivesTheKeptBulkMemoryBack) {
    const auto log = std::make_shared<BakesLog>();
    Result<std::unique_ptr<Engine>> made = engine_with(log);
    ASSERT_TRUE(made.ok()) << describe_error(made.error());
    // Kept exactly, with no room left below the process's peak.
    set_bulk_keep_room(0);
    struct Case {
        MemoryPressure pressure;
        bool released;
    };
    for (const Case each :
         {Case{MemoryPressure::warning, true}, Case{MemoryPressure::critical, true},
          Case{MemoryPressure::normal, false}}) {
        // Starts the case with nothing kept, so that the amount checked below comes from this
        // buffer alone. The normal case leaves its memory kept, which would otherwise add up.
        release_kept_bulk_memory();
        {
            // The buffer lives in an inner scope because its memory joins the kept memory when it
            // is destroyed, and that has to happen before the pressure is applied.
            Result<PageAlignedBuffer> texture =
                allocate_bulk(4 * k_huge_page_advice_bytes, BulkContent::written_in_full);
            ASSERT_TRUE(texture.ok());
            std::memset(texture->data(), 7, texture->mapped_size());
        }
        ASSERT_EQ(bulk_memory_use().kept_bytes, 4 * k_huge_page_advice_bytes);
        made.value()->respond_to(each.pressure);
        // Warning and critical must bring the kept bytes to zero, whereas normal must leave some.
        // The comparison with `released` covers both directions.
        EXPECT_EQ(bulk_memory_use().kept_bytes == 0, each.released)
            << static_cast<int>(each.pressure);
    }
    // The keep room belongs to the process, so tests that run later in this binary would inherit
    // the 0.
    set_bulk_keep_room(k_default_bulk_keep_room);
    release_kept_bulk_memory();
}

TEST(Engine, TheInitialDocumentIsTheDefaultOfThePhoto) {
    PALOMIR_SKIP_WITHOUT_RAW_FIXTURE("nikon_d1.nef");
    const auto log = std::make_shared<BakesLog>();
    Result<std::unique_ptr<Engine>> made = engine_with(log);
    ASSERT_TRUE(made.ok());
    Engine& engine = *made.value();

    const fs::path raw = palomir::testing::raw_fixture_path("nikon_d1.nef");
    const Result<document::EditDocument> camera = engine.initial_document(raw);
    ASSERT_TRUE(camera.ok()) << describe_error(camera.error());
    EXPECT_TRUE(camera.value().adjustment("white_balance").enabled);
    EXPECT_EQ(camera.value().adjustment("white_balance").values.enumeration("mode"), "as_shot");

    palomir::testing::TempDir folder;
    const fs::path picture = folder.path() / "grey.png";
    const std::vector<std::uint8_t> grey(16 * 8, 128);
    const Result<std::vector<std::uint8_t>> png = io::encode_grey_png(grey, 16, 8);
    ASSERT_TRUE(png.ok());
    // The stream is a temporary, closed and flushed at the end of this statement, so the file is
    // complete when the engine opens it.
    std::ofstream(picture, std::ios::binary)
        .write(reinterpret_cast<const char*>(png.value().data()),
               static_cast<std::streamsize>(png.value().size()));
    const Result<document::EditDocument> plain = engine.initial_document(picture);
    ASSERT_TRUE(plain.ok()) << describe_error(plain.error());
    // The hash covers the file's bytes as written, not the decoded pixels.
    EXPECT_EQ(plain.value().source().content_hash,
              hash_bytes(std::as_bytes(std::span(png.value()))));

    const Result<document::EditDocument> missing = engine.initial_document(folder.path() / "no");
    EXPECT_FALSE(missing.ok());
}

TEST(Engine, RendersADocumentOnItsRenderThread) {
    PALOMIR_SKIP_WITHOUT_RAW_FIXTURE("synthetic_bayer_rggb_1200.dng");
    const auto log = std::make_shared<BakesLog>();
    // A real render needs real budgets, as k_budgets would leave the caches a few thousand bytes.
    Result<std::unique_ptr<Engine>> made = engine_with(log, memory_budgets(std::uint64_t{8} << 30));
    ASSERT_TRUE(made.ok());
    Engine& engine = *made.value();
    const fs::path raw = palomir::testing::raw_fixture_path("synthetic_bayer_rggb_1200.dng");
    const Result<document::EditDocument> document = engine.initial_document(raw);
    ASSERT_TRUE(document.ok());

    pipeline::ImageSize rendered;
    // The work captures the test's locals by reference and runs on another thread. The test must
    // wait for the outcome before it reads `rendered` or lets those locals go.
    auto work = std::make_shared<const detail::RoundWork>(
        [&](const CancellationToken& token, std::vector<PendingBake>& pending) -> Status {
            Result<RenderInputs> inputs = engine.impl().open_inputs(raw, {});
            if (!inputs.ok()) return inputs.error();
            RenderRequest request;
            request.purpose = RenderPurpose::output;
            Result<RenderPlan> planned =
                engine.impl().plan_for(inputs.value(), document.value(), request, 300);
            if (!planned.ok()) return planned.error();
            // The missing bakes have to be handed out before the round ends with the waiting
            // status. The render below is reached once the plan needs none.
            pending = planned.value().pending_bakes;
            if (!pending.empty()) return detail::waiting_for_bakes();
            Result<gpu::Texture> texture = engine.impl().executor->render(
                planned.value().graph, planned.value().sink,
                pipeline::bounds(planned.value().output_size), engine.impl().render_options, token);
            if (!texture.ok()) return texture.error();
            rendered = {texture.value().descriptor().width, texture.value().descriptor().height};
            return Status();
        });
    testing::Outcomes outcomes;
    engine.impl().submit_baked(RenderPriority::output, work,
                               std::make_shared<const detail::RoundDone>(outcomes.completion("x")),
                               {});
    const std::vector<testing::Outcome> ended = outcomes.wait_for(1);
    ASSERT_TRUE(ended[0].status.ok()) << describe_error(ended[0].status.error());
    // The 300 given to plan_for comes back as the width, the longer side of this frame.
    EXPECT_EQ(rendered, (pipeline::ImageSize{300, 169}));
}

}  // namespace
}  // namespace palomir::engine
