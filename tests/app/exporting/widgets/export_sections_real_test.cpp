// The file and size sections over the real export model and the real
// backend library: a temporary catalog of two small pictures the test
// writes. Each case uses the controls as a user does (a row of the format
// list, a segment, an entry of a menu, a typed value), checks the fields they
// wrote and the rows shown, then starts a real export of both photos into a
// folder of its own: every state the sections produce is accepted and
// written.

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QTemporaryDir>
#include <QTest>
#include <chrono>
#include <functional>

#include "event_loop.hpp"
#include "export_page_scene.hpp"
#include "export_sections_scene.hpp"
#include "palomir/client/memory_preference_store.hpp"
#include "palomir/client/service_clients.hpp"
#include "palomir/exporting/export_text.hpp"
#include "real_backend.hpp"

namespace palomir::exporting::testing {
namespace {

using palomir::testing::runUntil;
// Bounds each long wait here on its own: a call's answer, the import's polling, the start of an
// export and its end. It is a ceiling, since the waits return as soon as their condition holds.
constexpr std::chrono::minutes kSectionsPatience(3);

// The call is taken by value so that the coroutine's frame owns it across the suspension. `out` is
// filled only once the answer is there, which is what lets the caller poll has_value() as the sign
// of completion; an answer that is an error fills it too.
template <typename Response>
client::Task<> intoSectionsAnswer(client::Call<Response> call,
                                  std::optional<client::Result<Response>>* out) {
    out->emplace(co_await std::move(call));
}

// Turns an asynchronous call into a blocking one for the test body: the task runs in a scope of
// its own while runUntil turns the event loop until the answer has been stored.
template <typename Response>
client::Result<Response> finishSectionsCall(client::Call<Response> call) {
    client::TaskScope scope;
    std::optional<client::Result<Response>> out;
    scope.start(intoSectionsAnswer(std::move(call), &out));
    if (!runUntil([&] { return out.has_value(); }, kSectionsPatience)) {
        // A call that runs out of time comes back as an ordinary failed result, so callers need
        // one check, ok(), for both a refusal and a silence.
        return client::Result<Response>(client::PalomirError(4, "no answer in time"));
    }
    return std::move(*out);
}

// The string shown for a text key. Expected menu titles go through the same lookup as the
// controls, so the comparisons hold in whatever language the texts resolve to.
QString text(const char* key) { return exportText(QString::fromLatin1(key)).resolved(); }

// What a case does with the controls.
using Steps = std::function<void(SectionsScene&)>;

// The steps below are built while a table of cases is filled and run later against the scene, so
// each lambda captures its arguments by value.
Steps pick(FormatChoice format) {
    return [format](SectionsScene& scene) { scene.pickFormat(format); };
}
// `id` is the option's identifier, "8" or "16", not its position in the control. The lambda keeps
// the bare pointer, so pass a string literal or something else that outlives the step.
Steps depth(const char* id) {
    return [id](SectionsScene& scene) {
        SectionsScene::press(scene.file().depthControl(), QString::fromLatin1(id));
    };
}
// The menu is searched by title, so the key is resolved when the step runs. An entry the menu does
// not hold, such as a linear space at 8 bits, is reported as a test failure by choose().
Steps space(const char* key) {
    return [key](SectionsScene& scene) {
        SectionsScene::choose(scene.file().colorSpaceButton(), text(key));
    };
}
Steps resize(const char* key) {
    return [key](SectionsScene& scene) {
        SectionsScene::choose(scene.size().resizeButton(), text(key));
    };
}
// Enters a number by way of the slider's own text field. The ASSERT lines leave only this lambda
// when they fail: the case goes on with its next step and its checks, so one broken step can be
// followed by further failures.
Steps typed(const char* value) {
    return [value](SectionsScene& scene) {
        design::ParameterSlider* slider = scene.size().valueSlider();
        ASSERT_NE(slider, nullptr);
        // A slider that just came is laid out by the next turn of the loop.
        palomir::testing::runPending();
        // An empty rectangle would put the click on no value at all, so the layout is checked
        // before its centre is used.
        ASSERT_GT(slider->valueRect().width(), 0);
        QTest::mouseClick(slider, Qt::LeftButton, {}, slider->valueRect().center().toPoint());
        ASSERT_TRUE(slider->isTyping());
        // Selecting the old text makes the keys replace it; otherwise "0" would be added to the
        // number already there. Return then commits the value.
        slider->field()->selectAll();
        QTest::keyClicks(slider->field(), QString::fromLatin1(value));
        QTest::keyClick(slider->field(), Qt::Key_Return);
    };
}
// Chooses by position, unlike depth(): 0 is none, 1 low, 2 standard and 3 high, as the
// expectations of the size cases show. Reordering the segments changes what these cases choose.
Steps sharpen(int segment) {
    return [segment](SectionsScene& scene) {
        scene.size().sharpeningControl()->segment(segment)->click();
    };
}

// Gives each case a started backend, a catalog of exactly two photos, a model and a scene.
// Settings live in the model, so they carry over from one row of a case table to the next but not
// from one test to another.
class SectionsReal : public ::testing::Test {
  protected:
    // The order matters: the backend must run before its photo folder is known, the pictures must
    // be on disk before the import reads the folder, and the version ids must be known before the
    // selector and the scene are built.
    void SetUp() override {
        ASSERT_TRUE(real.start());
        ASSERT_TRUE(out.isValid());
        const QDir folder(QString::fromStdString(real.photos().string()));
        for (const char* name : {"first.jpg", "second.jpg"}) {
            ASSERT_TRUE(photoPicture(QString::fromLatin1(name), QSize(320, 240))
                            .save(folder.filePath(QString::fromLatin1(name)), "JPEG", 90));
        }
        v1::StartImportRequest import;
        import.set_folder(real.photos().string());
        import.set_actor(v1::ACTOR_USER);
        // A good answer says that the import was started, not that the photos are in the catalog;
        // the loop below waits for those.
        ASSERT_TRUE(
            finishSectionsCall(client::CatalogServiceClient(real.host()).startImport(import)).ok());
        QDeadlineTimer deadline(kSectionsPatience);
        // Asks again until both versions are listed. The list is cleared in each round because a
        // query returns the whole set: without that, a round finding one photo and a next one
        // finding two would add up to three.
        while (photos.size() != 2 && !deadline.hasExpired()) {
            v1::QueryVersionsRequest query;
            query.set_limit(10);
            const auto queried =
                finishSectionsCall(client::CatalogServiceClient(real.host()).queryVersions(query));
            ASSERT_TRUE(queried.ok());
            photos.clear();
            for (const v1::VersionSummary& v : queried.value().versions()) {
                photos << QString::fromStdString(v.version_id());
            }
            // The condition is never true, so this is a pause of 50 ms that still turns the event
            // loop, which a plain sleep would not do.
            if (photos.size() != 2) runUntil([] { return false; }, std::chrono::milliseconds(50));
        }
        // Catches the loop's other way out, the expired deadline, with a count other than two.
        ASSERT_EQ(photos.size(), 2);
        for (const QString& id : photos)
            selector.mutable_versions()->add_version_ids(id.toStdString());
        // The model gets a default export folder, but exportInto() sets a destination of its own
        // before each start, so files are not expected here.
        folders.exports = QUrl::fromLocalFile(out.filePath(QStringLiteral("unused")));
        model = std::make_unique<ExportModel>(real.host(), *real.backend().events(), preferences,
                                              clock, folders);
        scene = std::make_unique<SectionsScene>(*model, photos, clock);
    }

    // The scene's panel works on the model and the model on the backend's host and events, so they
    // are taken down in that order, before the members they refer to.
    void TearDown() override {
        scene.reset();
        model.reset();
    }

    // Exports both photos with the settings as they stand into `name`; the
    // names of the files written.
    QStringList exportInto(const QString& name) {
        // A fresh folder for each call keeps the count honest: files of an earlier export cannot
        // be taken for this one's. The function returns a value, so it uses EXPECT and early
        // returns, as ASSERT needs a void function.
        const QString folder = out.filePath(name);
        model->mutateSettings(
            [&](v1::ExportSettings& s) { s.set_destination(folder.toStdString()); });
        Started started;
        client::TaskScope scope;
        scope.start(awaitStart(model->start(selector, 2), &started));
        EXPECT_TRUE(runUntil([&] { return started.completed; }, kSectionsPatience));
        // The loop turns while the run is waited for and the run could be deleted meanwhile, so it
        // is held by a QPointer. A run that vanished ends the wait, and the empty list returned
        // then fails the caller's check for two files.
        QPointer<ExportRun> run = started.run;
        if (!run) {
            ADD_FAILURE() << "refused: " << (model->failure() ? model->failure()->code : 0) << " "
                          << (model->failure() ? model->failure()->message : std::string("?"));
            // Clears the refusal after reporting it, so that the next row of the table does not
            // start with an old failure in the model.
            model->setFailure(std::nullopt);
            return {};
        }
        EXPECT_TRUE(runUntil([&] { return !run || run->state() == ExportRun::Phase::ended; },
                             kSectionsPatience));
        if (!run) return {};
        EXPECT_TRUE(run->succeeded()) << (run->job() ? run->job()->DebugString() : std::string());
        return QDir(folder).entryList(QDir::Files, QDir::Name);
    }

    // Writes the four fields straight into the settings, past the controls and their cascades.
    // That allows starting points a user could not choose, such as an unspecified format at 16
    // bits.
    void setFile(v1::ExportFormat format, std::uint32_t bits, v1::ExportColorSpace space,
                 bool hdr) {
        model->mutateSettings([&](v1::ExportSettings& s) {
            s.set_format(format);
            s.set_bits_per_channel(bits);
            s.set_color_space(space);
            s.set_hdr(hdr);
        });
    }

    // Members are destroyed in reverse order, so the backend, declared first, outlives the model
    // and the scene that depend on it.
    palomir::testing::RealBackend real{
        QUrl::fromLocalFile(QStringLiteral(PALOMIR_TEST_KERNEL_LIBRARY))};
    QTemporaryDir out;
    client::MemoryPreferenceStore preferences;
    client::VirtualClock clock;
    client::AppDirectories folders;
    QStringList photos;
    v1::AssetSelector selector;
    std::unique_ptr<ExportModel> model;
    std::unique_ptr<SectionsScene> scene;
};

TEST_F(SectionsReal, FileChoicesCascadeAndEveryStateTheyLeaveIsExported) {
    struct State {
        v1::ExportFormat format;
        std::uint32_t bits;
        v1::ExportColorSpace space;
        bool hdr;
    };
    // One row of the table: the fields set beforehand, the steps taken, then the fields, visible
    // rows, colour space entries and file extension expected. The depth row has no column of its
    // own because it is expected exactly where quality is not.
    struct Case {
        const char* what;
        State from;
        std::vector<Steps> steps;
        State to;
        bool quality;
        bool range;
        QStringList spaces;
        const char* extension;
    };
    // Both lists are in menu order, and the comparison with the entries is by order too. Four
    // spaces are offered at 8 bits; 16 bits appends the three linear ones.
    const QStringList four{text("export.colorSpace.srgb"), text("export.colorSpace.displayP3"),
                           text("export.colorSpace.adobeRgb"), text("export.colorSpace.rec2020")};
    const QStringList seven = four + QStringList{text("export.colorSpace.linearSrgb"),
                                                 text("export.colorSpace.linearDisplayP3"),
                                                 text("export.colorSpace.linearRec2020")};
    using namespace palomir::v1;
    // In the first row, JPEG brings 16 bits down to 8, and the linear space, which 8 bits does not
    // offer, becomes sRGB. In the second, HEIF also drops to 8 bits, but Display P3 is offered
    // there and stays. Where a row has several steps their order counts: the depth control comes
    // with TIFF, and the linear entries come with 16 bits.
    const std::vector<Case> cases{
        {"16-bit TIFF in linear Rec. 2020 to JPEG",
         {EXPORT_FORMAT_TIFF, 16, EXPORT_COLOR_SPACE_LINEAR_REC2020, false},
         {pick(FormatChoice::jpeg)},
         {EXPORT_FORMAT_JPEG, 8, EXPORT_COLOR_SPACE_SRGB, false},
         true,
         true,
         four,
         "jpg"},
        {"PNG at 16 bits in Display P3 to HEIF",
         {EXPORT_FORMAT_PNG, 16, EXPORT_COLOR_SPACE_DISPLAY_P3, false},
         {pick(FormatChoice::heif)},
         {EXPORT_FORMAT_HEIF, 8, EXPORT_COLOR_SPACE_DISPLAY_P3, false},
         true,
         true,
         four,
         "heic"},
        {"sixteen adds the linear spaces, one is chosen",
         {EXPORT_FORMAT_TIFF, 8, EXPORT_COLOR_SPACE_SRGB, false},
         {depth("16"), space("export.colorSpace.linearSrgb")},
         {EXPORT_FORMAT_TIFF, 16, EXPORT_COLOR_SPACE_LINEAR_SRGB, false},
         false,
         false,
         seven,
         "tif"},
        {"eight turns a linear space into sRGB",
         {EXPORT_FORMAT_PNG, 16, EXPORT_COLOR_SPACE_LINEAR_DISPLAY_P3, false},
         {depth("8")},
         {EXPORT_FORMAT_PNG, 8, EXPORT_COLOR_SPACE_SRGB, false},
         false,
         false,
         four,
         "png"},
        {"eight again keeps Display P3",
         {EXPORT_FORMAT_TIFF, 16, EXPORT_COLOR_SPACE_DISPLAY_P3, false},
         {depth("8")},
         {EXPORT_FORMAT_TIFF, 8, EXPORT_COLOR_SPACE_DISPLAY_P3, false},
         false,
         false,
         four,
         "tif"},
        {"PNG keeps HDR on, which the export does not ask for",
         {EXPORT_FORMAT_JPEG, 8, EXPORT_COLOR_SPACE_SRGB, true},
         {pick(FormatChoice::png)},
         {EXPORT_FORMAT_PNG, 8, EXPORT_COLOR_SPACE_SRGB, true},
         false,
         false,
         four,
         "png"},
        {"TIFF at 16 bits keeps HDR on",
         {EXPORT_FORMAT_JPEG, 8, EXPORT_COLOR_SPACE_REC2020, true},
         {pick(FormatChoice::tiff), depth("16"), space("export.colorSpace.linearRec2020")},
         {EXPORT_FORMAT_TIFF, 16, EXPORT_COLOR_SPACE_LINEAR_REC2020, true},
         false,
         false,
         seven,
         "tif"},
        {"an unspecified format, then JPEG",
         {EXPORT_FORMAT_UNSPECIFIED, 16, EXPORT_COLOR_SPACE_ADOBE_RGB, false},
         {pick(FormatChoice::jpeg)},
         {EXPORT_FORMAT_JPEG, 8, EXPORT_COLOR_SPACE_ADOBE_RGB, false},
         true,
         true,
         four,
         "jpg"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Resets all four file fields, so a row does not depend on what the one before it left.
        setFile(c.from.format, c.from.bits, c.from.space, c.from.hdr);
        for (const Steps& step : c.steps) step(*scene);
        const v1::ExportSettings& s = model->settings();
        EXPECT_EQ(s.format(), c.to.format);
        EXPECT_EQ(s.bits_per_channel(), c.to.bits);
        EXPECT_EQ(s.color_space(), c.to.space);
        EXPECT_EQ(s.hdr(), c.to.hdr);
        // Neither setFile() nor a step writes the quality, so the starting 90 must survive all
        // rows, including those whose format hides the slider.
        EXPECT_EQ(s.quality(), 90u) << "the quality is never touched by a cascade";
        ExportFileSection& file = scene->file();
        EXPECT_EQ(file.showsQuality(), c.quality);
        if (c.quality) {
            EXPECT_EQ(file.qualitySlider()->value(), 90);
        }
        EXPECT_EQ(file.showsDepth(), !c.quality);
        EXPECT_EQ(file.showsRange(), c.range);
        EXPECT_EQ(SectionsScene::entries(file.colorSpaceButton()), c.spaces);
        // Runs after the checks because it changes the settings itself. The counter gives file-0,
        // file-1 and so on, one folder for each row.
        const QStringList written = exportInto(QStringLiteral("file-%1").arg(n++));
        ASSERT_EQ(written.size(), 2) << written.join(' ').toStdString();
        for (const QString& name : written)
            EXPECT_TRUE(name.endsWith(QLatin1Char('.') + c.extension)) << name.toStdString();
    }
    // An unspecified format reads as JPEG with the depth row, and cannot be exported as it is.
    setFile(v1::EXPORT_FORMAT_UNSPECIFIED, 8, v1::EXPORT_COLOR_SPACE_SRGB, false);
    EXPECT_EQ(scene->file().formatPicker()->selection(), FormatChoice::jpeg);
    EXPECT_TRUE(scene->file().showsDepth());
    EXPECT_TRUE(scene->file().showsRange());
}

// Here the rows build on each other: the settings are not reset between them, so moving or
// removing a row changes what the later ones should expect.
TEST_F(SectionsReal, SizeChoicesAndTypedValuesAreExported) {
    struct Case {
        const char* what;
        std::vector<Steps> steps;
        v1::ResizeMode mode;
        std::uint32_t pixels;
        double megapixels;
        double percentage;
        v1::OutputSharpening sharpening;
    };
    using namespace palomir::v1;
    // Each mode keeps its own number. A typed 70000 is held to 65535, then 0 on the short edge
    // becomes 1, and that 1 stays in `pixels` through the megapixel and percentage rows. In the
    // same way 12 megapixels becomes 0.1 after a typed 0 and is still 0.1 under percentage.
    const std::vector<Case> cases{
        {"original, sharpening none",
         {sharpen(0)},
         RESIZE_MODE_ORIGINAL,
         0,
         0,
         0,
         OUTPUT_SHARPENING_NONE},
        {"long edge at its default",
         {resize("export.resize.longEdge")},
         RESIZE_MODE_LONG_EDGE,
         2048,
         0,
         0,
         OUTPUT_SHARPENING_NONE},
        {"a typed 70000 pixels",
         {typed("70000"), sharpen(3)},
         RESIZE_MODE_LONG_EDGE,
         65535,
         0,
         0,
         OUTPUT_SHARPENING_HIGH},
        {"a typed 0 on the short edge",
         {resize("export.resize.shortEdge"), typed("0")},
         RESIZE_MODE_SHORT_EDGE,
         1,
         0,
         0,
         OUTPUT_SHARPENING_HIGH},
        {"megapixels at their default",
         {resize("export.resize.megapixels"), sharpen(1)},
         RESIZE_MODE_MEGAPIXELS,
         1,
         12,
         0,
         OUTPUT_SHARPENING_LOW},
        {"the fewest megapixels",
         {typed("0")},
         RESIZE_MODE_MEGAPIXELS,
         1,
         0.1,
         0,
         OUTPUT_SHARPENING_LOW},
        {"percentage at its default",
         {resize("export.resize.percentage"), sharpen(2)},
         RESIZE_MODE_PERCENTAGE,
         1,
         0.1,
         50,
         OUTPUT_SHARPENING_STANDARD},
        {"the smallest percentage",
         {typed("0")},
         RESIZE_MODE_PERCENTAGE,
         1,
         0.1,
         1,
         OUTPUT_SHARPENING_STANDARD},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const Steps& step : c.steps) step(*scene);
        const v1::ExportSize& size = model->settings().size();
        // All three numbers are compared in each row, not just the one the mode uses, so a change
        // of mode that overwrote another mode's value would show.
        EXPECT_EQ(size.mode(), c.mode);
        EXPECT_EQ(size.pixels(), c.pixels);
        EXPECT_DOUBLE_EQ(size.megapixels(), c.megapixels);
        EXPECT_DOUBLE_EQ(size.percentage(), c.percentage);
        EXPECT_EQ(model->settings().output_sharpening(), c.sharpening);
        // Counts the files and does not measure them: what matters is that the backend accepts
        // even the extreme values, such as a long edge of 65535 for pictures of 320 by 240.
        EXPECT_EQ(exportInto(QStringLiteral("size-%1").arg(n++)).size(), 2);
    }
}

}  // namespace
}  // namespace palomir::exporting::testing
