#pragma once

// The mask tool's views over the develop model on the real library: the
// synthetic Bayer photo imported into a temporary catalog and open, the mask
// tool chosen, and a themed window to hold the views under test. Edits are
// read back from the backend.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMouseEvent>
#include <QPalette>
#include <QStyleHints>
#include <QTest>
#include <QWidget>
#include <memory>
#include <string>

#include "develop_backend_fixture.hpp"
#include "event_loop.hpp"
#include "palomir/client/service_clients.hpp"
#include "palomir/develop/develop_model.hpp"
#include "palomir/style/view_context.hpp"
#include "widgets/shots.hpp"

namespace palomir::develop::testing {

class MaskToolOverTheBackend : public BayerPhotoOverTheBackend {
  protected:
    void SetUp() override {
        QGuiApplication::styleHints()->setMouseDoubleClickInterval(400);
        context = style::ViewContext::install(&root);
        context->setGroundAndBackdrop(style::Ground::night, style::Backdrop::matching);
        root.setAutoFillBackground(true);
        root.setBackgroundRole(QPalette::Window);
    }

    void TearDown() override {
        delete view.data();
        BayerPhotoOverTheBackend::TearDown();
    }

    // Opens the photo in the mask tool.
    bool enterMasks() {
        if (!start()) return false;
        model->selectTool(Tool::mask);
        return model->tool() == Tool::mask;
    }

    // Puts `widget` in the window at `size` and shows it.
    template <typename W>
    W* place(W* widget, QSize size) {
        delete view.data();
        view = widget;
        widget->setParent(&root);
        root.resize(size + QSize(16, 16));
        widget->setGeometry(8, 8, size.width(), size.height());
        root.show();
        widget->show();
        QApplication::processEvents();
        return widget;
    }

    // The committed document as the backend holds it.
    v1::GetDocumentResponse committed() {
        v1::GetDocumentRequest request;
        request.set_version_id(versionID);
        const auto answer = wait(client::EditServiceClient(real.host()).getDocument(request));
        EXPECT_TRUE(answer.ok()) << answer.error().message;
        return answer.ok() ? answer.value() : v1::GetDocumentResponse();
    }

    // Every queued edit has reached the backend and its frame is shown.
    bool quiet() {
        return settled() &&
               palomir::testing::runUntil([&] { return model->liveDrafts().draftMasks().empty(); },
                                          kGenerous);
    }

    static void click(QWidget* widget, QPoint at = QPoint(-1, -1)) {
        if (at == QPoint(-1, -1)) at = widget->rect().center();
        QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, at);
        QApplication::processEvents();
    }

    // A pointer move with the left button held.
    static void dragTo(QWidget* target, QPoint to) {
        QMouseEvent event(QEvent::MouseMove, QPointF(to), target->mapToGlobal(QPointF(to)),
                          Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &event);
        QApplication::processEvents();
    }

    // A committed mask holding `parts`, selected; its id.
    std::string maskWith(const std::vector<v1::SelectionPart>& parts) {
        model->maskEditing().addMask(PartKind::luminanceRange);
        std::string id = *model->maskEditing().selectedMaskID();
        model->maskEditing().updateMask(id, style::ChangePhase::ended,
                                        [&](v1::LocalAdjustment& mask) {
                                            mask.mutable_selection()->clear_parts();
                                            for (const v1::SelectionPart& part : parts)
                                                *mask.mutable_selection()->add_parts() = part;
                                        });
        EXPECT_TRUE(quiet());
        EXPECT_FALSE(model->failure()) << model->failure()->message;
        return id;
    }

    QImage shot(QWidget& widget, const QString& name) {
        QApplication::processEvents();
        return viewport::testing::saveShot(widget, name);
    }

    QWidget root;
    style::ViewContext* context = nullptr;
    QPointer<QWidget> view;
};

}  // namespace palomir::develop::testing

// Skips the test when the build has not made the photo, else opens it in the mask tool.
#define ENTER_MASKS_OR_SKIP()                                    \
    do {                                                         \
        if (!::palomir::develop::testing::madeRaw(kPhoto))       \
            GTEST_SKIP() << "the build has not made " << kPhoto; \
        ASSERT_TRUE(enterMasks());                               \
    } while (false)
