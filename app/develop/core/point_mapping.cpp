// Mapping points between the source, output and cropped-output pictures
// through the render session, and the overlay scales built on it.

#include "palomir/develop/point_mapping.hpp"

#include <algorithm>
#include <chrono>
#include <utility>

#include "palomir/client/service_clients.hpp"
#include "palomir/develop/render_viewport.hpp"

namespace palomir::develop {

namespace v1 = palomir::v1;
using client::Result;
using client::Task;

namespace {

// Long enough for a quiet host's answer (a tenth of that), short enough that
// a busy host costs the GUI thread no more than a fraction of a frame.
constexpr std::chrono::microseconds kMappingPromptWait{2000};

}  // namespace

PointMapping::PointMapping(std::shared_ptr<client::PalomirHost> host, Reporter report,
                           Session session, const RenderViewport& viewport)
    : host_(std::move(host)),
      report_(std::move(report)),
      session_(std::move(session)),
      viewport_(viewport) {}

std::optional<QPointF> normalisedPoint(QPointF point, QSizeF size) {
    if (!(size.width() > 0) || !(size.height() > 0)) return std::nullopt;
    return QPointF(point.x() / size.width(), point.y() / size.height());
}

Task<std::vector<std::optional<QPointF>>> PointMapping::mapPoints(std::vector<QPointF> points,
                                                                  v1::CoordinateSpace from,
                                                                  v1::CoordinateSpace to) {
    std::vector<std::optional<QPointF>> absent(points.size());
    const std::optional<std::string> session = session_();
    if (!session || points.empty()) co_return absent;
    v1::MapPointsRequest request;
    request.set_session_id(*session);
    request.set_from(from);
    request.set_to(to);
    for (const QPointF& point : points) {
        v1::NormalizedPoint* added = request.add_points();
        added->set_x(point.x());
        added->set_y(point.y());
    }
    const client::RenderServiceClient render(host_);
    client::Call<v1::MapPointsResponse> call = render.mapPoints(request);
    // The host answers a mapping at once: waiting briefly for it lets the
    // step that asked go on (and send its draft) before the repaint that the
    // pointer's move queued, instead of after it.
    call.setPromptWait(kMappingPromptWait);
    Result<v1::MapPointsResponse> answer = co_await std::move(call);
    if (!answer.ok()) {
        report_(answer.error());
        co_return absent;
    }
    std::vector<std::optional<QPointF>> mapped;
    mapped.reserve(answer.value().points_size());
    for (const v1::MappedPoint& point : answer.value().points()) {
        if (point.mapped()) {
            mapped.emplace_back(QPointF(point.point().x(), point.point().y()));
        } else {
            mapped.emplace_back(std::nullopt);
        }
    }
    co_return mapped;
}

Task<std::optional<RadialLayout>> PointMapping::radialLayout(v1::RadialGradient gradient) {
    const double width = viewport_.sourceSize().width();
    const double height = viewport_.sourceSize().height();
    if (!(width > 0) || !(height > 0)) co_return std::nullopt;
    const double f = std::clamp(std::max(gradient.radius_x(), gradient.radius_y()), 0.02, 0.25);
    const double longer = std::max(width, height);
    const double r = longer * f;
    const QPointF c(gradient.centre().x(), gradient.centre().y());
    std::vector<QPointF> points{c, QPointF(c.x() + r / width, c.y()),
                                QPointF(c.x(), c.y() + r / height)};
    std::vector<std::optional<QPointF>> mapped = co_await mapPoints(
        std::move(points), v1::COORDINATE_SPACE_SOURCE, v1::COORDINATE_SPACE_CROPPED_OUTPUT);
    if (mapped.empty() || !mapped.front()) co_return std::nullopt;
    RadialLayout layout;
    layout.centre = *mapped[0];
    if (mapped.size() == 3 && mapped[1] && mapped[2]) {
        const QPointF m0 = *mapped[0];
        layout.jacobian =
            QTransform((mapped[1]->x() - m0.x()) / f, (mapped[1]->y() - m0.y()) / f,
                       (mapped[2]->x() - m0.x()) / f, (mapped[2]->y() - m0.y()) / f, 0, 0);
    } else {
        // The picture's size is read after the call: a frame may have come meanwhile.
        const QSizeF picture = viewport_.pictureSize();
        layout.jacobian =
            QTransform(longer / picture.width(), 0, 0, longer / picture.height(), 0, 0);
    }
    co_return layout;
}

double PointMapping::viewScale(double imageWidth) const {
    if (!(imageWidth > 0)) return 1;
    return viewport_.pictureSize().width() / imageWidth;
}

double PointMapping::overlayScale() const {
    if (viewport_.frame()) {
        const v1::ImageSize& source = viewport_.frame()->metadata.source_size();
        // A frame without a source size falls back to the session's.
        if (source.width() != 0 || source.height() != 0)
            return double(std::max(source.width(), source.height()));
    }
    return std::max(viewport_.sourceSize().width(), viewport_.sourceSize().height());
}

}  // namespace palomir::develop
