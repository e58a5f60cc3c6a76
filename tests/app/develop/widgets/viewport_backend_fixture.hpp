#pragma once

// The develop viewport over a develop model on the real library: the
// build's synthetic Bayer photo imported into a catalog in a temporary
// folder and opened in a 900 × 600 viewport, offscreen. The model runs on
// the system clock (the backend's frames carry real times); the viewport's
// badge, notice and animations run on a virtual clock the test advances.

#include <QApplication>
#include <QMouseEvent>
#include <QTest>
#include <QWheelEvent>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "develop_backend_fixture.hpp"
#include "palomir/develop/viewport/develop_viewport.hpp"
#include "palomir/style/view_context.hpp"
#include "widgets/shots.hpp"

namespace palomir::develop::testing {

class ViewportOverTheBackend : public DevelopOverTheBackend {
  protected:
    static constexpr const char* kPhoto = "synthetic_bayer_rggb_1200.dng";

    explicit ViewportOverTheBackend(std::optional<QUrl> modelSource = std::nullopt)
        : DevelopOverTheBackend(std::move(modelSource)) {}

    // Imports the photo, shows the viewport and opens the photo in it, its
    // first frame settled.
    bool start() {
        const auto versions = DevelopOverTheBackend::start({{kPhoto, "first.dng"}});
        if (!versions) return false;
        versionID = versions->front();
        view = std::make_unique<DevelopViewport>(*model, viewClock);
        view->resize(900, 600);
        view->setFree(QRectF(0, 0, 900, 600));
        context = style::ViewContext::install(view.get());
        view->show();
        if (!QTest::qWaitForWindowExposed(view.get())) return false;
        model->open(versionID);
        if (!palomir::testing::runUntil(
                [&] { return model->details().has_value() || model->failure(); }, kGenerous)) {
            return false;
        }
        EXPECT_FALSE(model->failure().has_value()) << model->failure()->message;
        return !model->failure() && settled();
    }

    // A frame newer than `number` came and nothing more is awaited.
    bool newFrameAfter(std::uint64_t number) {
        return palomir::testing::runUntil(
                   [&] {
                       return model->renderViewport().frame() &&
                              model->renderViewport().frame()->number > number;
                   },
                   kGenerous) &&
               settled();
    }
    std::uint64_t shownNumber() const {
        return model->renderViewport().frame() ? model->renderViewport().frame()->number : 0;
    }

    void TearDown() override {
        view.reset();
        DevelopOverTheBackend::TearDown();
    }

    void wheel(QPoint at, QPoint pixels, QPoint angle, Qt::KeyboardModifiers modifiers,
               Qt::ScrollPhase phase) {
        QWheelEvent event(at, view->mapToGlobal(at), pixels, angle, Qt::NoButton, modifiers, phase,
                          false);
        QApplication::sendEvent(view.get(), &event);
    }

    void mouse(QWidget& target, QEvent::Type type, QPointF at, Qt::MouseButtons buttons) {
        QMouseEvent event(type, at, target.mapToGlobal(at), Qt::LeftButton, buttons,
                          Qt::NoModifier);
        QApplication::sendEvent(&target, &event);
    }

    // A drag on `target` from `from` through `path`, released at its end; with
    // `waitsForDrafts` every step waits until the model drafted it.
    void dragOn(QWidget& target, QPointF from, const std::vector<QPointF>& path,
                bool waitsForDrafts) {
        mouse(target, QEvent::MouseButtonPress, from, Qt::LeftButton);
        for (const QPointF& at : path) {
            const int drafted = model->renderViewport().draftRequest();
            mouse(target, QEvent::MouseMove, at, Qt::LeftButton);
            if (waitsForDrafts) {
                EXPECT_TRUE(palomir::testing::runUntil(
                    [&] { return model->renderViewport().draftRequest() > drafted; }, kGenerous))
                    << "a draft for the step to " << at.x() << ", " << at.y();
            }
        }
        mouse(target, QEvent::MouseButtonRelease, path.empty() ? from : path.back(), Qt::NoButton);
    }
    // The photo is shown whole and unturned: source and view points agree
    // within the mapping's rounding.
    static void expectNear(QPointF actual, QPointF expected, double tolerance = 2e-3) {
        EXPECT_NEAR(actual.x(), expected.x(), tolerance);
        EXPECT_NEAR(actual.y(), expected.y(), tolerance);
    }

    // A grab in each ground, the ground in its name.
    void saveGrounds(const QString& name) {
        for (const style::Ground ground : style::kAllGrounds) {
            context->setGroundAndBackdrop(ground, style::Backdrop::matching);
            palomir::testing::runPending();
            viewport::testing::saveShot(
                *view, name + (ground == style::Ground::night ? QStringLiteral("-night")
                                                              : QStringLiteral("-day")));
        }
    }

    client::VirtualClock viewClock;
    std::unique_ptr<DevelopViewport> view;
    style::ViewContext* context = nullptr;
    std::string versionID;
};

}  // namespace palomir::develop::testing

// Skips the test when the build has not made the photo, else opens it.
#define SHOW_PHOTO_OR_SKIP()                                     \
    do {                                                         \
        if (!::palomir::develop::testing::madeRaw(kPhoto))       \
            GTEST_SKIP() << "the build has not made " << kPhoto; \
        ASSERT_TRUE(start());                                    \
    } while (false)
