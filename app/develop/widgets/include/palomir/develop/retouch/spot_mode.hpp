#pragma once

// The three ways a retouch spot fills itself, as the retouch tool's controls
// show them: healing (blending in texture from its source), cloning (copying
// its source) and removing an object (filled from around it, without a
// source). Each has a title, an explanation and a symbol, and maps to and from
// the wire's `RetouchMode`. Plain values; any thread.

#include <QString>
#include <array>

#include "palomir/client/localized_text.hpp"
#include "palomir/v1/document.pb.h"

namespace palomir::develop {

enum class SpotMode { heal, clone, remove };

// Every mode, in the order the mode control offers them.
inline constexpr std::array<SpotMode, 3> allSpotModes = {SpotMode::heal, SpotMode::clone,
                                                         SpotMode::remove};

// The mode's position plus one.
palomir::v1::RetouchMode retouchMode(SpotMode mode);
// Unspecified and numbers the enumeration does not name give `heal`.
SpotMode spotMode(palomir::v1::RetouchMode mode);
// The raw number of a stored mode, which may be one no case names.
inline SpotMode spotMode(int mode) { return spotMode(static_cast<palomir::v1::RetouchMode>(mode)); }

client::LocalizedText spotModeTitle(SpotMode mode);
client::LocalizedText spotModeHelp(SpotMode mode);
QString spotModeSymbol(SpotMode mode);
// The segment id of a mode: "heal", "clone", "remove".
QString spotModeID(SpotMode mode);

}  // namespace palomir::develop
