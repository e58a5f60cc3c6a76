// The marked name as a widget, at scales one and two on both grounds, with a
// grab of each under test-shots/.
#include "palomir/design/marked_name.hpp"

#include <gtest/gtest.h>

#include <QDir>
#include <QPalette>
#include <QWidget>

#include "palomir/style/theme.hpp"
#include "palomir/style/view_context.hpp"

namespace palomir::design {
namespace {

// ASSERT_TRUE needs a function that returns void, and on failure it leaves only this helper, so
// the test goes on to the next ground.
void saveGrab(QWidget& widget, const QString& name) {
    QDir().mkpath(PALOMIR_TEST_SHOTS_DIR);
    ASSERT_TRUE(
        widget.grab().toImage().save(QStringLiteral(PALOMIR_TEST_SHOTS_DIR "/") + name + ".png"));
}

TEST(MarkedNameWidget, AtScalesOneAndTwo) {
    for (style::Ground ground : style::kAllGrounds) {
        QWidget root;
        root.resize(400, 120);
        root.setAutoFillBackground(true);
        style::ViewContext* context = style::ViewContext::install(&root);
        context->setGroundAndBackdrop(ground, style::Backdrop::matching);
        QPalette palette = root.palette();
        // The root fills itself from its palette, so the names are grabbed on the theme's card
        // colour instead of Qt's default window colour.
        palette.setColor(QPalette::Window, context->theme().cardFill());
        root.setPalette(palette);
        auto* one = new MarkedName(1, &root);
        auto* two = new MarkedName(2, &root);
        // Shifting left by the overhang lines both names up at x = 60 whatever their scale. The
        // cast drops the fraction, so they agree to within a point.
        one->move(60 - int(one->leadingOverhang()), 10);
        one->resize(one->sizeHint());
        two->move(60 - int(two->leadingOverhang()), 50);
        two->resize(two->sizeHint());
        EXPECT_EQ(two->sizeHint().height(), 60);
        EXPECT_GT(two->leadingOverhang(), 0);
        // Integer arithmetic: twice the scale must give more than one and a half times the width.
        EXPECT_GT(two->sizeHint().width(), one->sizeHint().width() * 3 / 2);
        saveGrab(root, "marked-name-widget-" + style::rawValue(ground));
    }
}

}  // namespace
}  // namespace palomir::design
