/*
 * Names the develop tools for display and builds the text key under which a pending stage's
 * progress is kept apart.
 */
#include "palomir/develop/develop_values.hpp"

#include "palomir/develop/develop_text.hpp"

namespace palomir::develop {

client::LocalizedText title(Tool tool) {
    switch (tool) {
        case Tool::edit:
            return developText(QStringLiteral("develop.rail.edit"));
        case Tool::crop:
            return developText(QStringLiteral("develop.rail.crop"));
        case Tool::mask:
            return developText(QStringLiteral("develop.rail.masks"));
        case Tool::heal:
            return developText(QStringLiteral("develop.rail.heal"));
    }
    // A value that matches no case gets the edit title.
    return developText(QStringLiteral("develop.rail.edit"));
}

// The slash stays even without an item: adjustment "film" with an empty item gives "film/".
std::string progressKey(const palomir::v1::PendingStage& stage) {
    return stage.adjustment() + "/" + stage.item();
}

}  // namespace palomir::develop
