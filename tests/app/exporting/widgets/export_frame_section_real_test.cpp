// The frame section in the real panel over the real export model and the
// real backend library: the frame is made, kept and removed only through the
// frame control, tone and information write into the frame in force, stored
// values the controls do not know show their fallbacks, and the frames the
// section makes are exported by the real backend with the picture grown by
// the band or the border.

#include <QImageReader>

#include "export_real_sections_scene.hpp"
#include "palomir/exporting/setting_row.hpp"

namespace palomir::exporting::testing {
namespace {

// The values double as segment indexes, because the tests compare them directly with
// selectedIndex() and pass them to press(). Their order must therefore stay that of the frame
// control.
enum Segment { none = 0, band = 1, border = 2 };

class FrameSectionReal : public RealSections {
  protected:
    design::SegmentedControl* shapes() { return frame().frameControl(); }
    design::SegmentedControl* tones() { return frame().toneControl(); }
    design::SegmentedControl* infos() { return frame().infoControl(); }
    // Both rows must show or hide together, so a difference between them fails here as well.
    // isVisibleTo() asks about the row within the section, whether or not the window itself is on
    // screen.
    bool rowsShown() {
        const bool tone = frame().toneRow()->isVisibleTo(&frame());
        EXPECT_EQ(frame().infoRow()->isVisibleTo(&frame()), tone);
        return tone;
    }
    // With no frame set this gives a default message, which looks like a frame of unspecified
    // values. Tests that care about presence therefore ask has_frame() instead.
    v1::PictureFrame stored() { return model->settings().frame(); }
    // Goes round the controls and takes plain numbers, so that a case can store a value that has
    // no name, such as shape 9. mutable_frame() creates the frame if there is none, so one is set
    // even when all three numbers are 0.
    void store(int shape, int tone, int info) {
        v1::ExportSettings preset = model->settings();
        preset.mutable_frame()->set_shape(v1::FrameShape(shape));
        preset.mutable_frame()->set_tone(v1::FrameTone(tone));
        preset.mutable_frame()->set_info(v1::FrameInfo(info));
        model->setSettings(preset);
        palomir::testing::runPending();
    }
};

TEST_F(FrameSectionReal, BandAddsAWhiteFrameAndNoneRemovesItWhole) {
    EXPECT_EQ(frame().frameRow()->labelText(), resolved("export.frame"));
    EXPECT_EQ(shapes()->selectedIndex(), std::optional(int(none)));
    EXPECT_FALSE(rowsShown());
    save(grabSection(ExportSettingsPanel::Section::frame), QStringLiteral("export-frame-none"));

    press(shapes(), band);
    ASSERT_TRUE(model->settings().has_frame());
    EXPECT_EQ(stored().shape(), v1::FRAME_SHAPE_BAND);
    EXPECT_EQ(stored().tone(), v1::FRAME_TONE_WHITE);
    // The new frame leaves its information unspecified, which is a different stored value from
    // automatic, though segment 0 shows for both.
    EXPECT_EQ(stored().info(), v1::FRAME_INFO_UNSPECIFIED);
    EXPECT_TRUE(rowsShown());
    EXPECT_EQ(tones()->selectedIndex(), std::optional(0));
    EXPECT_EQ(infos()->selectedIndex(), std::optional(0)) << "unspecified shows as automatic";
    save(grabSection(ExportSettingsPanel::Section::frame), QStringLiteral("export-frame-band"));

    // Neither value is the one a new frame starts with, so a border that began a fresh frame
    // instead of changing the shape would show in the checks below.
    press(tones(), 1);
    press(infos(), 2);
    EXPECT_EQ(stored().tone(), v1::FRAME_TONE_BLACK);
    EXPECT_EQ(stored().info(), v1::FRAME_INFO_CAPTURE_TIME);
    press(shapes(), border);
    EXPECT_EQ(stored().shape(), v1::FRAME_SHAPE_BORDER);
    EXPECT_EQ(stored().tone(), v1::FRAME_TONE_BLACK) << "tone and information stay";
    EXPECT_EQ(stored().info(), v1::FRAME_INFO_CAPTURE_TIME);
    save(grabSection(ExportSettingsPanel::Section::frame),
         QStringLiteral("export-frame-border-black"));

    // None drops the whole message instead of storing a shape, hence the check on has_frame().
    press(shapes(), none);
    EXPECT_FALSE(model->settings().has_frame());
    EXPECT_FALSE(rowsShown());
    EXPECT_EQ(tones()->selectedIndex(), std::optional(0)) << "white without a frame";
    EXPECT_EQ(infos()->selectedIndex(), std::optional(0)) << "automatic without a frame";
    // Without a frame, tone and information change nothing.
    press(tones(), 1);
    press(infos(), 3);
    EXPECT_FALSE(model->settings().has_frame());

    // The last frame was black with the capture time. White and unspecified here prove that
    // removing it left nothing behind to be picked up again.
    press(shapes(), band);
    EXPECT_EQ(stored().tone(), v1::FRAME_TONE_WHITE) << "a new frame starts again";
    EXPECT_EQ(stored().info(), v1::FRAME_INFO_UNSPECIFIED);
}

TEST_F(FrameSectionReal, StoredValuesTheControlsDoNotKnowShowTheirFallbacks) {
    // The first three numbers are the raw stored values, the last three the segments that must be
    // selected for them.
    struct Case {
        const char* what;
        int shape, tone, info;
        int shownShape, shownTone, shownInfo;
    };
    // A shape's number is its segment, but known tones and information sit one segment lower than
    // their numbers: border, black, no information is stored as 2, 2, 4 and shown as segments 2,
    // 1, 3. Zero and unknown numbers fall to segment 0.
    const std::vector<Case> cases{
        {"unspecified shape from a preset", 0, 2, 2, none, 1, 1},
        {"unknown shape, tone and information", 9, 7, 9, none, 0, 0},
        {"unspecified tone and information", 1, 0, 0, band, 0, 0},
        {"border, black, no information", 2, 2, 4, border, 1, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        store(c.shape, c.tone, c.info);
        EXPECT_EQ(shapes()->selectedIndex(), std::optional(c.shownShape));
        // The rows follow the presence of a frame, not the selected segment: the first two cases
        // show None and still have their rows.
        EXPECT_TRUE(rowsShown()) << "a frame is set";
        EXPECT_EQ(tones()->selectedIndex(), std::optional(c.shownTone));
        EXPECT_EQ(infos()->selectedIndex(), std::optional(c.shownInfo));
    }
    // Band on an unspecified shape keeps what was stored.
    store(0, 2, 2);
    // A frame already exists here, so the press changes its shape alone. Without one, the same
    // press would start a white frame.
    press(shapes(), band);
    EXPECT_EQ(stored().shape(), v1::FRAME_SHAPE_BAND);
    EXPECT_EQ(stored().tone(), v1::FRAME_TONE_BLACK);
    EXPECT_EQ(stored().info(), v1::FRAME_INFO_CAPTURE_DATA);
}

TEST_F(FrameSectionReal, PressingTheChosenSegmentWritesItsValueAgain) {
    press(shapes(), band);
    ASSERT_EQ(stored().info(), v1::FRAME_INFO_UNSPECIFIED);
    // Segment 0 is already selected for the unspecified value, yet pressing it stores automatic,
    // so a press must not be skipped because the selection stays the same.
    press(infos(), 0);
    EXPECT_EQ(stored().info(), v1::FRAME_INFO_AUTOMATIC);

    const v1::PictureFrame before = stored();
    // Created after the earlier presses, so that it counts the signal of the next one alone.
    QSignalSpy changes(model.get(), &ExportModel::settingsChanged);
    press(shapes(), band);
    EXPECT_EQ(changes.count(), 1) << "the same frame is written again";
    EXPECT_EQ(stored().SerializeAsString(), before.SerializeAsString());
}

TEST_F(FrameSectionReal, TheFramesItMakesAreExportedAroundThePicture) {
    // The two flags say whether the exported file must exceed the 320 by 240 of the plain picture
    // in that direction.
    struct Case {
        Segment shape;
        int tone;
        int info;
        bool taller;
        bool wider;
    };
    // The cases share one model, so None comes last and has the border's frame to remove.
    const std::vector<Case> cases{
        {band, 0, 0, true, false}, {border, 1, 3, true, true}, {none, 0, 0, false, false}};
    int folder = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.shape));
        press(shapes(), c.shape);
        // Tone and information have no effect without a frame, so they are pressed after the shape
        // and skipped for None.
        if (c.shape != none) {
            press(tones(), c.tone);
            press(infos(), c.info);
        }
        const QString name = QStringLiteral("frames%1").arg(folder++);
        const std::optional<QStringList> written =
            exportInto(name, {QString::fromStdString(first.version_id())});
        ASSERT_TRUE(written.has_value()) << (refused ? refused->message : std::string());
        ASSERT_EQ(written->size(), 1);
        const QSize size =
            QImageReader(out.filePath(name + QLatin1Char('/') + written->front())).size();
        // Comparing with the flag tests both directions: a band must add height and must not add
        // width, a border must add both, and no frame neither.
        EXPECT_EQ(size.height() > 240, c.taller) << size.width() << "x" << size.height();
        EXPECT_EQ(size.width() > 320, c.wider) << size.width() << "x" << size.height();
    }
}

}  // namespace
}  // namespace palomir::exporting::testing
