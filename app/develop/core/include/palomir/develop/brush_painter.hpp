#pragma once

// Turns a pointer drag over the picture into a brush stroke in source
// coordinates. Positions (normalised cropped-output coordinates) gather while
// the backend maps the previous batch, so a stroke has at most one mapping
// request in flight however fast they come; after each batch the caller's
// handler gets every source point of the stroke so far (`ongoing`), and once
// the drag is finished and its last batches mapped, the whole stroke once more
// (`ended`). Before each report the painter publishes the stroke's id, the
// pressures of its mapped points and how many positions went through mapping,
// which the brush trails use to know what a draft covers.
//
// One signal per group: `hoverChanged`, `publishedChanged` (the three
// published values, on a real change), `strokeChanged` (every assignment of
// the stroke under way). GUI thread only; the model must outlive the painter.

#include <QObject>
#include <QPointF>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "palomir/client/task.hpp"
#include "palomir/style/change_phase.hpp"

namespace palomir::develop {

class DevelopModel;

class BrushPainter : public QObject {
    Q_OBJECT

  public:
    // All mapped source points of the stroke so far, in drawing order.
    using ChangeHandler =
        std::function<void(const std::vector<QPointF>& points, style::ChangePhase phase)>;

    explicit BrushPainter(QObject* parent = nullptr);
    ~BrushPainter() override;

    const std::optional<QPointF>& hover() const { return hover_; }
    void setHover(std::optional<QPointF> hover);

    const std::string& strokeID() const { return strokeID_; }
    const std::vector<double>& pressures() const { return pressures_; }
    std::size_t mappedOutputs() const { return mappedOutputs_; }

    // The id of the stroke under way, if any.
    std::optional<std::string> activeStrokeID() const;

    // Adds one position, starting a stroke when none is under way; false when
    // it repeats the last waiting position within 0.001.
    bool add(QPointF point, double pressure, DevelopModel& model, ChangeHandler onChange);
    // Ends the stroke under way at once; it is reported as `ended` after its
    // last batches are mapped. The next `add` starts a new stroke.
    void finish(DevelopModel& model, ChangeHandler onChange);
    // Abandons the stroke under way: a running request completes, its answer
    // is thrown away and nothing more is reported.
    void drop();

    static constexpr double kRepeatDistance = 0.001;

  signals:
    void hoverChanged();
    void publishedChanged();
    void strokeChanged();

  private:
    struct Stroke;

    static client::Task<> mapWaiting(BrushPainter* painter, std::shared_ptr<Stroke> stroke,
                                     DevelopModel* model, ChangeHandler onChange, bool live);
    static client::Task<> finishStroke(BrushPainter* painter, std::shared_ptr<Stroke> stroke,
                                       DevelopModel* model, ChangeHandler onChange);
    void setStroke(std::shared_ptr<Stroke> stroke);
    void publish(const Stroke& stroke);

    std::optional<QPointF> hover_;
    std::string strokeID_;
    std::vector<double> pressures_;
    std::size_t mappedOutputs_ = 0;
    std::shared_ptr<Stroke> stroke_;
    // Last, so that its tasks end before the rest goes.
    client::TaskScope scope_;
};

}  // namespace palomir::develop
