#pragma once

// Renders that need baked machine-learning results run in rounds: each round
// plans, and when results are missing it lists them instead of rendering; the
// engine then has them baked at the render's priority and runs the round
// again. A render whose results keep disappearing between rounds is ended
// after three rounds that bring no new result.
//
// Threads: submit_baked may be called from any thread; the rounds' work and
// completions run on the render thread, a failing bake's completion on the
// thread that ended it.

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <stop_token>
#include <utility>
#include <vector>

#include "palomir/engine/bakes.hpp"
#include "palomir/engine/library_resources.hpp"
#include "palomir/engine/pending_bake.hpp"
#include "palomir/engine/plan.hpp"
#include "palomir/engine/render_request.hpp"
#include "palomir/engine/render_scheduler.hpp"
#include "palomir/engine/source.hpp"
#include "palomir/foundation/cancellation.hpp"
#include "palomir/foundation/error.hpp"

namespace palomir::engine {

// What a render opens before it plans.
struct RenderInputs {
    Source source;
    LibraryResources resources;
};

namespace detail {

// One round: fills the vector with the plan's pending bakes and, when there
// are any, returns waiting_for_bakes() without rendering.
using RoundWork = std::function<Status(const CancellationToken&, std::vector<PendingBake>&)>;
// The render's end, called once.
using RoundDone = std::function<void(Status)>;

struct HashOrder {
    bool operator()(const Hash128& a, const Hash128& b) const {
        return a.high != b.high ? a.high < b.high : a.low < b.low;
    }
};
using AttemptedKeys = std::set<Hash128, HashOrder>;

// The plan of the document over the inputs; when `longest_side` is not 0 and
// the plan's output is longer on a side, the request's scale is lowered to
// fit and the document planned again (the request then holds that scale).
Result<RenderPlan> plan_for(const RenderInputs& inputs, const document::EditDocument& document,
                            RenderRequest& request, std::uint32_t longest_side,
                            const BakedResults& baked);

// The end of a render that hands over a result: the rounds' error, or what
// they left in `work->result` (a Result the handler takes by value).
template <typename Work, typename Handler>
std::shared_ptr<const RoundDone> handing_over(std::shared_ptr<Work> work, Handler handler) {
    return std::make_shared<const RoundDone>(
        [work = std::move(work), handler = std::move(handler)](Status outcome) {
            if (!outcome.ok()) {
                handler(std::move(outcome).error());
                return;
            }
            handler(std::move(work->result));
        });
}

// CANCELLED "the render waits for baked results", detail "reason" "pending".
Error waiting_for_bakes();

// Runs the render's rounds on the scheduler until one renders, fails, is
// stopped, or asks only for results requested before for the fourth time
// running (then INTERNAL "the render's baked results were not kept", detail
// "rounds" 4). The first call passes an empty set and 0 rounds.
void submit_baked(RenderScheduler& scheduler, Bakes& bakes, RenderPriority priority,
                  std::shared_ptr<const RoundWork> work, std::shared_ptr<const RoundDone> done,
                  std::stop_token stop, std::shared_ptr<AttemptedKeys> attempted,
                  std::int32_t rounds);

}  // namespace detail
}  // namespace palomir::engine
