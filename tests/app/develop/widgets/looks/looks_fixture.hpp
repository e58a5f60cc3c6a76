#pragma once

// The looks drawer, the lookup-table panel and the copy-settings sheet over
// the real library: the synthetic Bayer photo imported into a catalog in a
// temporary folder and open in the develop model; a window with the theme
// for the view under test; what the document holds, read back.

#include <gtest/gtest.h>

#include <QApplication>
#include <QPalette>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>
#include <memory>
#include <optional>
#include <string>

#include "develop_backend_fixture.hpp"
#include "lens_fixture.hpp"
#include "palomir/client/strings.hpp"
#include "palomir/develop/develop_text.hpp"
#include "palomir/style/view_context.hpp"

namespace palomir::develop::testing {

inline QString word(const char* key) {
    return client::Strings::launch().text(developText(QString::fromLatin1(key)));
}

// A window of the theme's ground holding one view at `size`.
struct ViewWindow {
    explicit ViewWindow(QSize size) {
        context = style::ViewContext::install(&window);
        context->setGroundAndBackdrop(style::Ground::night, style::Backdrop::matching);
        window.setAutoFillBackground(true);
        window.setBackgroundRole(QPalette::Window);
        window.resize(size);
    }
    // Shows `view` at `area` and waits until the window is on screen.
    bool show(QWidget* view, QRect area) {
        view->setParent(&window);
        view->setGeometry(area);
        window.show();
        return QTest::qWaitForWindowExposed(&window);
    }
    QWidget window;
    style::ViewContext* context = nullptr;
};

class LooksOverTheBackend : public BayerPhotoOverTheBackend {
  protected:
    // The number `adjustment.parameter` holds in the document; none without one.
    std::optional<double> committedNumber(const std::string& adjustment,
                                          const std::string& parameter) const {
        const std::optional<v1::AdjustmentState> state = model->adjustmentState(adjustment);
        if (!state) return std::nullopt;
        const auto found = state->parameters().find(parameter);
        if (found == state->parameters().end() || !found->second.has_number()) return std::nullopt;
        return found->second.number();
    }

    // The reference `adjustment.parameter` holds in the document; none without one.
    std::optional<std::string> committedReference(const std::string& adjustment,
                                                  const std::string& parameter) const {
        const std::optional<v1::AdjustmentState> state = model->adjustmentState(adjustment);
        if (!state) return std::nullopt;
        const auto found = state->parameters().find(parameter);
        if (found == state->parameters().end() || !found->second.has_reference())
            return std::nullopt;
        return found->second.reference();
    }

    // The catalogue's adjustment whose hint is `hint`.
    std::optional<v1::Adjustment> adjustmentWithHint(const std::string& hint) const {
        for (const v1::Adjustment& adjustment : model->catalogue().layout().adjustments())
            if (adjustment.ui_hint() == hint) return adjustment;
        return std::nullopt;
    }

    // Sets a number as one committed edit and waits until the document holds it.
    bool commitNumber(const std::string& adjustment, const std::string& parameter, double value) {
        v1::ParameterValue number;
        number.set_number(value);
        model->setParameter(adjustment, parameter, std::move(number), style::ChangePhase::ended);
        return palomir::testing::runUntil(
            [&] { return committedNumber(adjustment, parameter) == value && settled(); },
            kGenerous);
    }

    // Where the tests write table files.
    QTemporaryDir files;
};

}  // namespace palomir::develop::testing
