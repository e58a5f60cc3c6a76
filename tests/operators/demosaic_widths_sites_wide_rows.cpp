#include "demosaic_widths_rows.hpp"

namespace palomir::operators::demosaic_rows {
namespace {

// One stage's run, a function of its own apiece (noinline: the dispatch
// below must not gather them back into one body).
template <Stage S>
__attribute__((target("avx512f,avx512vl,avx512dq,avx512bw"), flatten, noinline)) void run(
    const Inputs& in, std::int32_t x, std::int32_t y, std::int32_t count,
    kernels::rcd::SiteRows* copies, float* out) {
    testing::stage_sites_of<kernels::Float16, S>(in, x, y, count, copies, out);
}

}  // namespace

void sixteen_other_sites(const Inputs& in, Stage stage, std::int32_t x, std::int32_t y,
                         std::int32_t count, kernels::rcd::SiteRows* copies, float* out) {
    switch (stage) {
        case Stage::diagonal_directions:
            run<Stage::diagonal_directions>(in, x, y, count, copies, out);
            break;
        case Stage::red_blue:
            run<Stage::red_blue>(in, x, y, count, copies, out);
            break;
        case Stage::red_blue_at_green:
            run<Stage::red_blue_at_green>(in, x, y, count, copies, out);
            break;
        default:
            break;
    }
}

}  // namespace palomir::operators::demosaic_rows
