// The size section over the scripted host's export model: the resize menu
// writes only the mode, the slider of each mode comes and goes with it and
// fills a 0 field with its default, typed values are held to the hard range,
// modes and sharpenings the controls do not offer stay stored, and the
// sharpening segments write the choice's place plus one. A grab per mode.

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

#include "export_model_fixture.hpp"
#include "export_sections_scene.hpp"
#include "palomir/exporting/export_text.hpp"

namespace palomir::exporting::testing {
namespace {

// Resolves a key through the same text lookup the controls are checked against, so no expectation
// below spells out a displayed word.
QString entry(const char* key) { return exportText(QString::fromLatin1(key)).resolved(); }

// Each test gets a fresh model and a scene built over it. Actions go in through the widgets or
// straight into the model, and stored() reads the outcome from the model's settings, so a widget
// that merely looks right does not pass.
class SizeSection : public ExportModelTest {
  protected:
    void SetUp() override {
        ExportModelTest::SetUp();
        makeModel();
        // The scene takes the model by dereferencing model_, so makeModel() has to come first.
        scene = std::make_unique<SectionsScene>(*model_, QStringList{QStringLiteral("a")}, clock_);
    }
    void TearDown() override {
        // The scene was built over the model, so it is destroyed before the base class tears down
        // its own part.
        scene.reset();
        ExportModelTest::TearDown();
    }

    ExportSizeSection& size() { return scene->size(); }
    const v1::ExportSize& stored() { return model_->settings().size(); }
    // Picks the entry by its resolved text on the menu button, so the mode reaches the model
    // through the section and not by a direct write.
    void choose(const char* key) { SectionsScene::choose(size().resizeButton(), entry(key)); }

    // Types `text` into the slider's value field and confirms it.
    void type(const QString& text) {
        design::ParameterSlider* slider = size().valueSlider();
        // A failed ASSERT in this helper ends only the helper; the calling test carries on with
        // its next line.
        ASSERT_NE(slider, nullptr);
        // A slider that just came is laid out by the next turn of the loop.
        palomir::testing::runPending();
        // The click below aims at the centre of this rectangle, which means nothing while its
        // width is still 0.
        ASSERT_GT(slider->valueRect().width(), 0);
        QTest::mouseClick(slider, Qt::LeftButton, {}, slider->valueRect().center().toPoint());
        ASSERT_TRUE(slider->isTyping());
        // With everything selected the typed keys replace the old number; otherwise "3000" would
        // be added to the 2048 already in the field.
        slider->field()->selectAll();
        QTest::keyClicks(slider->field(), text);
        QTest::keyClick(slider->field(), Qt::Key_Return);
        palomir::testing::runPending();
    }

    // Held by pointer so that SetUp can build it after the model and TearDown can drop it before
    // the base class.
    std::unique_ptr<SectionsScene> scene;
};

TEST_F(SizeSection, EachModeHasItsSliderAndAZeroFieldTakesTheDefaultItShows) {
    struct Case {
        const char* entry;
        v1::ResizeMode mode;
        const char* label;  // null: no slider
        double shown;
        const char* shot;
    };
    // The order matters. Long edge finds pixels at 0 and fills in 2048, short edge then finds that
    // same 2048, and original comes last so that the checks after the loop read the numbers with
    // no slider left.
    const std::vector<Case> cases{
        {"export.resize.longEdge", v1::RESIZE_MODE_LONG_EDGE, "export.pixels", 2048, "long-edge"},
        {"export.resize.shortEdge", v1::RESIZE_MODE_SHORT_EDGE, "export.pixels", 2048,
         "short-edge"},
        {"export.resize.megapixels", v1::RESIZE_MODE_MEGAPIXELS, "export.megapixels", 12,
         "megapixels"},
        {"export.resize.percentage", v1::RESIZE_MODE_PERCENTAGE, "export.percentage", 50,
         "percentage"},
        {"export.resize.original", v1::RESIZE_MODE_ORIGINAL, nullptr, 0, "original"},
    };
    // The menu lists original first, unlike the table above, which visits it last.
    EXPECT_EQ(SectionsScene::entries(size().resizeButton()),
              (QStringList{entry("export.resize.original"), entry("export.resize.longEdge"),
                           entry("export.resize.shortEdge"), entry("export.resize.megapixels"),
                           entry("export.resize.percentage")}));
    EXPECT_EQ(size().valueSlider(), nullptr) << "the model starts at the original size";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        choose(c.entry);
        EXPECT_EQ(stored().mode(), c.mode);
        EXPECT_EQ(SectionsScene::checked(size().resizeButton()), QStringList{entry(c.entry)});
        design::ParameterSlider* slider = size().valueSlider();
        // Slider and label must be present or absent together; for original both sides are false.
        ASSERT_EQ(slider != nullptr, c.label != nullptr);
        if (slider) {
            EXPECT_EQ(slider->labelText(), entry(c.label));
            EXPECT_EQ(slider->value(), c.shown);
            EXPECT_EQ(slider->labelRect().width(), SettingRow::kSliderLabelWidth);
            // Reads the field behind the slider from the model, which proves the default was
            // written and not just displayed. The field is dereferenced only where a slider
            // exists.
            EXPECT_EQ(sizeValue(model_->settings(), *size().sliderField()), c.shown)
                << "stored as shown";
        }
        SectionsScene::save(scene->grabFirstColumn(), QStringLiteral("export-size-") + c.shot);
    }
    // Every number stays once its slider is gone.
    EXPECT_EQ(stored().pixels(), 2048u);
    EXPECT_EQ(stored().megapixels(), 12);
    EXPECT_EQ(stored().percentage(), 50);
}

TEST_F(SizeSection, LongAndShortEdgeShareThePixelsAndSwitchingKeepsEveryNumber) {
    choose("export.resize.longEdge");
    type(QStringLiteral("3000"));
    EXPECT_EQ(stored().pixels(), 3000u);
    // Kept to compare identity after the switch: both edges edit the pixels field, so the slider
    // must survive the change of mode.
    design::ParameterSlider* pixels = size().valueSlider();
    choose("export.resize.shortEdge");
    EXPECT_EQ(size().valueSlider(), pixels) << "the same slider, the same field";
    EXPECT_EQ(size().valueSlider()->value(), 3000);
    EXPECT_EQ(stored().pixels(), 3000u);

    choose("export.resize.megapixels");
    // Megapixels was still 0, so choosing the mode writes its default 12, while the typed 3000
    // stays in pixels.
    EXPECT_EQ(stored().megapixels(), 12);
    EXPECT_EQ(size().valueSlider()->value(), 12);
    choose("export.resize.longEdge");
    EXPECT_EQ(stored().megapixels(), 12) << "kept while its slider is away";
    EXPECT_EQ(size().valueSlider()->labelText(), entry("export.pixels"));
    // Pixels is no longer 0, so the default 2048 must not overwrite the typed 3000.
    EXPECT_EQ(size().valueSlider()->value(), 3000);

    // Created after the typing and the earlier switches, so it counts this one choice. A second
    // signal would mean that something besides the mode was written.
    QSignalSpy changes(model_.get(), &ExportModel::settingsChanged);
    choose("export.resize.original");
    EXPECT_EQ(changes.count(), 1) << "the mode alone";
    EXPECT_EQ(stored().pixels(), 3000u);
    EXPECT_EQ(stored().megapixels(), 12);
    EXPECT_EQ(size().valueSlider(), nullptr);
}

TEST_F(SizeSection, TypedValuesAreHeldToTheHardRangeAndPixelsDropTheirFraction) {
    struct Case {
        const char* entry;
        const char* typed;
        double stored;
    };
    // The cases give the limits: pixels 1 to 65535, megapixels 0.1 to 500, percentage 1 to 100.
    // Values inside them, such as 9000, 24.5 and 33, pass unchanged. A typed 0 becomes 1, so
    // typing never leaves the 0 that a mode change would replace with a default.
    const std::vector<Case> cases{
        {"export.resize.longEdge", "70000", 65535}, {"export.resize.longEdge", "0", 1},
        {"export.resize.longEdge", "-5", 1},        {"export.resize.longEdge", "9000", 9000},
        {"export.resize.megapixels", "0.04", 0.1},  {"export.resize.megapixels", "600", 500},
        {"export.resize.megapixels", "24.5", 24.5}, {"export.resize.percentage", "0", 1},
        {"export.resize.percentage", "150", 100},   {"export.resize.percentage", "33", 33},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.entry) + " " + c.typed);
        choose(c.entry);
        type(QString::fromLatin1(c.typed));
        EXPECT_DOUBLE_EQ(sizeValue(model_->settings(), *size().sliderField()), c.stored);
        // A stored value beyond the track is shown as stored.
        EXPECT_DOUBLE_EQ(size().valueSlider()->value(), c.stored);
    }
    // A value the slider reports with a fraction is written without it.
    writeSizeValue(*model_, SizeField::pixels, 1234.9);
    EXPECT_EQ(stored().pixels(), 1234u);
}

TEST_F(SizeSection, ModesTheMenuDoesNotOfferMarkNothingAndLeaveTheBoxAlone) {
    for (const v1::ResizeMode mode :
         {v1::RESIZE_MODE_UNSPECIFIED, v1::RESIZE_MODE_DIMENSIONS, v1::ResizeMode(99)}) {
        SCOPED_TRACE(int(mode));
        // Written into the model past the menu, as a loaded setting would be, so the section has
        // to follow a change it did not make.
        model_->mutateSettings([&](v1::ExportSettings& s) {
            s.mutable_size()->set_mode(mode);
            s.mutable_size()->set_width(1600);
            s.mutable_size()->set_height(900);
        });
        EXPECT_TRUE(SectionsScene::checked(size().resizeButton()).isEmpty());
        EXPECT_EQ(size().valueSlider(), nullptr);
        // Showing a mode must not write it back; a section that fell back to an offered mode in
        // the model would fail here.
        EXPECT_EQ(stored().mode(), mode) << "kept until the user picks";
        EXPECT_EQ(stored().width(), 1600u);
        EXPECT_EQ(stored().height(), 900u);
    }
    // A settings message without a size reads as unspecified.
    model_->mutateSettings([](v1::ExportSettings& s) { s.clear_size(); });
    EXPECT_TRUE(SectionsScene::checked(size().resizeButton()).isEmpty());
    EXPECT_EQ(size().valueSlider(), nullptr);
    // Reading an absent message yields defaults without creating it, so this fails if the section
    // adds a size merely by showing one.
    EXPECT_FALSE(model_->settings().has_size());
}

TEST_F(SizeSection, SharpeningShowsNoneForWhatItCannotShowAndWritesThePlacePlusOne) {
    struct Shown {
        v1::OutputSharpening stored;
        int segment;
    };
    // Segment 0 stands for none but also takes the unspecified value and 9, so the selected
    // segment alone does not tell what is stored.
    for (const Shown& c : std::vector<Shown>{{v1::OUTPUT_SHARPENING_UNSPECIFIED, 0},
                                             {v1::OUTPUT_SHARPENING_NONE, 0},
                                             {v1::OUTPUT_SHARPENING_LOW, 1},
                                             {v1::OUTPUT_SHARPENING_STANDARD, 2},
                                             {v1::OUTPUT_SHARPENING_HIGH, 3},
                                             {v1::OutputSharpening(9), 0}}) {
        model_->mutateSettings([&](v1::ExportSettings& s) { s.set_output_sharpening(c.stored); });
        EXPECT_EQ(size().sharpeningControl()->selectedIndex(), c.segment) << int(c.stored);
        EXPECT_EQ(model_->settings().output_sharpening(), c.stored) << "showing writes nothing";
    }
    design::SegmentedControl* control = size().sharpeningControl();
    EXPECT_EQ(control->segment(0)->title(), entry("export.sharpening.none"));
    EXPECT_EQ(control->segment(3)->title(), entry("export.sharpening.high"));
    // The control shows segment 0 for the cleared value too, yet the first click must still write
    // 1 and signal once.
    model_->mutateSettings([](v1::ExportSettings& s) { s.clear_output_sharpening(); });
    for (int i = 0; i < 4; ++i) {
        // A new spy for each round keeps the count to a single click.
        QSignalSpy changes(model_.get(), &ExportModel::settingsChanged);
        control->segment(i)->click();
        EXPECT_EQ(int(model_->settings().output_sharpening()), i + 1);
        EXPECT_EQ(changes.count(), 1);
    }
    // Pressing the chosen segment writes it again.
    QSignalSpy again(model_.get(), &ExportModel::settingsChanged);
    control->segment(3)->click();
    // The value is 4 before and after this click, and the change signal is sent all the same.
    EXPECT_EQ(again.count(), 1);
}

}  // namespace
}  // namespace palomir::exporting::testing
