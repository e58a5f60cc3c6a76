/*
 * Describes the kinds of mask part and turns them into names, symbols, titles and ready-made
 * messages, and messages back into kinds. One table links each kind with its raw name and symbol,
 * and the lookups by kind index straight into it. Other functions here move a part, list kinds by
 * group, make mask ids, turn a working colour into a display swatch and find the mask to show.
 * They return new values, references to lists built once, or a pointer into the caller's own data.
 */
#include "palomir/develop/mask_values.hpp"

#include <QUuid>
#include <algorithm>
#include <cmath>

#include "palomir/develop/develop_text.hpp"

namespace palomir::develop {

namespace v1 = palomir::v1;

namespace {

// The kinds' drawings are named where the symbol catalogue's check finds them.
constexpr const char* symbol(const char* name) { return name; }

// The raw name serves twice: partKind matches it when reading text, and title appends it to its
// text key. Changing one therefore affects both.
struct KindRow {
    PartKind kind;
    const char* raw;
    const char* symbol;
};

// Rows must stand in the order of the PartKind values, because row() uses the value as an index. A
// row out of place would give its kind another kind's name and symbol. This is also the order
// allPartKinds returns.
constexpr std::array<KindRow, 10> kKinds{{
    {PartKind::subject, "subject", symbol("person.and.background.dotted")},
    {PartKind::sky, "sky", symbol("cloud")},
    {PartKind::ground, "ground", symbol("mountain.2")},
    {PartKind::person, "person", symbol("person.2")},
    {PartKind::linearGradient, "linearGradient", symbol("square.bottomhalf.filled")},
    {PartKind::radialGradient, "radialGradient", symbol("circle.dashed")},
    {PartKind::brush, "brush", symbol("paintbrush")},
    {PartKind::luminanceRange, "luminanceRange", symbol("circle.lefthalf.filled")},
    {PartKind::colorRange, "colorRange", symbol("eyedropper.halffull")},
    {PartKind::imageMask, "imageMask", symbol("photo.on.rectangle")},
}};

const KindRow& row(PartKind kind) { return kKinds[static_cast<std::size_t>(kind)]; }

// Sets the task alone; defaultPart fills in mode and invert for every kind it builds.
v1::SelectionPart aiPart(v1::AiSelectionTask task) {
    v1::SelectionPart part;
    part.mutable_ai_selection()->set_task(task);
    return part;
}

void shift(v1::SourcePoint* point, double dx, double dy) {
    point->set_x(point->x() + dx);
    point->set_y(point->y() + dy);
}

}  // namespace

const std::vector<PartKind>& allPartKinds() {
    // Built from the table on first use and kept for the rest of the program, so the returned
    // reference stays valid.
    static const std::vector<PartKind> kinds = [] {
        std::vector<PartKind> out;
        out.reserve(kKinds.size());
        for (const KindRow& kind : kKinds) out.push_back(kind.kind);
        return out;
    }();
    return kinds;
}

std::string rawValue(PartKind kind) { return row(kind).raw; }

// The match is exact, including case; an unknown name gives no kind.
std::optional<PartKind> partKind(std::string_view raw) {
    for (const KindRow& kind : kKinds) {
        if (raw == kind.raw) return kind.kind;
    }
    return std::nullopt;
}

// Gives a part that can be placed at once. Colour ranges and pictures have no default, since they
// need a colour or an image id first; MaskEditing builds those after the pick.
std::optional<v1::SelectionPart> defaultPart(PartKind kind) {
    v1::SelectionPart part;
    switch (kind) {
        case PartKind::subject:
            part = aiPart(v1::AI_SELECTION_TASK_SUBJECT);
            break;
        case PartKind::sky:
            part = aiPart(v1::AI_SELECTION_TASK_SKY);
            break;
        case PartKind::ground:
            part = aiPart(v1::AI_SELECTION_TASK_GROUND);
            break;
        case PartKind::person:
            part = aiPart(v1::AI_SELECTION_TASK_PERSON);
            break;
        case PartKind::linearGradient: {
            // The line runs down the middle of the photo, from a quarter of the height to 0.55.
            // All positions here are fractions of the photo.
            v1::LinearGradient* gradient = part.mutable_linear_gradient();
            gradient->mutable_start()->set_x(0.5);
            gradient->mutable_start()->set_y(0.25);
            gradient->mutable_end()->set_x(0.5);
            gradient->mutable_end()->set_y(0.55);
            break;
        }
        case PartKind::radialGradient: {
            v1::RadialGradient* gradient = part.mutable_radial_gradient();
            gradient->mutable_centre()->set_x(0.5);
            gradient->mutable_centre()->set_y(0.5);
            gradient->set_radius_x(0.25);
            gradient->set_radius_y(0.25);
            gradient->set_rotation(0);
            gradient->set_feather(50);
            break;
        }
        case PartKind::brush:
            // The call is needed although its result is unused: it sets the kind to brush, with no
            // strokes yet. Without it the part would have no kind at all.
            part.mutable_brush();
            break;
        case PartKind::luminanceRange: {
            v1::LuminanceRange* range = part.mutable_luminance_range();
            range->set_low(60);
            range->set_high(100);
            range->set_falloff(20);
            break;
        }
        case PartKind::colorRange:
        case PartKind::imageMask:
            return std::nullopt;
    }
    part.set_mode(v1::SELECTION_MODE_ADD);
    part.set_invert(false);
    return part;
}

// The sky kind, for example, uses the key develop.mask.kind.sky, so every raw name needs a text
// under this prefix.
client::LocalizedText title(PartKind kind) {
    return developText(QStringLiteral("develop.mask.kind.") + QString::fromLatin1(row(kind).raw));
}

std::string symbolName(PartKind kind) { return row(kind).symbol; }

// The reverse of defaultPart. The AI kinds share one message type and are told apart by their
// task; an unknown task or an unset kind gives no value, so callers must test the result.
std::optional<PartKind> partKind(const v1::SelectionPart& part) {
    switch (part.kind_case()) {
        case v1::SelectionPart::kLinearGradient:
            return PartKind::linearGradient;
        case v1::SelectionPart::kRadialGradient:
            return PartKind::radialGradient;
        case v1::SelectionPart::kBrush:
            return PartKind::brush;
        case v1::SelectionPart::kLuminanceRange:
            return PartKind::luminanceRange;
        case v1::SelectionPart::kColorRange:
            return PartKind::colorRange;
        case v1::SelectionPart::kImageMask:
            return PartKind::imageMask;
        case v1::SelectionPart::kAiSelection:
            switch (part.ai_selection().task()) {
                case v1::AI_SELECTION_TASK_SUBJECT:
                    return PartKind::subject;
                case v1::AI_SELECTION_TASK_PERSON:
                    return PartKind::person;
                case v1::AI_SELECTION_TASK_SKY:
                    return PartKind::sky;
                case v1::AI_SELECTION_TASK_GROUND:
                    return PartKind::ground;
                default:
                    return std::nullopt;
            }
        case v1::SelectionPart::KIND_NOT_SET:
            return std::nullopt;
    }
    return std::nullopt;
}

// Works on a copy and leaves the given part alone. Both ends of a linear gradient and every point
// of every stroke get the same offset, which keeps their shape. Kinds without a case, such as
// ranges and AI selections, come back unchanged. Positions are not held within 0 to 1.
v1::SelectionPart moved(const v1::SelectionPart& part, double dx, double dy) {
    v1::SelectionPart copy = part;
    switch (copy.kind_case()) {
        case v1::SelectionPart::kLinearGradient:
            shift(copy.mutable_linear_gradient()->mutable_start(), dx, dy);
            shift(copy.mutable_linear_gradient()->mutable_end(), dx, dy);
            break;
        case v1::SelectionPart::kRadialGradient:
            shift(copy.mutable_radial_gradient()->mutable_centre(), dx, dy);
            break;
        case v1::SelectionPart::kBrush:
            for (v1::BrushStroke& stroke : *copy.mutable_brush()->mutable_strokes()) {
                for (v1::BrushPoint& point : *stroke.mutable_points()) {
                    point.set_x(point.x() + dx);
                    point.set_y(point.y() + dy);
                }
            }
            break;
        case v1::SelectionPart::kImageMask: {
            v1::ImageMask* mask = copy.mutable_image_mask();
            // A picture without a centre sits in the middle of the photo.
            if (!mask->has_centre()) {
                // This must come before the shift, which would otherwise start from a new centre
                // at (0, 0). With dx 0.1 and dy 0 the picture ends at (0.6, 0.5).
                mask->mutable_centre()->set_x(0.5);
                mask->mutable_centre()->set_y(0.5);
            }
            shift(mask->mutable_centre(), dx, dy);
            break;
        }
        default:
            break;
    }
    return copy;
}

const std::vector<PartGroup>& allPartGroups() {
    static const std::vector<PartGroup> groups{PartGroup::ai, PartGroup::drawn, PartGroup::range,
                                               PartGroup::picture};
    return groups;
}

// The groups together hold each of the ten kinds once: 4, 3, 2 and 1. A new kind needs a place
// here as well as a table row. The order within a group is its own: person comes before sky here,
// unlike in the table.
std::vector<PartKind> kinds(PartGroup group) {
    switch (group) {
        case PartGroup::ai:
            return {PartKind::subject, PartKind::person, PartKind::sky, PartKind::ground};
        case PartGroup::drawn:
            return {PartKind::brush, PartKind::linearGradient, PartKind::radialGradient};
        case PartGroup::range:
            return {PartKind::luminanceRange, PartKind::colorRange};
        case PartGroup::picture:
            return {PartKind::imageMask};
    }
    return {};
}

// The result is "mask-" and the first eight hex digits of a random UUID, in the form
// mask-1f3a9c07.
std::string newMaskID() {
    // Qt's default text form is braced; the backend takes only letters,
    // digits, "-" and "_" in identifiers.
    const QString uuid = QUuid::createUuid().toString(QUuid::WithoutBraces).left(8).toLower();
    return "mask-" + uuid.toStdString();
}

// Shows the hue and saturation of a colour, not its brightness. Each matrix row adds up to about
// 1, so equal red, green and blue stay equal: any grey above black ends up white.
std::array<double, 3> swatch(const v1::WorkingColor& color) {
    const double r = color.red();
    const double g = color.green();
    const double b = color.blue();
    std::array<double, 3> out{
        1.6605 * r - 0.5876 * g - 0.0728 * b,
        -0.1246 * r + 1.1329 * g - 0.0083 * b,
        -0.0182 * r - 0.1006 * g + 1.1187 * b,
    };
    // The matrix can give negative values for strong colours; they are cut to 0 so that the
    // results stay within 0 to 1.
    for (double& v : out) v = std::max(v, 0.0);
    const double m = std::max({out[0], out[1], out[2]});
    for (double& v : out) {
        // Dividing by the largest channel brings it to 1, and black stays black without a division
        // by zero. The next line applies the sRGB curve, which takes 0.5 to about 0.735.
        v = m > 0 ? v / m : 0.0;
        v = v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1.0 / 2.4) - 0.055;
    }
    return out;
}

// A draft replaces the stored mask, but only while the document still holds a mask with that id; a
// leftover draft alone is not shown. The pointer leads into the document or the drafts, so it is
// good only until they change.
const v1::LocalAdjustment* shownMask(const std::optional<v1::EditDocument>& document,
                                     const std::map<std::string, v1::LocalAdjustment>& drafts,
                                     const std::string& id) {
    if (!document) return nullptr;
    for (const v1::LocalAdjustment& local : document->local_adjustments()) {
        if (local.id() != id) continue;
        const auto draft = drafts.find(id);
        return draft != drafts.end() ? &draft->second : &local;
    }
    return nullptr;
}

}  // namespace palomir::develop
