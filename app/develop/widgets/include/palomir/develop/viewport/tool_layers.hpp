#pragma once

// The on-photo layers and option bars of the mask, heal and crop tools, as
// the develop viewport hosts them: each is made with the develop model and
// laid over its rectangle by the viewport. GUI thread.

// The crop tool: the frame over the photo, the pointer layer around it and the options panel.
#include "palomir/develop/crop/crop_options.hpp"
#include "palomir/develop/crop/crop_overlay.hpp"
#include "palomir/develop/crop/crop_turn_area.hpp"
// The mask tool: the layer over the photo.
#include "palomir/develop/masks/mask_overlay.hpp"
// The retouch tool: the layer over the photo and the options bar.
#include "palomir/develop/retouch/heal_options.hpp"
#include "palomir/develop/retouch/heal_overlay.hpp"
