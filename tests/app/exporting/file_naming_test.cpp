/*
 * Checks how a file name template is classified and how it becomes a name. The first tests map
 * template text to a naming scheme and back. The rest build a FileNameSample from a photo name, a
 * file name, a capture time and a camera, then ask value for one raw field or render for a whole
 * sanitized name. Tables drive the parameterized suites, and loops over the enumerator lists cover
 * the round trips. The shared sample beach is constant, so the tests can run in any order.
 */
#include "palomir/exporting/file_naming.hpp"

#include <gtest/gtest.h>

#include <optional>

#include "qt_printers.hpp"

namespace palomir::exporting {
namespace {

struct SchemeCase {
    QString templateText;
    FileNaming naming;
};

class SchemeTest : public ::testing::TestWithParam<SchemeCase> {};

TEST_P(SchemeTest, TemplatesNameTheirSchemeOnlyWhenEqual) {
    EXPECT_EQ(fileNaming(GetParam().templateText), GetParam().naming);
}

// The empty template counts as the photo's name, just like "{name}". The custom rows are near
// misses: a space, another letter case, swapped fields or a dash for the underscore is enough to
// leave the known schemes, so the comparison must neither trim nor fold case.
INSTANTIATE_TEST_SUITE_P(
    Templates, SchemeTest,
    ::testing::Values(
        SchemeCase{"", FileNaming::photoName}, SchemeCase{"{name}", FileNaming::photoName},
        SchemeCase{"{file_name}", FileNaming::fileName},
        SchemeCase{"{capture_date}_{name}", FileNaming::dateAndName},
        SchemeCase{"{name}_{sequence}", FileNaming::nameAndNumber},
        SchemeCase{"{name} ", FileNaming::custom}, SchemeCase{" {name}", FileNaming::custom},
        SchemeCase{"{NAME}", FileNaming::custom}, SchemeCase{"{Name}", FileNaming::custom},
        SchemeCase{"{ name}", FileNaming::custom},
        SchemeCase{"{sequence}_{name}", FileNaming::custom},
        SchemeCase{"{capture_date}-{name}", FileNaming::custom}));

// A round trip: the text a scheme gives must classify as that same scheme. Custom stands for text
// that matches no scheme, so it has no template of its own to give.
TEST(FileNaming, EveryTemplateNamesItsOwnScheme) {
    for (const FileNaming naming : kAllFileNamings) {
        const std::optional<QString> text = templateText(naming);
        if (naming == FileNaming::custom) {
            EXPECT_FALSE(text.has_value());
        } else {
            // The assertion ends the test here, since the next line dereferences the optional.
            ASSERT_TRUE(text.has_value());
            EXPECT_EQ(fileNaming(*text), naming);
        }
    }
}

TEST(FileNameField, EveryTokenRendersAsItsField) {
    // No field value taken from this sample holds a slash or a colon: the date gives 2024-05-01
    // and the time 101112. Rendering therefore sanitizes nothing away, and the result can be
    // compared with the raw value.
    const FileNameSample sample{"n", "f.x", "2024-05-01T10:11:12", "c"};
    for (const FileNameField field : kAllFileNameFields) {
        const QString text = token(field);
        ASSERT_TRUE(text.startsWith('{') && text.endsWith('}')) << text.toStdString();
        // Taking two characters off the length strips both braces: "{name}" has 6 characters, so
        // mid(1, 4) gives "name". Two absent results would also compare equal, which is why the
        // next line asks for a value.
        EXPECT_EQ(sample.render(text), sample.value(text.mid(1, text.size() - 2)));
        EXPECT_TRUE(sample.value(text.mid(1, text.size() - 2)).has_value());
    }
}

struct RenderCase {
    QString templateText;
    std::optional<QString> name;
};

// GoogleTest finds this overload through the namespace of its argument, so it must stay in the
// same namespace as RenderCase. Failures then show the template text.
void PrintTo(const RenderCase& c, std::ostream* out) { *out << c.templateText.toStdString(); }

class RenderTest : public ::testing::TestWithParam<RenderCase> {};

// The photo every example of the settings screen's help text uses.
const FileNameSample beach{"Beach/Day", "DSC_1234.NEF", "2024-05-01T10:11:12", "X100"};

TEST_P(RenderTest, GivesTheNameOrNothingForAnInvalidTemplate) {
    EXPECT_EQ(beach.render(GetParam().templateText), GetParam().name);
}

// For "{capture_date}_{name}" the date gives 2024-05-01, the underscore is copied and Beach/Day
// follows with its slash turned into a dash. An empty template is valid and gives the photo's
// name, whereas a stray, nested or unclosed brace or an unknown field gives no name at all.
INSTANTIATE_TEST_SUITE_P(
    Templates, RenderTest,
    ::testing::Values(RenderCase{"", "Beach-Day"}, RenderCase{"{name}", "Beach-Day"},
                      RenderCase{"{file_name}", "DSC_1234"},
                      RenderCase{"{capture_date}_{name}", "2024-05-01_Beach-Day"},
                      RenderCase{"{capture_time}", "101112"},
                      RenderCase{"{name}_{sequence}", "Beach-Day_0001"},
                      RenderCase{"{camera}{camera}", "X100X100"}, RenderCase{"img", "img"},
                      RenderCase{"a:b", "a-b"}, RenderCase{" {name} ", " Beach-Day "},
                      RenderCase{"{camera} {capture_date} {capture_time}",
                                 "X100 2024-05-01 101112"},
                      // Every form the backend refuses.
                      RenderCase{"{nam}", std::nullopt}, RenderCase{"name}", std::nullopt},
                      RenderCase{"{name", std::nullopt}, RenderCase{"{{name}}", std::nullopt},
                      RenderCase{"x}{name}", std::nullopt}, RenderCase{"{name}}", std::nullopt},
                      RenderCase{"{}", std::nullopt}, RenderCase{"{Name}", std::nullopt},
                      RenderCase{"{ name}", std::nullopt}, RenderCase{"}", std::nullopt},
                      RenderCase{"{", std::nullopt}, RenderCase{"{name}{", std::nullopt},
                      RenderCase{"a{b{name}", std::nullopt}));

// The fallback looks at the finished text, not at single fields. With no capture time and no
// camera, three empty fields still join to nothing and give Beach-Day, but one literal underscore
// is enough to prevent the fallback.
TEST(FileNameSample, AnEmptyResultGivesTheSanitizedName) {
    const FileNameSample noTime{"Beach/Day", "DSC_1234.NEF", "", ""};
    EXPECT_EQ(noTime.render("{capture_date}"), "Beach-Day");
    EXPECT_EQ(noTime.render("{camera}"), "Beach-Day");
    EXPECT_EQ(noTime.render("{capture_date}{capture_time}{camera}"), "Beach-Day");
    // Literal text around an empty value is kept, untrimmed.
    EXPECT_EQ(noTime.render("_{capture_date}"), "_");
}

TEST(FileNameSample, SanitizesLiteralTextAndValuesTogether) {
    // The null character is appended as a QChar because a plain string literal would end at it.
    const FileNameSample sample{QString("a") + QChar(u'\0') + "b", "x:y.z", "", "C/D:E"};
    EXPECT_EQ(sample.render("{name}"), "a-b");
    // The slash and colon in the camera, the literal slash and the colon in the file name each
    // become a dash: C/D:E, / and x:y give C-D-E-x-y. The extension .z is dropped first.
    EXPECT_EQ(sample.render("{camera}/{file_name}"), "C-D-E-x-y");
    EXPECT_EQ(FileNameSample::sanitized("a\\b*c?d|e"), "a\\b*c?d|e");
    // An empty text stays empty here; falling back to the photo's name belongs to render.
    EXPECT_EQ(FileNameSample::sanitized(""), "");
}

struct TimeCase {
    QString captureTime;
    QString date;
    QString time;
};

void PrintTo(const TimeCase& c, std::ostream* out) { *out << c.captureTime.toStdString(); }

class CaptureTimeTest : public ::testing::TestWithParam<TimeCase> {};

// Both values need at least 19 characters. The date is the first 10, and the time is characters 12
// to 19 without the colons, so 10:11:12 gives 101112. The separator between them may be T or a
// space, and anything after the 19th character is ignored.
TEST_P(CaptureTimeTest, CountsUserPerceivedCharacters) {
    const FileNameSample sample{"n", "f", GetParam().captureTime, "c"};
    EXPECT_EQ(sample.value("capture_date"), GetParam().date);
    EXPECT_EQ(sample.value("capture_time"), GetParam().time);
}

// U+0301 COMBINING ACUTE ACCENT joins the character before it.
const QString acute = QString(QChar(0x0301));

INSTANTIATE_TEST_SUITE_P(
    Texts, CaptureTimeTest,
    ::testing::Values(
        TimeCase{"2024-05-01T10:11:12", "2024-05-01", "101112"},
        TimeCase{"2024-05-01T10:11:12.345+02:00", "2024-05-01", "101112"},
        TimeCase{"2024-05-01 10:11:12", "2024-05-01", "101112"},
        TimeCase{"2024-05-01T10:11:1", "", ""}, TimeCase{"", "", ""},
        TimeCase{"2024-05-01", "", ""},
        // Marks on digits do not shift the positions: each one stays with its digit.
        TimeCase{"2" + acute + "024-05-01T10:11:12", "2" + acute + "024-05-01", "101112"},
        TimeCase{"2024-05-01T1" + acute + "0:11:12", "2024-05-01", "1" + acute + "01112"},
        // 18 characters, though more than 18 code units: still too short.
        TimeCase{"2024-05-01T10:11:1" + acute, "", ""},
        // A character outside the basic plane counts once, though two code units.
        TimeCase{QString::fromUtf8("\xF0\x9D\x9F\x9A") + "024-05-01T10:11:12",
                 QString::fromUtf8("\xF0\x9D\x9F\x9A") + "024-05-01", "101112"}));

struct FileNameCase {
    QString fileName;
    QString withoutExtension;
};

void PrintTo(const FileNameCase& c, std::ostream* out) { *out << c.fileName.toStdString(); }

class FileNameValueTest : public ::testing::TestWithParam<FileNameCase> {};

// The extension starts at the last dot of the last path part, so archive.tar.gz loses just .gz. A
// name ending in a dot loses that dot, yet ".." is kept whole while "..." becomes "..".
TEST_P(FileNameValueTest, DropsOnlyTheLastExtension) {
    const FileNameSample sample{"n", GetParam().fileName, "", "c"};
    EXPECT_EQ(sample.value("file_name"), GetParam().withoutExtension);
}

INSTANTIATE_TEST_SUITE_P(
    Names, FileNameValueTest,
    ::testing::Values(FileNameCase{"DSC_1234.NEF", "DSC_1234"},
                      FileNameCase{"archive.tar.gz", "archive.tar"},
                      FileNameCase{"a.b.c.d", "a.b.c"}, FileNameCase{"IMG_0001", "IMG_0001"},
                      FileNameCase{"name.", "name"}, FileNameCase{"", ""},
                      // A leading dot starts no extension.
                      FileNameCase{".NEF", ".NEF"}, FileNameCase{".hidden.jpg", ".hidden"},
                      FileNameCase{"..", ".."}, FileNameCase{"...", ".."},
                      // A dot in a folder name is no extension.
                      FileNameCase{"shots.2024/IMG_1", "shots.2024/IMG_1"},
                      FileNameCase{"shots.2024/IMG_1.JPG", "shots.2024/IMG_1"}));

TEST(FileNameSample, ValuesOfOtherNamesAreAbsent) {
    for (const QString name : {"", "Name", " name", "name ", "file-name", "date", "{name}"}) {
        EXPECT_FALSE(beach.value(name).has_value()) << name.toStdString();
    }
    // The value comes back raw, with its slash; the dash in Beach-Day appears in rendering.
    EXPECT_EQ(beach.value("name"), "Beach/Day");
    // The sample is given no number, so the sequence field shows a fixed first one.
    EXPECT_EQ(beach.value("sequence"), "0001");
    EXPECT_EQ(beach.value("camera"), "X100");
}

}  // namespace
}  // namespace palomir::exporting
