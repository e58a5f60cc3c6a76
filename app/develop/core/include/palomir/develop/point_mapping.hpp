#pragma once

// Points between the source, output and cropped-output pictures of the open
// photo, mapped through its render session, and the overlay scales built on
// them; and turning a position in a view into a normalised point of what the
// view shows. The develop model owns exactly one mapping for its whole life;
// it reads the session open now and the render viewport's sizes and frame.
// GUI thread only.

#include <QPointF>
#include <QSizeF>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "palomir/client/palomir_error.hpp"
#include "palomir/client/palomir_host.hpp"
#include "palomir/client/task.hpp"
#include "palomir/develop/radial_layout.hpp"
#include "palomir/v1/render_service.pb.h"

namespace palomir::develop {

class RenderViewport;

// (x / width, y / height) of `point` in a view of `size`; none for a view
// without area.
std::optional<QPointF> normalisedPoint(QPointF point, QSizeF size);

class PointMapping {
  public:
    // Told of a failed call; a cancelled call's error included.
    using Reporter = std::function<void(const client::PalomirError&)>;
    // The main session of the photo open now; none while none is.
    using Session = std::function<std::optional<std::string>()>;

    PointMapping(std::shared_ptr<client::PalomirHost> host, Reporter report, Session session,
                 const RenderViewport& viewport);
    PointMapping(const PointMapping&) = delete;
    PointMapping& operator=(const PointMapping&) = delete;

    // Normalised points from one space into another with one backend call; never
    // fails: without a session or points nothing is sent, and a failed call is
    // reported. Absent points are those the backend could not map.
    client::Task<std::vector<std::optional<QPointF>>> mapPoints(std::vector<QPointF> points,
                                                                palomir::v1::CoordinateSpace from,
                                                                palomir::v1::CoordinateSpace to);
    // Where a radial gradient's centre is shown and how its radii look there;
    // none before the source size is known or when the centre does not map.
    client::Task<std::optional<RadialLayout>> radialLayout(palomir::v1::RadialGradient gradient);
    // Picture pixels per unit of `imageWidth`; 1 for a width that is not positive.
    double viewScale(double imageWidth) const;
    // The source picture's longer side in pixels.
    double overlayScale() const;

  private:
    const std::shared_ptr<client::PalomirHost> host_;
    const Reporter report_;
    const Session session_;
    const RenderViewport& viewport_;
};

}  // namespace palomir::develop
