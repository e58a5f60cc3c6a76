// The export model's settings: a fresh installation, the file choices and the
// destination kept across launches, readiness, the HDR switch and the setters'
// announcements.

#include <google/protobuf/util/json_util.h>
#include <google/protobuf/util/message_differencer.h>
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>

#include "export_model_fixture.hpp"
#include "palomir/client/settings_preference_store.hpp"
#include "palomir/exporting/export_preferences.hpp"
#include "qt_printers.hpp"
#include "scoped_environment.hpp"

namespace palomir::exporting::testing {
namespace {

using google::protobuf::util::MessageDifferencer;

// Nested JSON: `depth` objects or arrays around a number, as the "format".
std::string nested(int depth, bool arrays) {
    // The outer object is the first level, which is why both loops start at 1. Depth 1 gives
    // {"format":1}, and depth 3 with arrays gives {"format":[[1]]}.
    std::string text = "{\"format\":";
    for (int i = 1; i < depth; ++i) text += arrays ? "[" : "{\"x\":";
    text += "1";
    for (int i = 1; i < depth; ++i) text += arrays ? "]" : "}";
    return text + "}";
}

// Spelled out as plain values, not read from `defaultSettings`, so that a changed default is
// noticed here.
void expectDefaultFileChoices(const v1::ExportSettings& settings) {
    EXPECT_EQ(settings.format(), v1::EXPORT_FORMAT_JPEG);
    EXPECT_EQ(settings.quality(), 90u);
    EXPECT_EQ(settings.bits_per_channel(), 8u);
    EXPECT_EQ(settings.color_space(), v1::EXPORT_COLOR_SPACE_SRGB);
}

class ExportModelSettingsTest : public ExportModelTest {};

TEST_F(ExportModelSettingsTest,
       AFreshInstallationStartsFromTheDefaultsAndThePicturesExportsFolder) {
    // The user's own folders, as the desktop names them.
    QTemporaryDir config;
    QTemporaryDir home;
    ASSERT_TRUE(config.isValid() && home.isValid());
    // Qt looks up the user's folders in this file below XDG_CONFIG_HOME.
    QFile dirs(config.filePath(QStringLiteral("user-dirs.dirs")));
    ASSERT_TRUE(dirs.open(QIODevice::WriteOnly));
    // The folder has a name other than "Pictures", so the check below can only pass if the file
    // was read.
    dirs.write(QStringLiteral("XDG_PICTURES_DIR=\"%1/Bilder\"\n").arg(home.path()).toUtf8());
    // Closing writes out the buffered line before anything reads the file.
    dirs.close();
    palomir::testing::ScopedEnvironment environment;
    // Has to be set before the folders are worked out in the next line.
    environment.set("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    const auto folders = client::AppDirectories::make();
    ASSERT_TRUE(folders.ok()) << folders.error().description.toStdString();
    client::SettingsPreferenceStore store;

    // Built by hand, since this test needs its own store and folders in place of the fixture's.
    model_ = std::make_unique<ExportModel>(host_, *hub_, store, clock_, folders.value());

    v1::ExportSettings expected = ExportModel::defaultSettings();
    // The destination is the one field that differs from the fixed defaults. It is the pictures
    // folder with "Palomir/Exports" below it.
    expected.set_destination(home.filePath(QStringLiteral("Bilder/Palomir/Exports")).toStdString());
    EXPECT_TRUE(MessageDifferencer::Equals(model_->settings(), expected))
        << model_->settings().DebugString();
    const v1::ExportSettings& settings = model_->settings();
    expectDefaultFileChoices(settings);
    EXPECT_EQ(settings.size().mode(), v1::RESIZE_MODE_ORIGINAL);
    EXPECT_TRUE(settings.include_metadata());
    EXPECT_EQ(settings.file_name_template(), "{name}");
    EXPECT_EQ(settings.collision_policy(), v1::COLLISION_POLICY_UNIQUE_NAME);
    EXPECT_TRUE(settings.hdr());
    EXPECT_FALSE(settings.has_frame());
    EXPECT_FALSE(settings.has_watermark());
    // Nothing is made, nothing is stored.
    EXPECT_FALSE(QFileInfo::exists(home.filePath(QStringLiteral("Bilder"))));
    EXPECT_FALSE(store.value(QString::fromUtf8(kFileChoicesKey)).has_value());
    EXPECT_FALSE(store.value(QString::fromUtf8(kDestinationKey)).has_value());
    EXPECT_TRUE(model_->isReady());
    // The model belongs to the fixture and would outlive the store, which is local to this test.
    // Ending it here keeps the store alive for as long as the model is.
    model_.reset();
}

TEST_F(ExportModelSettingsTest, FileChoicesAndTheDestinationOfOneModelAreReadByTheNext) {
    client::SettingsPreferenceStore store;
    // The user store lies in the process's private configuration folder:
    // later tests of the process find it as it was.
    struct Forget {
        // As a destructor this also runs when an ASSERT leaves the test early. It opens a store of
        // its own and doesn't depend on the one above.
        ~Forget() {
            client::SettingsPreferenceStore store;
            store.removeValue(QString::fromUtf8(kFileChoicesKey));
            store.removeValue(QString::fromUtf8(kDestinationKey));
            store.sync();
        }
    } forget;
    // An empty answer will do, because only the start's writing of the preferences matters here.
    fake_.script(kStartExport, answerNow(v1::StartExportResponse()));
    {
        // The block ends the first model before the next one is made, so the two share nothing but
        // what was stored.
        ExportModel first(host_, *hub_, store, clock_, foldersWithExports(QStringLiteral("/p")));
        first.mutateSettings([](v1::ExportSettings& settings) {
            settings.set_format(v1::EXPORT_FORMAT_PNG);
            settings.set_quality(75);
            settings.set_bits_per_channel(16);
            settings.set_color_space(v1::EXPORT_COLOR_SPACE_DISPLAY_P3);
            settings.set_destination("/srv/Ausgabe");
            // This and the next two fields, like the watermark below, are changed to show that
            // they are not kept.
            settings.set_file_name_template("{camera}");
            settings.set_hdr(false);
            settings.set_include_metadata(false);
        });
        first.setWatermark(ExportModel::textWatermark(QStringLiteral("M")));
        Started started;
        // Changing settings is not what stores them here. The start writes both keys.
        scope().start(awaitStart(first.start(versions({"a"}), 1), &started));
        ASSERT_TRUE(runUntil([&] { return started.completed; }));
    }
    store.sync();
    // The text holds the four file choices only, with enum values by name. The destination isn't
    // part of it.
    EXPECT_EQ(store.value(QString::fromUtf8(kFileChoicesKey)),
              client::PreferenceValue(QStringLiteral(
                  "{\"format\":\"EXPORT_FORMAT_PNG\",\"quality\":75,\"bitsPerChannel\":16,"
                  "\"colorSpace\":\"EXPORT_COLOR_SPACE_DISPLAY_P3\"}")));

    // A second store object, so the values have to come from what was saved and not from the first
    // object.
    client::SettingsPreferenceStore reread;
    ExportModel next(host_, *hub_, reread, clock_, foldersWithExports(QStringLiteral("/p")));
    // Defaults plus the four file choices and the destination. The file name template, HDR,
    // metadata and watermark of the first model must all be back at their defaults.
    v1::ExportSettings expected = ExportModel::defaultSettings();
    expected.set_format(v1::EXPORT_FORMAT_PNG);
    expected.set_quality(75);
    expected.set_bits_per_channel(16);
    expected.set_color_space(v1::EXPORT_COLOR_SPACE_DISPLAY_P3);
    expected.set_destination("/srv/Ausgabe");
    EXPECT_TRUE(MessageDifferencer::Equals(next.settings(), expected))
        << next.settings().DebugString();
}

// A stored value is taken whole or not at all. The unknown format comes with a quality of 50, and
// yet the quality must stay at 90.
TEST_F(ExportModelSettingsTest, StoredFileChoicesThatDoNotDecodeLeaveTheDefaults) {
    struct Case {
        const char* what;
        client::PreferenceValue stored;
    };
    // Besides broken JSON the cases cover values that aren't texts at all, and nesting beyond what
    // is accepted. The 100000 arrays show that the depth of a stored text can't exhaust the stack.
    const std::vector<Case> cases{
        {"malformed", QStringLiteral("{\"format\":")},
        {"not an object", QStringLiteral("\"EXPORT_FORMAT_PNG\"")},
        {"an unknown field", QStringLiteral("{\"format\":\"EXPORT_FORMAT_PNG\",\"zoom\":2}")},
        {"an unknown format", QStringLiteral("{\"format\":\"EXPORT_FORMAT_BMP\",\"quality\":50}")},
        {"a number", client::PreferenceValue(std::int64_t{2})},
        {"a map", client::PreferenceValue(client::PreferenceMap{
                      {QStringLiteral("format"),
                       client::PreferenceValue(QStringLiteral("EXPORT_FORMAT_PNG"))}})},
        {"objects 101 deep", QString::fromStdString(nested(101, false))},
        {"arrays 101 deep", QString::fromStdString(nested(101, true))},
        {"arrays 100000 deep", QString::fromStdString(nested(100000, true))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Stored before the model is made, because the model reads its preferences when it is
        // constructed.
        preferences_.set(c.stored, QString::fromUtf8(kFileChoicesKey));
        ExportModel& model = makeModel();
        expectDefaultFileChoices(model.settings());
        // The stored value stays until an export writes the key.
        EXPECT_EQ(preferences_.value(QString::fromUtf8(kFileChoicesKey)), c.stored);
    }
}

TEST_F(ExportModelSettingsTest, StoredFileChoicesTakeAllFourFieldsAbsentOnesAtTheirWireDefault) {
    preferences_.set(client::PreferenceValue(QStringLiteral("{\"format\":\"EXPORT_FORMAT_TIFF\"}")),
                     QString::fromUtf8(kFileChoicesKey));
    // The reference stays valid after this statement because the model is kept by the fixture.
    const v1::ExportSettings& settings = makeModel().settings();
    EXPECT_EQ(settings.format(), v1::EXPORT_FORMAT_TIFF);
    // Zero and not the default 90: a text that decodes replaces all four choices together, and a
    // field it leaves out has the protobuf default.
    EXPECT_EQ(settings.quality(), 0u);
    EXPECT_EQ(settings.bits_per_channel(), 0u);
    EXPECT_EQ(settings.color_space(), v1::EXPORT_COLOR_SPACE_UNSPECIFIED);
    // The rest stays at the defaults.
    EXPECT_EQ(settings.file_name_template(), "{name}");
    EXPECT_TRUE(settings.hdr());
}

TEST(ExportPreferencesTest,
     TheParserLimitsNestedObjectsButNotNestedArraysSoTheTextIsMeasuredFirst) {
    google::protobuf::util::JsonParseOptions options;
    v1::ExportSettings settings;
    const auto objects =
        google::protobuf::util::JsonStringToMessage(nested(101, false), &settings, options);
    ASSERT_FALSE(objects.ok());
    // Shows that the parser itself stops at objects nested this deep.
    EXPECT_NE(objects.ToString().find("too deep"), std::string::npos) << objects.ToString();
    // Arrays are walked to the end and refused only for the field's type.
    const auto arrays =
        google::protobuf::util::JsonStringToMessage(nested(101, true), &settings, options);
    ASSERT_FALSE(arrays.ok());
    // The arrays fail as well, but not for their depth. The parser's own limit can't be relied on
    // for them, so `readFileChoices` needs a check of its own.
    EXPECT_EQ(arrays.ToString().find("too deep"), std::string::npos) << arrays.ToString();

    // Seen from outside, both kinds of nesting end alike: no choices are read.
    EXPECT_FALSE(readFileChoices(QString::fromStdString(nested(101, true))).has_value());
    EXPECT_FALSE(readFileChoices(QString::fromStdString(nested(101, false))).has_value());
    // The counterpart to the refusals: a flat text is read even with three of the four fields
    // missing.
    EXPECT_TRUE(readFileChoices(QStringLiteral("{\"quality\":5}")).has_value());
}

// The result is the greatest depth reached anywhere in the text, not the number of brackets or the
// depth at its end.
TEST(ExportPreferencesTest, NestingCountsObjectsAndArraysOutsideStrings) {
    struct Case {
        const char* text;
        int depth;
    };
    // In {"a":[1,{"b":[]}]} the levels open as object, array, object, array, which makes 4. An
    // escaped quote doesn't end a string, so the brackets after it don't count. Closing brackets
    // with nothing open don't take the depth below 0: after four of them one opening brace still
    // gives 1.
    const std::vector<Case> cases{
        {"1", 0},
        {"{}", 1},
        {"{\"a\":[1,{\"b\":[]}]}", 4},
        {"{\"a\":\"[[[{{{\"}", 1},
        {"{\"a\":\"\\\"[[\"}", 1},
        {"[[]][[[]]]", 3},
        {"]]]]{", 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(jsonNesting(c.text), c.depth) << c.text;
    }
    // One object and 99 arrays, which makes 100. The deep cases elsewhere use 101, one level more.
    EXPECT_EQ(jsonNesting(nested(100, true)), 100);
}

TEST_F(ExportModelSettingsTest,
       TheDestinationIsAStoredTextEvenEmptyElseThePicturesFolderOrNothing) {
    struct Case {
        const char* what;
        // Absent means that nothing is stored under the key, which differs from a stored text that
        // is empty.
        std::optional<client::PreferenceValue> stored;
        QString exports;
        std::string destination;
    };
    // An empty stored text counts as a choice and doesn't fall back to the pictures folder,
    // whereas a number is passed over as if nothing were stored. The "%20" must come through as it
    // is, neither decoded nor encoded again.
    const std::vector<Case> cases{
        {"nothing stored", std::nullopt, QStringLiteral("/home/u/Pictures/Palomir/Exports"),
         "/home/u/Pictures/Palomir/Exports"},
        {"a folder", client::PreferenceValue(QStringLiteral("/srv/out")),
         QStringLiteral("/home/u/Pictures/Palomir/Exports"), "/srv/out"},
        {"an empty text", client::PreferenceValue(QString()),
         QStringLiteral("/home/u/Pictures/Palomir/Exports"), ""},
        {"a number", client::PreferenceValue(std::int64_t{3}),
         QStringLiteral("/home/u/Pictures/Palomir/Exports"), "/home/u/Pictures/Palomir/Exports"},
        {"no pictures folder", std::nullopt, QString(), ""},
        {"a path to be spelled as it is", std::nullopt,
         QStringLiteral("/home/u/Bilder mit %20/Palomir/Exports"),
         "/home/u/Bilder mit %20/Palomir/Exports"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        preferences_.set(c.stored, QString::fromUtf8(kDestinationKey));
        // An empty `exports` stands for a desktop without a pictures folder.
        ExportModel& model = makeModel(c.exports);
        EXPECT_EQ(model.settings().destination(), c.destination);
        // There is no watermark in these cases, so readiness rests on the destination alone.
        EXPECT_EQ(model.isReady(), !c.destination.empty());
    }
}

// Both conditions must hold: a destination that isn't empty, and either no watermark or one with
// something to draw.
TEST_F(ExportModelSettingsTest, ReadinessNeedsADestinationAndAWatermarkThatDraws) {
    auto text = [](const char* content) {
        return ExportModel::textWatermark(QString::fromUtf8(content));
    };
    auto picture = [](const char* path) {
        v1::Watermark mark;
        mark.set_picture_path(path);
        return mark;
    };
    struct Case {
        const char* what;
        std::optional<v1::Watermark> watermark;
        std::string destination;
        bool ready;
    };
    // A text of spaces and tabs alone counts as empty, while a line break counts as content. For a
    // picture only the path is looked at, so no file needs to exist. A watermark with neither text
    // nor picture isn't ready.
    const std::vector<Case> cases{
        {"no watermark", std::nullopt, "/out", true},
        {"no watermark, no destination", std::nullopt, "", false},
        {"a text", text("© Ana"), "/out", true},
        {"a text, no destination", text("© Ana"), "", false},
        {"an empty text", text(""), "/out", false},
        {"a tab", text("\t"), "/out", false},
        {"spaces and tabs", text(" \t  "), "/out", false},
        {"a line break", text("\n"), "/out", true},
        {"a picture", picture("/marks/logo.png"), "/out", true},
        {"a picture, no destination", picture("/marks/logo.png"), "", false},
        {"an empty picture path", picture(""), "/out", false},
        {"no content", v1::Watermark(), "/out", false},
    };
    ExportModel& model = makeModel();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Watermark and destination are both set anew in each case, so nothing is left over from
        // the case before.
        model.setWatermark(c.watermark);
        model.mutateSettings([&](v1::ExportSettings& s) { s.set_destination(c.destination); });
        EXPECT_EQ(model.isReady(), c.ready);
    }
}

// The rule excludes two formats and doesn't list those that allow HDR.
TEST_F(ExportModelSettingsTest, HdrAppliesWhenSwitchedOnForEveryFormatButPngAndTiff) {
    struct Case {
        v1::ExportFormat format;
        bool hdr;
        bool applies;
    };
    // The unspecified format and the number 42, which has no name here, allow HDR as well. Proto3
    // enums can hold such unnamed values.
    const std::vector<Case> cases{
        {v1::EXPORT_FORMAT_JPEG, true, true},        {v1::EXPORT_FORMAT_HEIF, true, true},
        {v1::EXPORT_FORMAT_UNSPECIFIED, true, true}, {v1::ExportFormat(42), true, true},
        {v1::EXPORT_FORMAT_PNG, true, false},        {v1::EXPORT_FORMAT_TIFF, true, false},
        {v1::EXPORT_FORMAT_JPEG, false, false},      {v1::EXPORT_FORMAT_HEIF, false, false},
    };
    ExportModel& model = makeModel();
    for (const Case& c : cases) {
        model.mutateSettings([&](v1::ExportSettings& s) {
            s.set_format(c.format);
            s.set_hdr(c.hdr);
        });
        EXPECT_EQ(model.hdrApplies(), c.applies) << c.format << " hdr " << c.hdr;
    }
    // The last case left the switch off, so this really turns it on.
    model.enableHDR();
    EXPECT_TRUE(model.settings().hdr());
}

TEST_F(ExportModelSettingsTest, AssignmentsAnnounceChangesOnlyWhileInPlaceChangesAlwaysAnnounce) {
    ExportModel& model = makeModel();
    QSignalSpy changed(&model, &ExportModel::settingsChanged);
    // Equal settings are recognised by their content, so assigning them again stays silent.
    model.setSettings(model.settings());
    EXPECT_EQ(changed.count(), 0);
    v1::ExportSettings other = model.settings();
    other.set_quality(80);
    model.setSettings(other);
    EXPECT_EQ(changed.count(), 1);
    // Removing what is not there, and switching on what is on, still tell.
    model.setFrame(std::nullopt);
    model.setWatermark(std::nullopt);
    model.enableHDR();
    model.mutateSettings([](v1::ExportSettings&) {});
    // One from the assignment above and one from each of the four calls since. These don't compare
    // old and new, so even an empty change is announced.
    EXPECT_EQ(changed.count(), 5);

    v1::PictureFrame frame;
    frame.set_shape(v1::FRAME_SHAPE_BORDER);
    model.setFrame(frame);
    ASSERT_TRUE(model.frame().has_value());
    EXPECT_EQ(model.frame()->shape(), v1::FRAME_SHAPE_BORDER);
    // Removing the frame clears the field altogether and doesn't leave an empty frame behind, so
    // `has_frame` is false.
    model.setFrame(std::nullopt);
    EXPECT_FALSE(model.settings().has_frame());
    EXPECT_FALSE(model.frame().has_value());
}

TEST(ExportModelValuesTest, ATextWatermarkIsWhiteAtTheBottomRight) {
    // A letter outside ASCII shows that the text is turned into UTF-8, as protobuf strings
    // require.
    const v1::Watermark mark = ExportModel::textWatermark(QStringLiteral("Åsa"));
    EXPECT_EQ(mark.content_case(), v1::Watermark::kText);
    EXPECT_EQ(mark.text(), "Åsa");
    // No font is chosen here, so the field stays empty.
    EXPECT_EQ(mark.font(), "");
    EXPECT_EQ(mark.anchor(), v1::WATERMARK_ANCHOR_BOTTOM_RIGHT);
    // Exact comparison is fine for these numbers, as binary floating point holds each of them
    // without rounding.
    EXPECT_EQ(mark.size_percent(), 4.0);
    EXPECT_EQ(mark.inset_percent(), 3.0);
    EXPECT_EQ(mark.opacity_percent(), 85.0);
    EXPECT_EQ(mark.text_color().red(), 1.0);
    EXPECT_EQ(mark.text_color().green(), 1.0);
    EXPECT_EQ(mark.text_color().blue(), 1.0);
    // An empty text is a text watermark too.
    EXPECT_EQ(ExportModel::textWatermark(QString()).content_case(), v1::Watermark::kText);
}

TEST(ExportModelValuesTest, FileSettingsKeepOnlyTheFourFileChoices) {
    v1::ExportSettings settings = ExportModel::defaultSettings();
    // The destination and the frame are set just to be dropped.
    settings.set_destination("/out");
    settings.set_format(v1::EXPORT_FORMAT_HEIF);
    settings.mutable_frame()->set_shape(v1::FRAME_SHAPE_BAND);
    // Begins with an empty message and not with the defaults. Any field kept beyond the four would
    // make the comparison fail.
    v1::ExportSettings expected;
    expected.set_format(v1::EXPORT_FORMAT_HEIF);
    expected.set_quality(90);
    expected.set_bits_per_channel(8);
    expected.set_color_space(v1::EXPORT_COLOR_SPACE_SRGB);
    EXPECT_TRUE(MessageDifferencer::Equals(fileChoices(settings), expected));
    // Pins the stored form itself: order, names and enum spelling. Texts already stored have to
    // stay readable, so a change here concerns existing preferences too.
    EXPECT_EQ(
        fileChoicesText(settings),
        QStringLiteral("{\"format\":\"EXPORT_FORMAT_HEIF\",\"quality\":90,\"bitsPerChannel\":8,"
                       "\"colorSpace\":\"EXPORT_COLOR_SPACE_SRGB\"}"));
}

}  // namespace
}  // namespace palomir::exporting::testing
