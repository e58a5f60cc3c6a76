/*
 * Routes a run by site colour to the function built for its width. Stages other than green hand
 * `copies` on as it is, null or not; green has a separate function for each way of reading, so a
 * null `copies` picks the one that takes no copies.
 */
#include "demosaic_widths_rows.hpp"

namespace palomir::operators::demosaic_rows {

void sixteen_sites(const Inputs& in, Stage stage, std::int32_t x, std::int32_t y,
                   std::int32_t count, kernels::rcd::SiteRows* copies, float* out) {
    if (stage != Stage::green) {
        sixteen_other_sites(in, stage, x, y, count, copies, out);
    } else if (copies != nullptr) {
        sixteen_green_copied(in, x, y, count, *copies, out);
    } else {
        sixteen_green_picked(in, x, y, count, out);
    }
}

void eight_sites(const Inputs& in, Stage stage, std::int32_t x, std::int32_t y, std::int32_t count,
                 kernels::rcd::SiteRows* copies, float* out) {
    if (stage != Stage::green) {
        eight_other_sites(in, stage, x, y, count, copies, out);
    } else if (copies != nullptr) {
        eight_green_copied(in, x, y, count, *copies, out);
    } else {
        eight_green_picked(in, x, y, count, out);
    }
}

}  // namespace palomir::operators::demosaic_rows
