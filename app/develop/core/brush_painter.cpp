/*
 * Collects the positions of a brush stroke and maps them in batches from the cropped output to the
 * source photo. add() queues positions and starts a mapping task when none runs; that task loops
 * until the queue is empty, publishing progress and reporting the ongoing change after each batch.
 * finish() detaches the stroke, waits for that task, maps what is left and reports the end. The
 * coroutines share the stroke by shared_ptr, so it lives on after the painter has let go of it.
 */
#include "palomir/develop/brush_painter.hpp"

#include <cmath>
#include <utility>

#include "palomir/develop/develop_model.hpp"
#include "palomir/develop/retouch_spots.hpp"
#include "palomir/develop/task_outcome.hpp"

namespace palomir::develop {

struct BrushPainter::Stroke {
    std::string id = newStrokeID();
    std::vector<QPointF> points;
    std::vector<double> pressures;
    // Positions not yet sent for mapping, in step with `waitingPressures` index by index.
    std::vector<QPointF> waiting;
    std::vector<double> waitingPressures;
    // Counts the positions sent, also those that got no source position, so it can exceed the
    // number of `points`.
    std::size_t mapped = 0;
    // The task mapping this stroke's batches, while it runs.
    std::shared_ptr<TaskOutcome<void>> mapping;
    // Set by drop() and read by the coroutines after they resume.
    bool isDropped = false;
};

BrushPainter::BrushPainter(QObject* parent) : QObject(parent) {}

BrushPainter::~BrushPainter() = default;

void BrushPainter::setHover(std::optional<QPointF> hover) {
    if (hover_ == hover) return;
    hover_ = hover;
    emit hoverChanged();
}

std::optional<std::string> BrushPainter::activeStrokeID() const {
    if (!stroke_) return std::nullopt;
    return stroke_->id;
}

void BrushPainter::setStroke(std::shared_ptr<Stroke> stroke) {
    stroke_ = std::move(stroke);
    emit strokeChanged();
}

// Copies the stroke's state into the published fields and emits at most one signal, however many
// of them changed.
void BrushPainter::publish(const Stroke& stroke) {
    bool changed = false;
    if (strokeID_ != stroke.id) {
        strokeID_ = stroke.id;
        changed = true;
    }
    if (pressures_ != stroke.pressures) {
        pressures_ = stroke.pressures;
        changed = true;
    }
    if (mappedOutputs_ != stroke.mapped) {
        mappedOutputs_ = stroke.mapped;
        changed = true;
    }
    if (changed) emit publishedChanged();
}

bool BrushPainter::add(QPointF point, double pressure, DevelopModel& model,
                       ChangeHandler onChange) {
    if (!stroke_) {
        setStroke(std::make_shared<Stroke>());
        publish(*stroke_);
    }
    Stroke& stroke = *stroke_;
    // Only the last waiting position is compared. Once a batch has taken the queue, the next
    // position is accepted wherever it lies.
    if (!stroke.waiting.empty()) {
        const QPointF last = stroke.waiting.back();
        // A position that is not a number compares false and is kept.
        if (std::hypot(point.x() - last.x(), point.y() - last.y()) < kRepeatDistance) return false;
    }
    stroke.waiting.push_back(point);
    stroke.waitingPressures.push_back(pressure);
    // One task per stroke at a time keeps the batches in order; positions added while it runs are
    // picked up by its loop.
    if (!stroke.mapping) {
        stroke.mapping = TaskOutcome<void>::start(
            scope_, mapWaiting(this, stroke_, &model, std::move(onChange), true));
    }
    return true;
}

client::Task<> BrushPainter::mapWaiting(BrushPainter* painter, std::shared_ptr<Stroke> stroke,
                                        DevelopModel* model, ChangeHandler onChange, bool live) {
    while (!stroke->waiting.empty() && !stroke->isDropped) {
        // Takes the whole queue, so that positions added during the await gather in a fresh one.
        std::vector<QPointF> batch = std::exchange(stroke->waiting, {});
        std::vector<double> batchPressures = std::exchange(stroke->waitingPressures, {});
        // The copy is moved into the request; `batch` is still needed for its size afterwards.
        std::vector<QPointF> sent = batch;
        std::vector<std::optional<QPointF>> result = co_await model->pointMapping().mapPoints(
            std::move(sent), palomir::v1::COORDINATE_SPACE_CROPPED_OUTPUT,
            palomir::v1::COORDINATE_SPACE_SOURCE);
        if (stroke->isDropped) break;
        const std::size_t n = std::min(result.size(), batch.size());
        for (std::size_t i = 0; i < n; ++i) {
            // Position and pressure are skipped together, which keeps both lists the same length.
            // Of 5 positions with 2 unmapped, 3 are stored while `mapped` grows by 5.
            if (!result[i]) continue;
            stroke->points.push_back(*result[i]);
            stroke->pressures.push_back(batchPressures[i]);
        }
        stroke->mapped += batch.size();
        painter->publish(*stroke);
        if (live && onChange) onChange(stroke->points, style::ChangePhase::ongoing);
    }
    // Lets a later add() start a new task. The last pass of finishStroke() runs with `live` false
    // and leaves this alone.
    if (live) stroke->mapping.reset();
}

void BrushPainter::finish(DevelopModel& model, ChangeHandler onChange) {
    if (!stroke_) return;
    std::shared_ptr<Stroke> stroke = stroke_;
    // Detached before the last mapping starts, so an add() in the meantime begins a new stroke.
    setStroke(nullptr);
    scope_.start(finishStroke(this, std::move(stroke), &model, std::move(onChange)));
}

client::Task<> BrushPainter::finishStroke(BrushPainter* painter, std::shared_ptr<Stroke> stroke,
                                          DevelopModel* model, ChangeHandler onChange) {
    // A copy of the pointer, because the live task resets the stroke's own one as it ends.
    std::shared_ptr<TaskOutcome<void>> mapping = stroke->mapping;
    if (mapping) {
        client::Result<std::monostate> ended = co_await mapping->value();
        (void)ended;
    }
    // Maps positions still waiting after the live task, without further ongoing reports.
    co_await mapWaiting(painter, stroke, model, onChange, false);
    if (stroke->isDropped) co_return;
    painter->publish(*stroke);
    if (onChange) onChange(stroke->points, style::ChangePhase::ended);
}

void BrushPainter::drop() {
    if (!stroke_) return;
    // Reaches only the stroke still being painted; one already passed to finish() has left
    // `stroke_` and goes on to its end.
    stroke_->isDropped = true;
    setStroke(nullptr);
}

}  // namespace palomir::develop
