// What the retouch tool edits with.
#include "palomir/develop/spot_editing.hpp"

#include <utility>

namespace palomir::develop {

SpotEditing::~SpotEditing() = default;

void SpotEditing::setSelectedSpotID(std::optional<std::string> id) {
    if (selectedSpotID_ == id) return;
    selectedSpotID_ = std::move(id);
    emit spotsChanged();
}

void SpotEditing::setSpotMode(palomir::v1::RetouchMode mode) {
    if (spotMode_ == mode) return;
    spotMode_ = mode;
    emit spotsChanged();
}

void SpotEditing::setSpotSize(double size) {
    if (spotSize_ == size) return;
    spotSize_ = size;
    emit spotsChanged();
}

void SpotEditing::setSpotFeather(double feather) {
    if (spotFeather_ == feather) return;
    spotFeather_ = feather;
    emit spotsChanged();
}

}  // namespace palomir::develop
