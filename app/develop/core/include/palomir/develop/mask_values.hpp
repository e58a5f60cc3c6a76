#pragma once

// The values of the mask tool: the kinds of selection parts the user can add,
// their groups, the drag actions on a part, the part that waits for a picked
// colour or a chosen mask picture, the brief highlight of the selection and
// what a click on the picture does. Plain values; any thread.

#include <array>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "palomir/client/localized_text.hpp"
#include "palomir/v1/document.pb.h"

namespace palomir::develop {

enum class PartKind {
    subject,
    sky,
    ground,
    person,
    linearGradient,
    radialGradient,
    brush,
    luminanceRange,
    colorRange,
    imageMask,
};

// Every kind, in the order of the enumeration.
const std::vector<PartKind>& allPartKinds();
// The case name: "subject", "linearGradient" ...
std::string rawValue(PartKind kind);
// None for any string that is not a case name.
std::optional<PartKind> partKind(std::string_view rawValue);
// The part a new part of the kind starts with; none for the two kinds that
// wait for a further input (a picked colour, a chosen mask picture).
std::optional<palomir::v1::SelectionPart> defaultPart(PartKind kind);
// "develop.mask.kind." followed by the raw value, in the develop table.
client::LocalizedText title(PartKind kind);
// The name of the kind's drawing in the symbol catalogue.
std::string symbolName(PartKind kind);
// The kind of an existing part; none for a part without a kind and for a
// machine-learning selection whose task is not one of the four.
std::optional<PartKind> partKind(const palomir::v1::SelectionPart& part);

// A copy of the part moved by (dx, dy) in normalised source coordinates.
palomir::v1::SelectionPart moved(const palomir::v1::SelectionPart& part, double dx, double dy);

// The sections of the kind picker.
enum class PartGroup { ai, drawn, range, picture };
const std::vector<PartGroup>& allPartGroups();
// The kinds of a group in the order the picker shows them.
std::vector<PartKind> kinds(PartGroup group);

// What a drag on the picture does to the selected part.
enum class PartAction { edit, erase, move };

// A part that waits for its input: the kind chosen, the mask that will take
// it (none: a new mask) and how it combines with the other parts.
struct PendingPart {
    PartKind kind = PartKind::colorRange;
    std::optional<std::string> maskID;
    palomir::v1::SelectionMode mode = palomir::v1::SELECTION_MODE_ADD;
    PendingPart() = default;
    PendingPart(PartKind kind, std::optional<std::string> maskID, palomir::v1::SelectionMode mode)
        : kind(kind), maskID(std::move(maskID)), mode(mode) {}
    friend bool operator==(const PendingPart&, const PendingPart&) = default;
};

// The highlight being shown: a mask, or one part of it, at an opacity in percent.
struct SelectionFlash {
    std::string maskID;
    std::optional<int> part;
    double opacity = 50;
    SelectionFlash() = default;
    SelectionFlash(std::string maskID, std::optional<int> part, double opacity)
        : maskID(std::move(maskID)), part(part), opacity(opacity) {}
    friend bool operator==(const SelectionFlash&, const SelectionFlash&) = default;
};

// What a click on the picture does in the mask tool.
enum class ClickTarget { firstColor, color, instance };

// A fresh mask id: "mask-" and 8 lower-case hexadecimal digits.
std::string newMaskID();

// The mask `id` as the user sees it: its live draft in `drafts`, else the
// document's; none when the document holds no mask of that id. Looks it up in
// place, so a gesture on one mask of many copies only that mask.
const palomir::v1::LocalAdjustment* shownMask(
    const std::optional<palomir::v1::EditDocument>& document,
    const std::map<std::string, palomir::v1::LocalAdjustment>& drafts, const std::string& id);

// The display colour of a working colour's swatch: its hue and saturation
// at full brightness, sRGB-encoded red, green and blue.
std::array<double, 3> swatch(const palomir::v1::WorkingColor& color);

}  // namespace palomir::develop
