// The context line and the compare controls over the develop model on the
// scripted C interface: the line's three forms by width and its locale, the
// compare buttons' enabled and on rules, and the glyphs' shapes.

#include "palomir/develop/screen/develop_context.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <string>
#include <vector>

#include "develop_model_fixture.hpp"
#include "palomir/design/fit_chooser.hpp"
#include "palomir/design/icon_button.hpp"
#include "palomir/design/labels.hpp"
#include "palomir/develop/screen/develop_tools.hpp"
#include "palomir/style/view_context.hpp"
#include "widgets/shots.hpp"

namespace palomir::develop::testing {
namespace {

class DevelopContextTest : public DevelopModelTest {
  protected:
    // The reply is scripted before the model is made and opened, so the details are there when
    // this returns. The exposure time 0.004 is 1/250, which the expected summaries below rely on.
    DevelopModel& openWithDetails() {
        v1::GetVersionResponse details;
        details.mutable_version()->set_version_id("a");
        details.mutable_version()->set_name("Harbour at dusk");
        details.mutable_version()->set_format("dng");
        details.mutable_capture()->set_camera("Example Camera X100");
        details.mutable_capture()->set_exposure_time(0.004);
        details.mutable_capture()->set_aperture(2.8);
        details.mutable_capture()->set_iso(100);
        fake_.script(kGetVersion, answerNow(details));
        DevelopModel& model = makeModel();
        model.layOut(QRectF(0, 0, 900, 600), QRectF(0, 0, 900, 600), 1);
        openAnswered("a", session("s"));
        return model;
    }

    // The context in a window of its own.
    DevelopContext* show(DevelopModel& model) {
        window_ = std::make_unique<QWidget>();
        context_ = style::ViewContext::install(window_.get());
        // The window owns the line as its Qt parent, so the returned pointer is good until window_
        // is reset or show() is called again.
        auto* line = new DevelopContext(model, window_.get());
        window_->resize(1000, 40);
        window_->show();
        QApplication::processEvents();
        return line;
    }

    // Gives the full text of a label in the form now chosen, or a null string if the label is
    // missing or hidden. findChild searches descendants and not the object itself, so a form that
    // is itself the label needs the second look.
    static QString shownText(DevelopContext* line, const char* name) {
        const auto* label =
            line->chooser()->chosen()->findChild<design::ElidedLabel*>(QString::fromLatin1(name));
        if (!label && line->chooser()->chosen()->objectName() == QLatin1String(name))
            label = qobject_cast<design::ElidedLabel*>(line->chooser()->chosen());
        return label && label->isVisible() ? label->text() : QString();
    }

    void TearDown() override {
        // The line was built on the model, so the window and the line in it go before the base
        // fixture takes its parts down.
        window_.reset();
        DevelopModelTest::TearDown();
    }

    std::unique_ptr<QWidget> window_;
    style::ViewContext* context_ = nullptr;
};

// The model is made but no photo is opened, so there is nothing to build the forms from.
TEST_F(DevelopContextTest, NothingWithoutDetails) {
    DevelopModel& model = makeModel();
    DevelopContext* line = show(model);
    EXPECT_EQ(line->chooser(), nullptr);
    EXPECT_EQ(line->sizeHint().width(), 0);
    EXPECT_EQ(line->shownForm(), std::nullopt);
}

TEST_F(DevelopContextTest, TheWidestFormThatFitsNameFirstAndLast) {
    DevelopModel& model = openWithDetails();
    DevelopContext* line = show(model);
    ASSERT_NE(line->chooser(), nullptr);
    std::vector<int> widths;
    // children() can also list objects that are not widgets, such as a layout, hence the cast. The
    // forms come in the order they were added, which the asserts below require to be widest first.
    for (QObject* child : line->chooser()->children())
        if (auto* form = qobject_cast<QWidget*>(child)) widths.push_back(form->sizeHint().width());
    ASSERT_EQ(widths.size(), 3u);
    // The cases below need strictly falling widths: only then can a line of widths[0] - 1 still
    // hold the second form.
    ASSERT_GT(widths[0], widths[1]);
    ASSERT_GT(widths[1], widths[2]);
    EXPECT_EQ(line->sizeHint().width(), widths[0]);

    struct WidthCase {
        int width;
        int form;
    };
    // A form still fits at its exact width, and one pixel less drops to the next form. Below the
    // narrowest there is nothing left to drop to, so a width of 40 keeps form 2.
    for (const WidthCase& c :
         {WidthCase{widths[0] + 40, 0}, WidthCase{widths[0], 0}, WidthCase{widths[0] - 1, 1},
          WidthCase{widths[1], 1}, WidthCase{widths[1] - 1, 2}, WidthCase{widths[2], 2},
          WidthCase{40, 2}}) {
        SCOPED_TRACE(c.width);
        line->resize(c.width, 20);
        QApplication::processEvents();
        EXPECT_EQ(line->shownForm(), c.form);
    }
    line->resize(widths[0], 20);
    QApplication::processEvents();
    EXPECT_EQ(shownText(line, "DevelopContextName"), QStringLiteral("Harbour at dusk"));
    EXPECT_EQ(shownText(line, "DevelopContextCamera"), QStringLiteral("Example Camera X100"));
    EXPECT_EQ(shownText(line, "DevelopContextSummary"), QStringLiteral("1/250  f/2.8  ISO 100"));
    viewport::testing::saveShot(*window_, QStringLiteral("develop-context-wide"));
    // Cut to one line when even the name does not fit.
    line->resize(40, 20);
    QApplication::processEvents();
    const auto* name = line->chooser()->chosen()->findChild<design::ElidedLabel*>(
        QStringLiteral("DevelopContextName"));
    ASSERT_NE(name, nullptr);
    // text() keeps the full name while shownText() is what remains after cutting, so a difference
    // means the name was shortened.
    EXPECT_NE(name->shownText(), name->text());
}

TEST_F(DevelopContextTest, TheSummaryFollowsTheWindowsLocale) {
    DevelopModel& model = openWithDetails();
    DevelopContext* line = show(model);
    line->resize(line->sizeHint().width(), 20);
    context_->setLocale(QLocale(QLocale::German, QLocale::Germany));
    QApplication::processEvents();
    // Texts in another locale can change the width the line asks for. Without a second resize a
    // narrower form without the summary might be chosen, and shownText() would return nothing.
    line->resize(line->sizeHint().width(), 20);
    QApplication::processEvents();
    EXPECT_EQ(shownText(line, "DevelopContextSummary"), QStringLiteral("1/250  f/2,8  ISO 100"));
}

// The compare buttons in each state: on, and enabled.
TEST_F(DevelopContextTest, CompareButtonsStayUsableWhileTheirModeIsOn) {
    DevelopModel& model = makeModel();
    auto window = std::make_unique<QWidget>();
    style::ViewContext::install(window.get());
    auto* tools = new DevelopTools(model, window.get());
    window->show();
    QApplication::processEvents();
    // The pairs are (on, enabled) in the order of DevelopTools::kModes, where split stands second.
    // No events are processed between a click and the next read, so the buttons must follow the
    // model at once.
    const auto state = [&] {
        std::vector<std::pair<bool, bool>> onAndEnabled;
        for (Compare mode : DevelopTools::kModes)
            onAndEnabled.emplace_back(tools->button(mode)->isOn(),
                                      tools->button(mode)->isEnabled());
        return onAndEnabled;
    };
    using S = std::vector<std::pair<bool, bool>>;
    const S allOff{{false, false}, {false, false}, {false, false}};
    EXPECT_EQ(state(), allOff);
    EXPECT_EQ(tools->button(Compare::split)->help(), QStringLiteral("Split Before and After"));
    EXPECT_EQ(tools->button(Compare::split)->side(), 28);

    model.layOut(QRectF(0, 0, 900, 600), QRectF(0, 0, 900, 600), 1);
    openAnswered("a", session("s"));
    EXPECT_EQ(state(), (S{{false, true}, {false, true}, {false, true}}));
    QTest::mouseClick(tools->button(Compare::split), Qt::LeftButton);
    EXPECT_EQ(model.renderViewport().compare(), Compare::split);
    EXPECT_EQ(state(), (S{{false, true}, {true, true}, {false, true}}));
    viewport::testing::saveShot(*window, QStringLiteral("develop-tools-split"));

    // The crop tool cannot compare: only the mode on stays usable, and ends it.
    model.setTool(Tool::crop);
    EXPECT_EQ(state(), (S{{false, false}, {true, true}, {false, false}}));
    QTest::mouseClick(tools->button(Compare::split), Qt::LeftButton);
    EXPECT_EQ(model.renderViewport().compare(), Compare::off);
    EXPECT_EQ(state(), allOff);
    // Compare is off again under the crop tool, so this button is disabled and a click on it must
    // change nothing.
    QTest::mouseClick(tools->button(Compare::before), Qt::LeftButton);
    EXPECT_EQ(model.renderViewport().compare(), Compare::off);
}

TEST(CompareGlyph, TheHalfCutAndTheChevrons) {
    const QPainterPath cut = CompareGlyph::halfCut(QRectF(2, 4, 10, 10));
    ASSERT_EQ(cut.elementCount(), 4);
    EXPECT_EQ(QPointF(cut.elementAt(0)), QPointF(12, 4));
    EXPECT_EQ(QPointF(cut.elementAt(1)), QPointF(12, 14));
    EXPECT_EQ(QPointF(cut.elementAt(2)), QPointF(2, 14));
    // The rectangle ends at x 12 and y 14, and the cut runs from (12, 4) to (2, 14), where x + y =
    // 16. The point (10, 12) sums to 22 and lies in the kept lower right half; (4, 6) sums to 10
    // and lies outside.
    EXPECT_TRUE(cut.contains(QPointF(10, 12)));
    EXPECT_FALSE(cut.contains(QPointF(4, 6)));

    const QPainterPath chevrons = CompareGlyph::chevrons(QRectF(0, 0, 7, 5));
    ASSERT_EQ(chevrons.elementCount(), 6);
    // 2.24 is 0.32 of the width 7 and 4.76 is 7 - 2.24, so the second chevron mirrors the first.
    // The tips touch the side edges at half height, 2.5.
    const std::vector<QPointF> points{{2.24, 0}, {0, 2.5}, {2.24, 5},
                                      {4.76, 0}, {7, 2.5}, {4.76, 5}};
    for (int i = 0; i < 6; ++i) {
        EXPECT_NEAR(chevrons.elementAt(i).x, points[std::size_t(i)].x(), 1e-9) << i;
        EXPECT_NEAR(chevrons.elementAt(i).y, points[std::size_t(i)].y(), 1e-9) << i;
    }
    // Two open strokes: each starts with a move.
    EXPECT_TRUE(chevrons.elementAt(0).isMoveTo());
    EXPECT_TRUE(chevrons.elementAt(3).isMoveTo());
}

TEST(CompareGlyph, OffDrawsTheGlyphOfBefore) {
    const auto draw = [](Compare mode) {
        QImage image(32, 32, QImage::Format_ARGB32_Premultiplied);
        // A new QImage holds uninitialised pixels, so without the fill two equal drawings could
        // compare as different.
        image.fill(Qt::transparent);
        QPainter painter(&image);
        CompareGlyph::paint(painter, mode, QPointF(16, 16), Qt::black);
        return image;
    };
    EXPECT_EQ(draw(Compare::off), draw(Compare::before));
    // These two keep the equality above meaningful: a paint() that drew nothing, or ignored the
    // mode, would pass it too.
    EXPECT_NE(draw(Compare::split), draw(Compare::before));
    EXPECT_NE(draw(Compare::sideBySide), draw(Compare::split));
}

}  // namespace
}  // namespace palomir::develop::testing
