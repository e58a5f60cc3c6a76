// Mask parts picked on the picture (colour samples, instances, the first
// colour of a colour range), placing a mask picture and the brush preview.

#include <utility>

#include "palomir/client/service_clients.hpp"
#include "palomir/develop/mask_editing.hpp"

namespace palomir::develop {

namespace v1 = palomir::v1;
using client::Result;
using client::Task;

namespace {

// Subject and person selections take clicked instances. Sky and ground are AI selections too, but
// a click on them has no target.
bool takesInstances(const v1::SelectionPart& part) {
    if (!part.has_ai_selection()) return false;
    const v1::AiSelectionTask task = part.ai_selection().task();
    return task == v1::AI_SELECTION_TASK_SUBJECT || task == v1::AI_SELECTION_TASK_PERSON;
}

}  // namespace

// Tells what a click on the picture would do now. A waiting colour range is looked at first, so
// the click gives it its first colour even while another part is selected. With no waiting range
// and no part that takes picks, there is no target and click does nothing.
std::optional<ClickTarget> MaskEditing::clickTarget() const {
    if (pendingPart() && pendingPart()->kind == PartKind::colorRange)
        return ClickTarget::firstColor;
    const v1::SelectionPart* part = shownSelectedPart();
    if (!part) return std::nullopt;
    if (part->has_color_range()) return ClickTarget::color;
    if (takesInstances(*part)) return ClickTarget::instance;
    return std::nullopt;
}

// The target is fixed before the first wait, and each branch then waits for one answer. The point
// is in the normalised space of the cropped picture, the space named in both requests.
Task<> MaskEditing::click(QPointF point) {
    const std::optional<ClickTarget> target = clickTarget();
    if (!target) co_return;
    if (*target == ClickTarget::firstColor) {
        if (!pendingPart()) co_return;
        // The copy keeps the mask id as it was at the click, whatever becomes of the pending part
        // while the colour is fetched.
        const PendingPart pending = *pendingPart();
        std::optional<v1::WorkingColor> color = co_await sampleColor(point);
        // Without a colour nothing is placed, so a range placed here starts with exactly one
        // sample.
        if (!color) co_return;
        v1::SelectionPart part;
        part.set_mode(v1::SELECTION_MODE_ADD);
        part.set_invert(false);
        *part.mutable_color_range()->add_samples() = *color;
        part.mutable_color_range()->set_range(kFirstColorRange);
        placePart(std::move(part), PartKind::colorRange, pending.maskID);
        co_return;
    }
    // A late answer goes only to the part it was asked for: one that has
    // become another part (a brush with strokes, say) must not be turned into
    // a colour range or a selection.
    const std::optional<std::string> maskID = selectedMaskID();
    const std::optional<int> index = selectedPartIndex();
    // Mask id and index are captured by value, so they stay those of the click. Comparing them is
    // not enough: the part at the same index may have changed its kind meanwhile, so the kind is
    // tested as well.
    const auto stillAsked = [this, maskID, index](ClickTarget wanted) {
        if (selectedMaskID() != maskID || selectedPartIndex() != index) return false;
        const v1::SelectionPart* part = shownSelectedPart();
        if (!part) return false;
        return wanted == ClickTarget::color ? part->has_color_range() : takesInstances(*part);
    };
    if (*target == ClickTarget::color) {
        std::optional<v1::WorkingColor> color = co_await sampleColor(point);
        if (!color || !stillAsked(ClickTarget::color)) co_return;
        addColorSample(*color);
        co_return;
    }
    // Instances are stored in source coordinates, so the clicked point has to be mapped out of the
    // cropped picture first. A colour sample needs no such step, because its request names the
    // space itself.
    std::vector<QPointF> points{point};
    std::vector<std::optional<QPointF>> mapped = co_await photo_.mapPoints(
        std::move(points), v1::COORDINATE_SPACE_CROPPED_OUTPUT, v1::COORDINATE_SPACE_SOURCE);
    // A point without a source position adds nothing. The emptiness test must stay ahead of
    // front(), which needs an element.
    if (mapped.empty() || !mapped.front() || !stillAsked(ClickTarget::instance)) co_return;
    addInstance(*mapped.front());
}

// Gives no colour when there is no session, when the call fails or when the point was not sampled.
// Only the failed call is reported; the other two end quietly.
Task<std::optional<v1::WorkingColor>> MaskEditing::sampleColor(QPointF point) {
    const std::optional<std::string> session = photo_.session();
    if (!session) co_return std::nullopt;
    v1::SampleColorsRequest request;
    request.set_session_id(*session);
    request.set_space(v1::COORDINATE_SPACE_CROPPED_OUTPUT);
    v1::NormalizedPoint* sent = request.add_points();
    sent->set_x(point.x());
    sent->set_y(point.y());
    request.set_radius(kSampleRadius);
    request.set_stage(v1::SAMPLE_STAGE_WORKING);
    // Client and request are locals of the coroutine, so they live in its frame until the answer
    // has arrived.
    const client::RenderServiceClient render(host_);
    Result<v1::SampleColorsResponse> answer = co_await render.sampleColors(request);
    if (!answer.ok()) {
        report_(answer.error());
        co_return std::nullopt;
    }
    const v1::SampleColorsResponse& response = answer.value();
    // A successful answer can still lack a colour. The list is tested first because samples(0)
    // needs an element.
    if (response.samples().empty() || !response.samples(0).sampled()) co_return std::nullopt;
    v1::WorkingColor color;
    color.set_red(response.samples(0).red());
    color.set_green(response.samples(0).green());
    color.set_blue(response.samples(0).blue());
    co_return color;
}

// The selected part must already be a colour range, which click checks after its wait. On another
// kind color_range() would read as an empty range, and writing it back would replace that part's
// content.
void MaskEditing::addColorSample(const v1::WorkingColor& color) {
    const std::optional<v1::LocalAdjustment> mask = selectedMask();
    if (!mask || !selectedPartIndex()) return;
    const int index = *selectedPartIndex();
    if (index < 0 || index >= mask->selection().parts_size()) return;
    // A full part ignores the click: an unchanged mask would only make an empty revision.
    if (mask->selection().parts(index).color_range().samples_size() >= kMostSamples) return;
    updatePart(mask->id(), index, style::ChangePhase::ended, [&color](v1::SelectionPart& part) {
        v1::ColorRange range = part.color_range();
        // The limit is tested again on the part being edited, so it holds there whatever was read
        // before.
        if (range.samples_size() >= kMostSamples) return;
        *range.add_samples() = color;
        *part.mutable_color_range() = std::move(range);
    });
}

// The point must be in source coordinates, as click passes it. The part must already be an AI
// selection, since writing one into another kind replaces that kind. A full list ignores the
// click, as with colour samples.
void MaskEditing::addInstance(QPointF point) {
    const std::optional<v1::LocalAdjustment> mask = selectedMask();
    if (!mask || !selectedPartIndex()) return;
    const int index = *selectedPartIndex();
    if (index < 0 || index >= mask->selection().parts_size()) return;
    if (mask->selection().parts(index).ai_selection().instances_size() >= kMostInstances) return;
    updatePart(mask->id(), index, style::ChangePhase::ended, [point](v1::SelectionPart& part) {
        v1::AiSelection selection = part.ai_selection();
        if (selection.instances_size() >= kMostInstances) return;
        v1::SourcePoint* added = selection.add_instances();
        added->set_x(point.x());
        added->set_y(point.y());
        *part.mutable_ai_selection() = std::move(selection);
    });
}

// The preview shows only during an ongoing change; any other phase, such as ended, switches it
// off.
void MaskEditing::previewBrush(style::ChangePhase phase) {
    setPreviewsBrush(phase == style::ChangePhase::ongoing);
}

// --- Mask pictures ------------------------------------------------------------------------

void MaskEditing::placeMaskImage(const std::string& imageID) {
    // A picture is taken only while a picture part is waiting; otherwise the call does nothing.
    if (!pendingPart() || pendingPart()->kind != PartKind::imageMask) return;
    const std::optional<std::string> maskID = pendingPart()->maskID;
    v1::SelectionPart part;
    part.set_mode(v1::SELECTION_MODE_ADD);
    part.set_invert(false);
    v1::ImageMask* mask = part.mutable_image_mask();
    // The centre is left unset, which handleSources and moved both read as the middle of the
    // photo, (0.5, 0.5).
    mask->set_image_id(imageID);
    mask->set_scale(0);
    mask->set_rotation(0);
    placePart(std::move(part), PartKind::imageMask, maskID);
}

// --- What the tool picks ---------------------------------------------------------------

MaskPickState maskPickState(const std::optional<PendingPart>& pending,
                            const std::optional<v1::SelectionPart>& selected) {
    return maskPickState(pending, selected ? &*selected : nullptr);
}

// Follows the same order as clickTarget: a waiting colour range comes before the selected part,
// and subject and person are the kinds with instances. Keep the two in step, or the state shown
// and the effect of a click will differ.
MaskPickState maskPickState(const std::optional<PendingPart>& pending,
                            const v1::SelectionPart* selected) {
    if (pending && pending->kind == PartKind::colorRange) return MaskPickState::pendingColorRange;
    if (!selected) return MaskPickState::none;
    const std::optional<PartKind> kind = partKind(*selected);
    if (!kind) return MaskPickState::none;
    switch (*kind) {
        case PartKind::colorRange:
            return MaskPickState::colorRange;
        case PartKind::subject:
        case PartKind::person:
            return MaskPickState::aiInstances;
        default:
            return MaskPickState::none;
    }
}

MaskPickState MaskEditing::maskPickState() const {
    // The namespace must be spelled out, because inside the class the member of the same name
    // hides the free functions.
    return develop::maskPickState(pendingPart(), shownSelectedPart());
}

}  // namespace palomir::develop
