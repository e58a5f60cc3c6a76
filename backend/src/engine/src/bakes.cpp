#include "palomir/engine/bakes.hpp"

#include "palomir/foundation/check.hpp"

namespace palomir::engine::detail {
namespace {

class UnavailableBakes final : public Bakes {
  public:
    BakedResults results() override { return {}; }
    std::shared_ptr<const BakedImage> find(Hash128) override { return nullptr; }

    void request_all(std::span<const PendingBake> bakes, RenderPriority, Completion completion,
                     std::stop_token) override {
        PALOMIR_CHECK(static_cast<bool>(completion), "the outcome is received");
        if (bakes.empty()) {
            completion(Status());
            return;
        }
        completion(Error(ErrorCode::internal, "the engine cannot compute baked results"));
    }

    void trim_memory(std::uint64_t) override {}
    std::uint64_t clear() override { return 0; }
    void release_models() override {}
    void stop() override {}
};

}  // namespace

std::unique_ptr<Bakes> unavailable_bakes() { return std::make_unique<UnavailableBakes>(); }

}  // namespace palomir::engine::detail
