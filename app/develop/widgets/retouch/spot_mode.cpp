/*
 * Translates between the stored retouch mode and the SpotMode used by the widgets, and gives each
 * mode its title, help text, symbol and id. The functions keep no state. Their switches over
 * SpotMode have no default label, so a compiler that checks switches can report an enumerator left
 * out; remove breaks out to the final return, which also gives every path a value.
 */
#include "palomir/develop/retouch/spot_mode.hpp"

#include "palomir/develop/develop_text.hpp"
#include "palomir/style/symbol_catalog.hpp"

namespace palomir::develop {

namespace v1 = palomir::v1;

v1::RetouchMode retouchMode(SpotMode mode) {
    switch (mode) {
        case SpotMode::heal:
            return v1::RETOUCH_MODE_HEAL;
        case SpotMode::clone:
            return v1::RETOUCH_MODE_CLONE;
        case SpotMode::remove:
            break;
    }
    return v1::RETOUCH_MODE_REMOVE;
}

// Clone, remove and heal survive the trip through retouchMode() and back. Any other number reads
// as heal, so writing the result back stores RETOUCH_MODE_HEAL in place of the old number.
SpotMode spotMode(v1::RetouchMode mode) {
    // A stored number may lie outside the enumeration: compared as a number.
    switch (static_cast<int>(mode)) {
        case v1::RETOUCH_MODE_CLONE:
            return SpotMode::clone;
        case v1::RETOUCH_MODE_REMOVE:
            return SpotMode::remove;
        default:
            return SpotMode::heal;
    }
}

client::LocalizedText spotModeTitle(SpotMode mode) {
    switch (mode) {
        case SpotMode::heal:
            return developText(QStringLiteral("develop.heal.heal"));
        case SpotMode::clone:
            return developText(QStringLiteral("develop.heal.clone"));
        case SpotMode::remove:
            break;
    }
    return developText(QStringLiteral("develop.heal.removeObject"));
}

client::LocalizedText spotModeHelp(SpotMode mode) {
    switch (mode) {
        case SpotMode::heal:
            return developText(QStringLiteral("develop.heal.heal.help"));
        case SpotMode::clone:
            return developText(QStringLiteral("develop.heal.clone.help"));
        case SpotMode::remove:
            break;
    }
    return developText(QStringLiteral("develop.heal.removeObject.help"));
}

QString spotModeSymbol(SpotMode mode) {
    switch (mode) {
        case SpotMode::heal:
            return style::symbol("bandage");
        case SpotMode::clone:
            return style::symbol("square.on.square.dashed");
        case SpotMode::remove:
            break;
    }
    return style::symbol("wand.and.sparkles");
}

// These strings are fixed and do not go through developText(), so unlike the titles they stay the
// same in every language.
QString spotModeID(SpotMode mode) {
    switch (mode) {
        case SpotMode::heal:
            return QStringLiteral("heal");
        case SpotMode::clone:
            return QStringLiteral("clone");
        case SpotMode::remove:
            break;
    }
    return QStringLiteral("remove");
}

}  // namespace palomir::develop
