#pragma once

// The slider scale of a number parameter, from the number schema that the
// backend's catalogue gives it. A pure function; any thread.

#include "palomir/style/slider_scale.hpp"
#include "palomir/v1/adjustment.pb.h"

namespace palomir::develop {

// The soft and hard ranges, the default and the step of the schema, with a
// step not above 0 taken as 1; the unit and the spacing of the schema's unit
// and display scale, unspecified and unknown numbers giving `none` and
// `linear`. Bounds that cannot form a range (a minimum above its maximum, a
// bound that is not a number) are put in order, a missing number taking the
// other bound's value; the first such schema of a run is logged.
style::SliderScale sliderScale(const v1::NumberSchema& schema);

}  // namespace palomir::develop
