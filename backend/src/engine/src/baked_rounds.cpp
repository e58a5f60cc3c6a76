/*
 * Repeats a render until the baked results it needs exist. submit_baked() schedules the work, and
 * if the work lists missing bakes, requests them and schedules the same work again from their
 * callback; otherwise done receives the outcome. The rounds share the set of attempted keys, which
 * ends a chain that keeps asking for the same results.
 */
#include "palomir/engine/baked_rounds.hpp"

#include <algorithm>
#include <utility>

namespace palomir::engine::detail {

namespace {
// Rounds in a row that may ask again only for results requested before.
constexpr std::int32_t k_repeated_rounds = 3;
}  // namespace

// A longest_side of 0 sets no limit. Otherwise a larger plan lowers request.scale in place and is
// made again: 6000 x 4000 with a limit of 1500 turns scale 1 into 0.25.
Result<RenderPlan> plan_for(const RenderInputs& inputs, const document::EditDocument& document,
                            RenderRequest& request, std::uint32_t longest_side,
                            const BakedResults& baked) {
    Result<RenderPlan> planned = plan(inputs.source, document, request, inputs.resources, baked);
    if (longest_side == 0 || !planned.ok()) {
        return planned;
    }
    const pipeline::ImageSize size = planned.value().output_size;
    const std::uint32_t larger = std::max(size.width, size.height);
    if (larger <= longest_side) {
        return planned;
    }
    request.scale = request.scale * longest_side / larger;
    return plan(inputs.source, document, request, inputs.resources, baked);
}

Error waiting_for_bakes() {
    return Error(ErrorCode::cancelled, "the render waits for baked results")
        .with_detail("reason", std::string("pending"));
}

void submit_baked(RenderScheduler& scheduler, Bakes& bakes, RenderPriority priority,
                  std::shared_ptr<const RoundWork> work, std::shared_ptr<const RoundDone> done,
                  std::stop_token stop, std::shared_ptr<AttemptedKeys> attempted,
                  std::int32_t rounds) {
    auto pending = std::make_shared<std::vector<PendingBake>>();
    RenderJob job;
    job.priority = priority;
    job.key = 0;
    job.interrupt = true;
    job.cancellation = stop;
    job.work = [work, pending](const CancellationToken& token) {
        // Emptied first, so a second run of this job would not add to the bakes of the first.
        pending->clear();
        return (*work)(token, *pending);
    };
    job.completion = [&scheduler, &bakes, priority, work, done, stop, attempted, rounds,
                      pending](Status outcome) mutable {
        if (pending->empty() || stop.stop_requested()) {
            (*done)(std::move(outcome));
            return;
        }
        // The waiting status is dropped: the render goes on once baked.
        bool any_new = false;
        for (const PendingBake& bake : *pending) {
            // insert stands before the ||, so each key is recorded even after a new one was found.
            any_new = attempted->insert(bake.key).second || any_new;
        }
        if (any_new) {
            // A new key resets the count. Rounds that bring none raise it from 0 to 3, and the
            // next one fails with rounds 4.
            rounds = 0;
        } else if (rounds >= k_repeated_rounds) {
            (*done)(Error(ErrorCode::internal, "the render's baked results were not kept")
                        .with_detail("rounds", std::int64_t{k_repeated_rounds + 1}));
            return;
        } else {
            ++rounds;
        }
        bakes.request_all(
            *pending, priority,
            [&scheduler, &bakes, priority, work, done, stop, attempted, rounds](Status baked) {
                if (!baked.ok()) {
                    (*done)(std::move(baked));
                    return;
                }
                submit_baked(scheduler, bakes, priority, work, done, stop, attempted, rounds);
            },
            stop);
    };
    scheduler.submit(std::move(job));
}

}  // namespace palomir::engine::detail
