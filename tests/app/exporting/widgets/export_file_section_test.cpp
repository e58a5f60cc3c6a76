// The file section and its format picker over the scripted host: headrooms
// come from preview renders the host answers. The HDR note by its rule, its
// fade after a segment press and its coming at once after a pick; the format
// list's check, its rows writing again what is chosen, the fills that follow
// hover and the open list; what an unknown format, depth or colour space
// shows; the quality slider's double click. Grabs of the section for JPEG with
// the note, TIFF at 16 bits and the list open.

#include <google/protobuf/util/message_differencer.h>
#include <gtest/gtest.h>

#include <QBuffer>
#include <QSignalSpy>
#include <QTest>

#include "export_model_fixture.hpp"
#include "export_sections_scene.hpp"
#include "palomir/exporting/export_text.hpp"
#include "palomir/exporting/footer_row.hpp"
#include "palomir/exporting/setting_writes.hpp"
#include "palomir/v1/render_service.pb.h"

namespace palomir::exporting::testing {
namespace {

using namespace std::chrono_literals;

// Encodes a small one-colour picture as JPEG in memory, to serve as the image of a scripted render
// response. The check is an EXPECT because an ASSERT returns without a value and would not compile
// in a function that returns a string.
std::string previewBytes() {
    QImage picture(16, 12, QImage::Format_RGB32);
    picture.fill(QColor(200, 120, 60));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(picture.save(&buffer, "JPEG", 90));
    return bytes.toStdString();
}

// Runs one preview request and raises the flag when it has finished. The version is taken by value
// so that the coroutine keeps its own copy while suspended; the model and the flag are plain
// pointers and must outlive the task. The result is dropped, as the tests want the headroom the
// model notes on the way.
client::Task<> renderPreview(ExportModel* model, QString version, bool* done) {
    (void)co_await model->preview(std::move(version), 256);
    *done = true;
}

// Joins the scripted host and hand-driven clock of the base fixture with a scene that shows the
// section. Tests change the model or act on the widgets, then read the section back.
class FileSection : public ExportModelTest {
  protected:
    // Makes a model when there is none yet, so a test that needs a fresh one calls makeModel()
    // itself beforehand. Photos a and b are the ones exported unless the test names others.
    void open(QStringList photos = {QStringLiteral("a"), QStringLiteral("b")}) {
        if (!model_) makeModel();
        scene = std::make_unique<SectionsScene>(*model_, std::move(photos), clock_);
    }

    // The scene is built on the model, so it goes before the base fixture takes down its own part.
    void TearDown() override {
        scene.reset();
        ExportModelTest::TearDown();
    }

    // Records `headroom` for `version` as a preview render does.
    void recordHeadroom(const QString& version, double headroom) {
        // The headroom takes the real way in: a scripted response, a preview task, then the
        // model's map. Values of 0 and below are stored in that map as well, so it is the note's
        // rule that must pass over them.
        v1::RenderResponse response;
        response.set_image(previewBytes());
        response.set_hdr_headroom_stops(headroom);
        // Scripted before the task starts, so the answer is there when the request arrives.
        fake_.script(kRender, answerNow(response));
        bool done = false;
        scope().start(renderPreview(model_.get(), version, &done));
        // The task writes to a local flag, so the helper waits here for it to finish. A failed
        // ASSERT leaves this helper, not the test that called it.
        ASSERT_TRUE(runUntil([&] { return done; }));
        ASSERT_EQ(model_->headrooms().at(version), headroom);
        // The note the headroom brings lays itself out over posted events;
        // a test reading its geometry must not race them.
        palomir::testing::runPending();
    }

    // Stores the four values directly, without the cascade of writeFormat or writeDepth. That way
    // a test can set up a pair those writes would correct, such as a linear space at 8 bits.
    void settings(v1::ExportFormat format, bool hdr, std::uint32_t bits = 8,
                  v1::ExportColorSpace space = v1::EXPORT_COLOR_SPACE_SRGB) {
        model_->mutateSettings([&](v1::ExportSettings& s) {
            s.set_format(format);
            s.set_hdr(hdr);
            s.set_bits_per_channel(bits);
            s.set_color_space(space);
        });
    }

    // Moves the clock in frames of 16 ms and lets posted events run after each one, so animations
    // pass through their steps instead of jumping. The span is rounded up to whole frames: 600 ms
    // takes 38 steps, which is 608 ms.
    void advance(std::chrono::milliseconds span) {
        for (std::chrono::milliseconds done = 0ms; done < span; done += 16ms) {
            clock_.advance(16ms);
            palomir::testing::runPending();
        }
    }

    ExportFileSection& file() { return scene->file(); }
    HDRNote& note() { return *file().note(); }

    // Null until open(), so file() and note() may be used only after it. Another open() replaces
    // the scene, and references taken from the old one end with it.
    std::unique_ptr<SectionsScene> scene;
};

// A note needs two things: an exported photo with a headroom above 0, and settings that lose it.
// PNG and TIFF lose it whatever the switch says and give the unsupported text, even with HDR on.
// Other formats, the unknown number 77 among them, lose it when the switch is off and give the off
// text. One photo is enough, as b alone with 1.5 shows, and so is a headroom as small as 0.25.
TEST_F(FileSection, TheNoteShowsWhenTheExportDropsTheHdrOfAPhotoThatHasIt) {
    struct Case {
        const char* what;
        v1::ExportFormat format;
        bool hdr;
        std::map<QString, double> headrooms;
        QStringList photos;
        const char* note;  // null: no note
    };
    const std::vector<Case> cases{
        {"JPEG writing HDR", v1::EXPORT_FORMAT_JPEG, true, {{"a", 2.0}}, {"a", "b"}, nullptr},
        {"JPEG with HDR off",
         v1::EXPORT_FORMAT_JPEG,
         false,
         {{"b", 1.5}},
         {"a", "b"},
         "export.hdr.off"},
        {"HEIF with HDR off",
         v1::EXPORT_FORMAT_HEIF,
         false,
         {{"a", 0.25}},
         {"a", "b"},
         "export.hdr.off"},
        {"PNG keeps HDR on yet cannot hold it",
         v1::EXPORT_FORMAT_PNG,
         true,
         {{"a", 2.0}},
         {"a", "b"},
         "export.hdr.unsupported"},
        {"TIFF with HDR off",
         v1::EXPORT_FORMAT_TIFF,
         false,
         {{"a", 2.0}},
         {"a", "b"},
         "export.hdr.unsupported"},
        {"an unspecified format counts as holding HDR",
         v1::EXPORT_FORMAT_UNSPECIFIED,
         true,
         {{"a", 2.0}},
         {"a", "b"},
         nullptr},
        {"an unknown format with HDR off",
         v1::ExportFormat(77),
         false,
         {{"a", 2.0}},
         {"a", "b"},
         "export.hdr.off"},
        {"no headroom recorded", v1::EXPORT_FORMAT_PNG, false, {}, {"a", "b"}, nullptr},
        {"headrooms of 0 and below",
         v1::EXPORT_FORMAT_PNG,
         false,
         {{"a", 0.0}, {"b", -1.0}},
         {"a", "b"},
         nullptr},
        {"a headroom of a photo not exported",
         v1::EXPORT_FORMAT_PNG,
         false,
         {{"c", 2.0}},
         {"a", "b"},
         nullptr},
        {"no photos", v1::EXPORT_FORMAT_TIFF, false, {{"a", 2.0}}, {}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The scene goes before the model it was built on is replaced. Each row needs a new model
        // because headrooms stay recorded: the 2.0 of photo a from an earlier row would bring up
        // the note in the row without headrooms.
        scene.reset();
        makeModel();
        open(c.photos);
        settings(c.format, c.hdr);
        for (const auto& [version, headroom] : c.headrooms) recordHeadroom(version, headroom);
        // The first is the outcome of the rule, the second the state of the widget. They agree
        // here because nothing fades; during a fade-out they differ.
        EXPECT_EQ(file().showsNote(), c.note != nullptr);
        EXPECT_EQ(note().isVisible(), c.note != nullptr);
        if (c.note) {
            EXPECT_EQ(note().textKey().key, QString::fromLatin1(c.note));
            EXPECT_EQ(note().text(), exportText(QString::fromLatin1(c.note)).resolved());
            EXPECT_EQ(note().opacity(), 1.0) << "settings and headrooms change without animation";
        }
    }
}

// The same note changes in two ways: a press on the range control fades it, a pick in the format
// list switches it in one step. The opacity is therefore read straight after each action, before
// the clock moves.
TEST_F(FileSection, ARangePressFadesTheNoteAndAFormatPickBringsItAtOnce) {
    open();
    // HDR is on and photo a has headroom, so the switch alone keeps the note away and the press
    // below is what brings it.
    settings(v1::EXPORT_FORMAT_JPEG, true);
    recordHeadroom(QStringLiteral("a"), 2.0);
    ASSERT_FALSE(file().showsNote());

    SectionsScene::press(file().rangeControl(), QStringLiteral("sdr"));
    EXPECT_FALSE(model_->settings().hdr());
    EXPECT_TRUE(file().showsNote());
    EXPECT_TRUE(note().isFading());
    EXPECT_LT(note().opacity(), 1.0);
    // Long enough for the fade to end; the note must then rest at full opacity, not just near it.
    advance(600ms);
    EXPECT_FALSE(note().isFading());
    EXPECT_EQ(note().opacity(), 1.0);
    EXPECT_EQ(note().textKey().key, QStringLiteral("export.hdr.off"));

    SectionsScene::press(file().rangeControl(), QStringLiteral("hdr"));
    // The rule answers no at once, while the widget stays visible until its fade has run.
    EXPECT_FALSE(file().showsNote());
    EXPECT_TRUE(note().isVisible()) << "it fades out before it goes";
    advance(600ms);
    EXPECT_FALSE(note().isVisible());

    // A pick in the format list is not animated.
    scene->pickFormat(FormatChoice::png);
    EXPECT_TRUE(model_->settings().hdr()) << "PNG keeps the HDR switch";
    // The range row is hidden for PNG, but the stored switch stays on. That is why the return to
    // JPEG below finds the second segment, HDR, chosen without another press.
    EXPECT_FALSE(file().showsRange());
    EXPECT_TRUE(file().showsNote());
    EXPECT_FALSE(note().isFading());
    EXPECT_EQ(note().opacity(), 1.0);
    EXPECT_EQ(note().textKey().key, QStringLiteral("export.hdr.unsupported"));
    SectionsScene::save(scene->grabFirstColumn(), QStringLiteral("export-file-png-note"));

    scene->pickFormat(FormatChoice::jpeg);
    EXPECT_TRUE(file().showsRange());
    EXPECT_EQ(file().rangeControl()->selectedIndex(), 1) << "HDR chosen again";
    EXPECT_FALSE(file().showsNote());
    EXPECT_FALSE(note().isVisible()) << "gone at once";

    // Under reduce motion a press changes the note at once too.
    scene->context->setAccessibility(true, false, false);
    SectionsScene::press(file().rangeControl(), QStringLiteral("sdr"));
    EXPECT_TRUE(file().showsNote());
    EXPECT_FALSE(note().isFading());
    EXPECT_EQ(note().opacity(), 1.0);
    SectionsScene::save(scene->grabFirstColumn(), QStringLiteral("export-file-jpeg-note"));
}

TEST_F(FileSection, TheNoteWrapsAndItsDotFollowsTheRimShadow) {
    open();
    settings(v1::EXPORT_FORMAT_TIFF, false);
    recordHeadroom(QStringLiteral("a"), 1.0);
    ASSERT_TRUE(file().showsNote());
    // A card on a day ground gives accent marks a rim shadow.
    EXPECT_TRUE(note().showsDot());
    EXPECT_TRUE(note().dot()->isVisibleTo(&note()));
    // Measured from the label's own font, so the checks hold for whatever font the machine
    // provides.
    const QFontMetrics metrics(note().label()->font());
    EXPECT_EQ(note().label()->x(), SettingRow::kNoteIndent + HDRNote::kDotSide + HDRNote::kSpacing);
    // The dot's bottom a point below the first baseline.
    const QPoint dotBottom = note().dot()->mapTo(&note(), QPoint(0, note().dot()->height()));
    // The dot is mapped into the note's coordinates, since its own position counts from its
    // parent. One pixel of tolerance takes up rounding.
    EXPECT_NEAR(dotBottom.y(), note().label()->y() + metrics.ascent() + 1, 1);
    // A narrow column wraps the text onto more lines, never cutting it.
    EXPECT_GT(note().height(), metrics.height() * 2 - 1);
    // The label must be at least as tall as its text needs at the width it really got, otherwise
    // the last line would be cut.
    EXPECT_GE(note().label()->height(), note().label()->heightForWidth(note().label()->width()));

    // The ground changes under the open scene, so the note has to drop its dot and lay itself out
    // again without being rebuilt.
    scene->context->setGroundAndBackdrop(style::Ground::night, style::Backdrop::matching);
    palomir::testing::runPending();
    EXPECT_FALSE(note().showsDot());
    EXPECT_FALSE(note().dot()->isVisibleTo(&note()));
    EXPECT_GE(note().label()->x(), SettingRow::kNoteIndent) << "still indented by 92";
    SectionsScene::save(scene->grabFirstColumn(), QStringLiteral("export-file-tiff-note-night"));
}

// Formats the picker does not know are shown as JPEG, yet the rows do not treat them as JPEG: 77
// has no quality row, but depth and range. The menu's length follows the depth, with 4 spaces at 8
// bits and 7 at 16, where the three linear ones join. A depth of 0 or 12 is shown as eight.
TEST_F(FileSection, RowsFollowTheFormatGroupAndValuesTheControlsCannotShowStayStored) {
    struct Case {
        const char* what;
        v1::ExportFormat format;
        std::uint32_t bits;
        v1::ExportColorSpace space;
        FormatChoice shown;
        bool quality;
        bool range;
        std::optional<int> depth;  // the depth segment marked
        int spaces;                // entries of the colour-space menu
        bool spaceChecked;
    };
    const std::vector<Case> cases{
        {"JPEG", v1::EXPORT_FORMAT_JPEG, 8, v1::EXPORT_COLOR_SPACE_SRGB, FormatChoice::jpeg, true,
         true, 0, 4, true},
        {"HEIF", v1::EXPORT_FORMAT_HEIF, 8, v1::EXPORT_COLOR_SPACE_REC2020, FormatChoice::heif,
         true, true, 0, 4, true},
        {"PNG at 16", v1::EXPORT_FORMAT_PNG, 16, v1::EXPORT_COLOR_SPACE_LINEAR_SRGB,
         FormatChoice::png, false, false, 1, 7, true},
        {"TIFF at 8", v1::EXPORT_FORMAT_TIFF, 8, v1::EXPORT_COLOR_SPACE_ADOBE_RGB,
         FormatChoice::tiff, false, false, 0, 4, true},
        {"unspecified format", v1::EXPORT_FORMAT_UNSPECIFIED, 8, v1::EXPORT_COLOR_SPACE_SRGB,
         FormatChoice::jpeg, false, true, 0, 4, true},
        {"unknown format", v1::ExportFormat(77), 16, v1::EXPORT_COLOR_SPACE_SRGB,
         FormatChoice::jpeg, false, true, 1, 7, true},
        {"depth 0 reads as eight", v1::EXPORT_FORMAT_PNG, 0, v1::EXPORT_COLOR_SPACE_SRGB,
         FormatChoice::png, false, false, 0, 4, true},
        {"depth 12 reads as eight", v1::EXPORT_FORMAT_TIFF, 12, v1::EXPORT_COLOR_SPACE_SRGB,
         FormatChoice::tiff, false, false, 0, 4, true},
        {"a linear space at 8 bits is not offered", v1::EXPORT_FORMAT_TIFF, 8,
         v1::EXPORT_COLOR_SPACE_LINEAR_DISPLAY_P3, FormatChoice::tiff, false, false, 0, 4, false},
        {"an unknown space", v1::EXPORT_FORMAT_JPEG, 8, v1::ExportColorSpace(42),
         FormatChoice::jpeg, true, true, 0, 4, false},
    };
    open();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        settings(c.format, false, c.bits, c.space);
        // A copy, not a reference, so that the comparison at the end of the row can notice a write
        // made in between.
        const v1::ExportSettings stored = model_->settings();
        FormatPicker* picker = file().formatPicker();
        EXPECT_EQ(picker->selection(), c.shown);
        EXPECT_EQ(picker->accessibleName(), title(c.shown));
        EXPECT_EQ(file().showsQuality(), c.quality);
        // The depth row stands in for the quality row, so exactly one of the two is shown.
        EXPECT_EQ(file().showsDepth(), !c.quality);
        EXPECT_EQ(file().showsRange(), c.range);
        // The marked segment is checked even where the depth row is hidden, as for JPEG, so it is
        // right whenever the row appears.
        EXPECT_EQ(file().depthControl()->selectedIndex(), c.depth);
        EXPECT_EQ(SectionsScene::entries(file().colorSpaceButton()).size(), c.spaces);
        // No entry is checked when the stored space is not on the menu, as with linear Display P3
        // at 8 bits or the unknown 42. The control does not mark another space in its place.
        EXPECT_EQ(SectionsScene::checked(file().colorSpaceButton()).size(), c.spaceChecked ? 1 : 0);
        // The list's check stands at the format shown.
        picker->click();
        const std::vector<FormatRow*> rows = picker->rows();
        ASSERT_EQ(rows.size(), 4u);
        for (FormatRow* row : rows) {
            EXPECT_EQ(row->isChosen(), row->format() == c.shown)
                << title(row->format()).toStdString();
            EXPECT_EQ(row->isChecked(), row->isChosen());
        }
        // Closed without a choice, so that nothing is written and the next row's click starts from
        // a closed list.
        picker->list()->close();
        EXPECT_FALSE(picker->isChoosing());
        EXPECT_TRUE(google::protobuf::util::MessageDifferencer::Equals(model_->settings(), stored))
            << "looking writes nothing";
    }
}

TEST_F(FileSection, RepickingTheChosenFormatWritesItAgainAndClosesTheList) {
    open();
    // A preset left a linear space at 8 bits.
    settings(v1::EXPORT_FORMAT_JPEG, false, 8, v1::EXPORT_COLOR_SPACE_LINEAR_REC2020);
    // Connected after the settings above are stored, so the count covers the click alone.
    QSignalSpy changes(model_.get(), &ExportModel::settingsChanged);
    FormatPicker* picker = file().formatPicker();
    picker->click();
    ASSERT_TRUE(picker->isChoosing());
    // Closing may delete the list, and this pointer then becomes null by itself. The last check
    // accepts either outcome, a deleted list or a hidden one.
    QPointer<design::Popover> list = picker->list();
    ASSERT_TRUE(list && list->isVisible());
    EXPECT_EQ(list->width(), FormatPicker::kListWidth);
    picker->rows().front()->click();
    palomir::testing::runPending();
    // Format, depth, then the linear space turned into sRGB: three changes.
    EXPECT_EQ(changes.count(), 3);
    EXPECT_EQ(model_->settings().format(), v1::EXPORT_FORMAT_JPEG);
    EXPECT_EQ(model_->settings().color_space(), v1::EXPORT_COLOR_SPACE_SRGB);
    EXPECT_FALSE(picker->isChoosing());
    EXPECT_TRUE(list.isNull() || !list->isVisible());
}

TEST_F(FileSection, TheButtonFillFollowsHoverAndTheOpenListAndRowsLightUnderThePointer) {
    open();
    FormatPicker* picker = file().formatPicker();
    EXPECT_EQ(picker->fillOpacity(), 0.7);
    // Taken before the pointer enters, to compare one pixel of the fill at 0.7 with the same pixel
    // at 1.0 below.
    const QImage resting = picker->grab().toImage();
    SectionsScene::hover(picker, true);
    EXPECT_TRUE(picker->isHovering());
    EXPECT_EQ(picker->fillOpacity(), 1.0);
    const QImage hovered = picker->grab().toImage();
    const QPoint inside(4, picker->height() / 2);
    EXPECT_NE(resting.pixel(inside), hovered.pixel(inside)) << "the fill is drawn stronger";
    SectionsScene::hover(picker, false);
    EXPECT_EQ(picker->fillOpacity(), 0.7);

    picker->click();
    EXPECT_EQ(picker->fillOpacity(), 1.0);
    // Hover and the open list each make the fill full. Taking the hover away here leaves the list
    // as the one remaining reason.
    SectionsScene::hover(picker, false);
    EXPECT_EQ(picker->fillOpacity(), 1.0) << "the open list keeps it full";
    const std::vector<FormatRow*> rows = picker->rows();
    ASSERT_EQ(rows.size(), 4u);
    SectionsScene::hover(rows[2], true);
    // Checks all four rows, so a highlight left on another row fails as well as one missing from
    // the third.
    for (FormatRow* row : rows) EXPECT_EQ(row->isHovering(), row == rows[2]);
    EXPECT_EQ(rows[2]->captionText(), exportText(QStringLiteral("export.format.sdr")).resolved());
    EXPECT_EQ(rows[0]->captionText(), exportText(QStringLiteral("export.format.hdr")).resolved());
    EXPECT_EQ(rows[0]->height(), FormatRow::kHeight);
    EXPECT_TRUE(FormatName::usesFilmGradient(FormatChoice::jpeg));
    EXPECT_TRUE(FormatName::usesFilmGradient(FormatChoice::heif));
    EXPECT_FALSE(FormatName::usesFilmGradient(FormatChoice::png));
    EXPECT_FALSE(FormatName::usesFilmGradient(FormatChoice::tiff));
    SectionsScene::save(scene->grabFirstColumn(), QStringLiteral("export-format-list-open"));
    picker->list()->close();
}

// Starts from 40 so that the 90 at the end must come from the double click.
TEST_F(FileSection, ADoubleClickOnTheQualitySliderWritesNinety) {
    open();
    model_->mutateSettings([](v1::ExportSettings& s) { s.set_quality(40); });
    design::ParameterSlider* slider = file().qualitySlider();
    // The slider takes its time from the test's clock, so the gesture does not depend on how fast
    // the machine runs.
    slider->setClock(&clock_);
    EXPECT_EQ(slider->value(), 40);
    EXPECT_EQ(slider->labelRect().width(), SettingRow::kSliderLabelWidth);
    // A quarter of the track's width to the left of its centre, well away from the upper end. A
    // value set from the pointer's place would thus not pass for the 90 expected.
    const QPoint onTrack =
        slider->trackRect().center().toPoint() - QPoint(int(slider->trackWidth() / 4), 0);
    QTest::mouseClick(slider, Qt::LeftButton, {}, onTrack);
    QTest::mouseDClick(slider, Qt::LeftButton, {}, onTrack);
    // The release ends the gesture, and the value is read after it, so a late write from the
    // slider would be seen too.
    QTest::mouseRelease(slider, Qt::LeftButton, {}, onTrack);
    EXPECT_EQ(model_->settings().quality(), 90u);
    EXPECT_EQ(slider->value(), 90);
}

// The order matters: TIFF brings the depth row, 16 bits lengthens the menu from 4 spaces to 7, and
// only then is linear Rec. 2020 there to choose.
TEST_F(FileSection, TiffAtSixteenBitsShowsTheDepthRowAndTheLongList) {
    open();
    scene->pickFormat(FormatChoice::tiff);
    SectionsScene::press(file().depthControl(), QStringLiteral("16"));
    EXPECT_EQ(model_->settings().bits_per_channel(), 16u);
    EXPECT_EQ(SectionsScene::entries(file().colorSpaceButton()).size(), 7);
    SectionsScene::choose(file().colorSpaceButton(),
                          exportText(QStringLiteral("export.colorSpace.linearRec2020")).resolved());
    EXPECT_EQ(model_->settings().color_space(), v1::EXPORT_COLOR_SPACE_LINEAR_REC2020);
    EXPECT_EQ(file().colorSpaceButton()->shownTitle(),
              exportText(QStringLiteral("export.colorSpace.linearRec2020")).resolved());
    // The format text takes a 64-bit number, hence the explicit type of the 16.
    EXPECT_EQ(file().depthControl()->segment(1)->title(),
              exportLine("export.bits %lld", {std::int64_t(16)}).resolved());
    // Runs 25 frames so that anything still moving after the press comes to rest before the
    // picture is taken.
    advance(400ms);
    SectionsScene::save(scene->grabFirstColumn(), QStringLiteral("export-file-tiff-16"));
}

}  // namespace
}  // namespace palomir::exporting::testing
