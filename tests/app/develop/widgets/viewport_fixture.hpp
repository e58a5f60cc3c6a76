#pragma once

// The develop viewport over the develop model on the scripted C interface:
// a 6000 × 4000 photo opened in a 900 × 600 viewport with its first frame, a
// colour ramp, and the events the tests send to it.

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QRegion>
#include <QTest>
#include <QWheelEvent>
#include <chrono>
#include <vector>

#include "develop_model_fixture.hpp"
#include "palomir/develop/viewport/develop_viewport.hpp"
#include "palomir/style/view_context.hpp"
#include "test_surfaces.hpp"
#include "widgets/shots.hpp"

namespace palomir::develop::testing {

using namespace std::chrono_literals;
inline constexpr const char* kPick = "palomir.v1.RenderService/PickWhiteBalance";

// A frame of the whole photo at the model's fit.
inline v1::Frame fittedFrame(const std::string& sessionID, const DevelopModel& model) {
    const QSizeF pixels =
        model.renderViewport().visibleGeometry().size() * model.renderViewport().backing();
    const auto width = static_cast<std::uint32_t>(std::lround(pixels.width()));
    const auto height = static_cast<std::uint32_t>(std::lround(pixels.height()));
    v1::Frame frame;
    frame.set_session_id(sessionID);
    frame.set_scale(
        static_cast<float>(model.renderViewport().fitScale() * model.renderViewport().backing()));
    frame.mutable_output_size()->set_width(width);
    frame.mutable_output_size()->set_height(height);
    frame.mutable_region()->set_width(width);
    frame.mutable_region()->set_height(height);
    return frame;
}

class DevelopViewportTest : public DevelopModelTest {
  protected:
    void SetUp() override {
        DevelopModelTest::SetUp();
        fake_.script(kPick, held());
    }

    // Opens a 6000 × 4000 photo in a 900 × 600 viewport and delivers its
    // first frame, a colour ramp.
    DevelopViewport& openInViewport() {
        DevelopModel& model = makeModel();
        view_ = std::make_unique<DevelopViewport>(model, clock_);
        view_->resize(900, 600);
        view_->setFree(QRectF(0, 0, 900, 600));
        context_ = style::ViewContext::install(view_.get());
        view_->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(view_.get()));
        EXPECT_FALSE(view_->showsLoading());
        openAnswered("v1", session("s1"));
        EXPECT_TRUE(runUntil([&] { return model.renderViewport().sentViewport().has_value(); }));
        EXPECT_TRUE(view_->showsLoading()) << "the first frame has not come";
        deliverRamp(fittedFrame("s1", model), {0.9f, 0.5f, 0.2f, 1});
        EXPECT_TRUE(model.renderViewport().frame().has_value());
        EXPECT_FALSE(view_->showsLoading());
        return *view_;
    }

    void deliverRamp(const v1::Frame& frame, viewport::testing::Rgba tint) {
        palomir_surface* surface = viewport::testing::makeSurface(
            frame.output_size().width() / 4, frame.output_size().height() / 4,
            PALOMIR_PIXEL_FORMAT_RGBA16_FLOAT);
        for (std::uint32_t y = 0; y < surface->height; ++y) {
            for (std::uint32_t x = 0; x < surface->width; ++x) {
                const float t = static_cast<float>(x) / static_cast<float>(surface->width);
                const float u = static_cast<float>(y) / static_cast<float>(surface->height);
                viewport::testing::setPixel(surface, x, y,
                                            {tint.r * t, tint.g * (1 - u), tint.b + 0.3f * u, 1});
            }
        }
        fake_.pushFrame(frame.SerializeAsString(), surface);
        settle();
        palomir_surface_release(surface);
    }

    void wheel(QPoint at, QPoint angle, Qt::KeyboardModifiers modifiers) {
        QWheelEvent event(at, view_->mapToGlobal(at), QPoint(), angle, Qt::NoButton, modifiers,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(view_.get(), &event);
    }

    void mouse(QEvent::Type type, QPointF at, Qt::MouseButtons buttons) {
        QMouseEvent event(type, at, view_->mapToGlobal(at), Qt::LeftButton, buttons,
                          Qt::NoModifier);
        QApplication::sendEvent(view_.get(), &event);
    }

    void TearDown() override {
        view_.reset();
        DevelopModelTest::TearDown();
    }

    // A grab in each ground, the ground in its name.
    void saveGrounds(const QString& name) {
        for (const style::Ground ground : style::kAllGrounds) {
            context_->setGroundAndBackdrop(ground, style::Backdrop::matching);
            palomir::testing::runPending();
            viewport::testing::saveShot(
                *view_, name + (ground == style::Ground::night ? QStringLiteral("-night")
                                                               : QStringLiteral("-day")));
        }
    }

    std::unique_ptr<DevelopViewport> view_;
    style::ViewContext* context_ = nullptr;
};

class DevelopCompareTest : public DevelopViewportTest {
  protected:
    // Turns `compare` on, answers the before session and, unless `arrives`
    // is false, delivers its frame, a bluer ramp.
    void compareWith(Compare compare, bool arrives = true) {
        const std::size_t opened = count(kOpenSession);
        before_ = "before-" + std::to_string(opened);
        model_->toggleCompare(compare);
        answerOpen(opened, session(before_));
        if (arrives) deliverBefore();
    }
    void deliverBefore() { deliverRamp(fittedFrame(before_, *model_), {0.2f, 0.4f, 0.9f, 1}); }

    std::string before_;
};

// The regions a widget is asked to repaint while this watches it.
class PaintedRegions : public QObject {
  public:
    explicit PaintedRegions(QWidget& widget) { widget.installEventFilter(this); }
    QRegion painted;

    // The widget's own drawing alone, over nothing.
    static QImage drawing(QWidget& widget) {
        QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        return image;
    }
    // Points where `before` or `after` has ink outside `region`: a repaint of
    // just `region` would leave the old drawing there, or miss the new one.
    static std::vector<QPoint> inkOutside(const QImage& before, const QImage& after,
                                          const QRegion& region) {
        std::vector<QPoint> out;
        for (int y = 0; y < before.height(); ++y)
            for (int x = 0; x < before.width(); ++x)
                if ((qAlpha(before.pixel(x, y)) != 0 || qAlpha(after.pixel(x, y)) != 0) &&
                    !region.contains(QPoint(x, y)))
                    out.emplace_back(x, y);
        return out;
    }

  protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) painted += static_cast<QPaintEvent*>(event)->region();
        return false;
    }
};

}  // namespace palomir::develop::testing
