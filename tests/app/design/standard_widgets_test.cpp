/*
 * Checks the basic behaviour of the switch, check box and spinner, and saves pictures of them
 * together with text fields on a night and a day ground. The behaviour tests show single controls
 * and click them or advance a virtual clock. grabPanel builds the whole panel and writes its
 * picture to the shots directory, where only the saving is checked.
 */
#include "palomir/design/standard_widgets.hpp"

#include <gtest/gtest.h>

#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QTest>
#include <QVBoxLayout>

#include "palomir/client/clock.hpp"
#include "palomir/style/palomir_proxy_style.hpp"
#include "palomir/style/view_context.hpp"

namespace palomir::design {
namespace {

using namespace std::chrono_literals;

TEST(Switch, AClickTogglesIt) {
    Switch control;
    // Without a layout nothing sizes the control, so it gets its preferred size and the click
    // point below falls inside it.
    control.resize(control.sizeHint());
    control.show();
    QTest::mouseClick(&control, Qt::LeftButton, {}, QPoint(19, 11));
    EXPECT_TRUE(control.isChecked());
    QTest::mouseClick(&control, Qt::LeftButton, {}, QPoint(19, 11));
    EXPECT_FALSE(control.isChecked());
}

TEST(CheckBox, AClickOnItsLabelTogglesIt) {
    CheckBox box("Include subfolders");
    box.resize(box.sizeHint());
    box.show();
    // The point is 4 pixels from the right edge, over the end of the label and far from the box
    // itself, so the label has to react too.
    QTest::mouseClick(&box, Qt::LeftButton, {}, QPoint(box.width() - 4, box.height() / 2));
    EXPECT_TRUE(box.isChecked());
}

TEST(Spinner, TurnsOnlyWhileShown) {
    client::VirtualClock clock;
    // The spinner holds on to the ticker and the ticker to the clock, so they are declared in this
    // order and destroyed in reverse.
    style::FrameTicker ticker(clock);
    Spinner spinner(ticker);
    EXPECT_FALSE(ticker.isTicking());
    spinner.show();
    clock.advance(270ms);  // the first frame past a quarter turn
    EXPECT_EQ(spinner.step(), 3);
    spinner.hide();
    EXPECT_FALSE(ticker.isTicking());
}

// The four controls on one ground, as a person would look at them.
void grabPanel(style::Ground ground, const char* name) {
    client::VirtualClock clock;
    style::FrameTicker ticker(clock);
    // setStyle does not take ownership, so the style is declared before the panel and outlives it
    // and its children.
    style::PalomirProxyStyle proxy;
    QWidget panel;
    panel.setStyle(&proxy);
    style::ViewContext* context = style::ViewContext::install(&panel);
    context->setGroundAndBackdrop(ground, style::Backdrop::matching);
    panel.setAutoFillBackground(true);
    panel.setBackgroundRole(QPalette::Window);
    auto* column = new QVBoxLayout(&panel);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(10);
    auto* row = new QHBoxLayout;
    auto* on = new Switch;
    on->setChecked(true);
    row->addWidget(on);
    row->addWidget(new Switch);
    auto* off = new Switch;
    off->setEnabled(false);
    row->addWidget(off);
    row->addWidget(new Spinner(ticker));
    row->addStretch();
    // Adding the row to the panel's layout also makes the panel the parent of the row's widgets,
    // so findChildren below finds them.
    column->addLayout(row);
    auto* checked = new CheckBox("Include subfolders");
    checked->setChecked(true);
    column->addWidget(checked);
    column->addWidget(new CheckBox("Keep the originals"));
    auto* field = new TextField;
    field->setText("Holiday 2026");
    column->addWidget(field);
    auto* empty = new TextField;
    empty->setPlaceholderText("Search");
    column->addWidget(empty);
    // Qt does not pass a widget's style on to its children, so each one gets it here, after the
    // last control was added.
    for (QWidget* child : panel.findChildren<QWidget*>()) child->setStyle(&proxy);
    panel.resize(280, 190);
    panel.show();
    // Turns the spinner away from its first position before the grab.
    clock.advance(300ms);
    // Saving does not create missing directories, so the path is made first.
    QDir().mkpath(PALOMIR_TEST_SHOTS_DIR);
    EXPECT_TRUE(panel.grab().save(QString(PALOMIR_TEST_SHOTS_DIR) + "/" + name));
}

TEST(StandardWidgets, GrabsOnNightAndDay) {
    grabPanel(style::Ground::night, "design_standard_widgets_night.png");
    grabPanel(style::Ground::day, "design_standard_widgets_day.png");
}

}  // namespace
}  // namespace palomir::design
