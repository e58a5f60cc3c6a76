#pragma once

// The straightening guides of the crop tool: the guides drawn on the photo,
// kept in source coordinates for the renderer's perspective fit and in
// cropped-output coordinates for drawing, whether guide drawing is on, the
// point a guide being drawn aims at, and the fit or the found level written
// into the crop. Answers apply only while the same photo is open in the crop
// tool. The develop model owns exactly one for its whole life; the mapping
// and fitting run in the model's task scope. GUI thread only.
//
// guidesChanged tells of every change of the guides, their places, guide
// drawing or the target.

#include <QObject>
#include <QPointF>
#include <QUuid>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "palomir/client/palomir_error.hpp"
#include "palomir/client/palomir_host.hpp"
#include "palomir/client/task.hpp"
#include "palomir/develop/crop_edit.hpp"
#include "palomir/develop/develop_values.hpp"
#include "palomir/v1/render_service.pb.h"

namespace palomir::develop {

class CropGuides : public QObject {
    Q_OBJECT

  public:
    // Told of a failed call; a cancelled call's error included.
    using Reporter = std::function<void(const client::PalomirError&)>;
    // Normalised points from one space into another; absent where they do not map.
    using PointMapper = std::function<client::Task<std::vector<std::optional<QPointF>>>(
        std::vector<QPointF> points, palomir::v1::CoordinateSpace from,
        palomir::v1::CoordinateSpace to)>;

    // What the guides read and write of the photo open in the crop tool.
    struct Photo {
        // The main session while the crop tool is on; none otherwise.
        std::function<std::optional<std::string>()> cropSession;
        // The shown picture's width over its height.
        std::function<double()> aspectRatio;
        // The crop being edited, and its writing (which sends a draft when the
        // warp of the shown photo changes).
        std::function<std::optional<CropEdit>()> crop;
        std::function<void(CropEdit)> setCrop;
        PointMapper mapPoints;
    };

    CropGuides(std::shared_ptr<client::PalomirHost> host, Reporter report, client::TaskScope& scope,
               Photo photo);
    ~CropGuides() override;
    CropGuides(const CropGuides&) = delete;
    CropGuides& operator=(const CropGuides&) = delete;

    const std::vector<CropGuide>& guides() const { return guides_; }
    void setGuides(std::vector<CropGuide> guides);
    const std::map<QUuid, GuidePlace>& guidePlaces() const { return guidePlaces_; }
    void setGuidePlaces(std::map<QUuid, GuidePlace> places);
    bool drawsGuides() const { return drawsGuides_; }
    void setDrawsGuides(bool draws);
    const std::optional<QPointF>& guideTarget() const { return guideTarget_; }
    void setGuideTarget(std::optional<QPointF> target);

    // The three return at once; their mapping and fitting run in the model's
    // scope. Points are normalised cropped-output coordinates.
    void addGuide(QPointF from, QPointF to);
    void moveGuide(QUuid id, bool atEnd, QPointF to);
    void removeGuide(QUuid id);
    // Writes the renderer's fit of the guides into the crop, rounded.
    client::Task<> fitPerspective();
    // Maps every guide's source ends to where they are shown now.
    client::Task<> refreshGuidePlaces();
    // Asks the renderer for the photo's level; true when the photo was levelled.
    client::Task<bool> levelPicture();

  signals:
    void guidesChanged();

  private:
    // `session`: the crop session the stroke was drawn on; the mapping's
    // answer is dropped once another one (or none) is open.
    client::Task<> addGuideTask(QUuid id, QPointF start, QPointF end,
                                CropGuide::Direction direction, std::optional<std::string> session);
    client::Task<> moveGuideTask(QUuid id, bool atEnd, QPointF to,
                                 std::optional<std::string> session);
    client::Task<> removeGuideTask();

    const std::shared_ptr<client::PalomirHost> host_;
    const Reporter report_;
    client::TaskScope& scope_;
    const Photo photo_;
    std::vector<CropGuide> guides_;
    std::map<QUuid, GuidePlace> guidePlaces_;
    bool drawsGuides_ = false;
    std::optional<QPointF> guideTarget_;
};

}  // namespace palomir::develop
