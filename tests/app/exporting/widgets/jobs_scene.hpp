/*
 * Gives the widget tests a root widget, a scripted host and a jobs model that share one virtual
 * clock. A job built by job() is wrapped as an event and sent through the harness to the model,
 * and the widgets follow the model. Both publish() and advance() run the pending events before
 * returning, so a test can check the widgets right after either call. Grabs are painted at double
 * scale and saved as PNG files.
 */
#pragma once

// A window-like root with a ViewContext, the scripted host, a jobs model on a
// virtual clock, and helpers to publish job updates and save grabs.

#include <QDir>
#include <QImage>
#include <QWidget>
#include <memory>
#include <string>

#include "event_loop.hpp"
#include "model_harness.hpp"
#include "palomir/client/clock.hpp"
#include "palomir/client/jobs_model.hpp"
#include "palomir/style/frame_ticker.hpp"
#include "palomir/style/view_context.hpp"
#include "palomir/v1/event.pb.h"

namespace palomir::exporting::testing {

inline palomir::v1::Job job(const std::string& id, palomir::v1::JobState state,
                            std::uint64_t done = 0, std::uint64_t total = 0, double item = 0,
                            const std::string& type = "import") {
    palomir::v1::Job out;
    out.set_job_id(id);
    out.set_type(type);
    out.set_state(state);
    out.set_done(done);
    out.set_total(total);
    out.set_item_progress(item);
    return out;
}

inline palomir::v1::Event updated(const palomir::v1::Job& job) {
    palomir::v1::Event event;
    *event.mutable_job_updated()->mutable_job() = job;
    return event;
}

inline void saveShot(const QImage& image, const QString& name) {
    QDir().mkpath(PALOMIR_TEST_SHOTS_DIR);
    image.save(QStringLiteral(PALOMIR_TEST_SHOTS_DIR "/") + name + ".png");
}

// A grab of `widget` at twice the scale, so small marks can be looked at.
inline QImage grabAt2(QWidget* widget) {
    QImage image(widget->size() * 2, QImage::Format_ARGB32_Premultiplied);
    // With the ratio set, the widget paints in its own coordinates onto twice as many pixels.
    image.setDevicePixelRatio(2);
    image.fill(style::ViewContext::themeOf(widget).backdropColor());
    // DrawChildren without DrawWindowBackground keeps the backdrop colour filled in above.
    widget->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

// The order of the members matters: the ticker takes the clock and the context is installed on the
// root, so clock and root come first. The model refers to harness and clock and, declared last, is
// destroyed before them.
struct JobsScene {
    JobsScene() {
        context->setGroundAndBackdrop(style::Ground::day, style::Backdrop::matching);
        root.resize(420, 60);
        root.setAutoFillBackground(true);
        model = std::make_unique<client::JobsModel>(harness.host(), harness.hub(), clock);
        harness.settle();
        palomir::testing::runPending();
    }
    void publish(const palomir::v1::Job& job) {
        harness.publish(updated(job));
        palomir::testing::runPending();
    }
    void advance(std::chrono::milliseconds delay) {
        clock.advance(delay);
        palomir::testing::runPending();
    }

    palomir::testing::ModelHarness harness;
    client::VirtualClock clock;
    style::FrameTicker ticker{clock};
    QWidget root;
    style::ViewContext* context = style::ViewContext::install(&root);
    std::unique_ptr<client::JobsModel> model;
};

}  // namespace palomir::exporting::testing
