/*
 * Checks how a backend failure becomes a text key, a localized text and a path, and how labels and
 * notes of schema messages become texts. Most failure tests are tables whose rows go through the
 * functions twice, as a plain struct and as the wire message built from it, so that both forms
 * must agree. Small builders make details of a chosen type, because a detail counts only when its
 * type fits as well as its name. Further tests repeat this with details keyed by QString and with
 * PalomirError. One test walks the schema's error codes and wants a text for each in three
 * languages.
 */
#include "palomir/client/backend_texts.hpp"

#include <gtest/gtest.h>

#include <QHash>
#include <map>

#include "palomir/client/strings.hpp"
#include "palomir/v1/error_code.pb.h"
#include "qt_printers.hpp"

namespace palomir::client {
namespace {

using palomir::v1::ErrorDetailValue;

// The setter that is called fixes the detail's type, and the tests depend on it: text("true") is
// not the same as boolean(true), and text("") is still a text.
ErrorDetailValue text(const char* value) {
    ErrorDetailValue detail;
    detail.set_string_value(value);
    return detail;
}

ErrorDetailValue integer(std::int64_t value) {
    ErrorDetailValue detail;
    detail.set_integer_value(value);
    return detail;
}

ErrorDetailValue boolean(bool value) {
    ErrorDetailValue detail;
    detail.set_bool_value(value);
    return detail;
}

ErrorDetailValue real(double value) {
    ErrorDetailValue detail;
    detail.set_double_value(value);
    return detail;
}

// A failure as the client keeps it: a numeric code, so that numbers the schema
// does not name survive, and its details.
struct Failure {
    std::int32_t code;
    std::map<std::string, ErrorDetailValue> details;
};

// Builds the same failure as a schema message. The cast keeps numbers the enum does not name, so
// 703 is still 703 when the key is looked up.
palomir::v1::Error wire(const Failure& failure) {
    palomir::v1::Error error;
    error.set_code(static_cast<palomir::v1::ErrorCode>(failure.code));
    // The message is a marker: expected results come from the code and the details, so this text
    // turning up in one would fail the comparison.
    error.set_message("never shown");
    for (const auto& [key, value] : failure.details) {
        (*error.mutable_details())[key] = value;
    }
    return error;
}

struct KeyCase {
    std::int32_t code;
    const char* key;
};

// gtest finds this by the argument's namespace and prints the code for a parameter. Otherwise it
// would dump the struct's bytes, including a pointer that can differ between runs.
void PrintTo(const KeyCase& c, std::ostream* out) { *out << c.code; }

class ErrorKeyTest : public ::testing::TestWithParam<KeyCase> {};

// The struct, the wire message and the localized text must all lead to the same key when there are
// no details.
TEST_P(ErrorKeyTest, CodeGivesItsCaseName) {
    const Failure failure{GetParam().code, {}};
    EXPECT_EQ(textKey(failure), GetParam().key);
    EXPECT_EQ(textKey(wire(failure)), GetParam().key);
    EXPECT_EQ(localizedText(failure), (LocalizedText{"PalomirClient", GetParam().key}));
}

// The last three have no name and keep their number in the key: 703 follows the last named code,
// -1 is negative, and 6 falls in the gap between 5 and 100.
INSTANTIATE_TEST_SUITE_P(
    Codes, ErrorKeyTest,
    ::testing::Values(
        KeyCase{0, "error.unspecified"}, KeyCase{1, "error.invalidArgument"},
        KeyCase{2, "error.notFound"}, KeyCase{3, "error.cancelled"}, KeyCase{4, "error.internal"},
        KeyCase{5, "error.outOfMemory"}, KeyCase{100, "error.fileMissing"},
        KeyCase{101, "error.fileReadFailed"}, KeyCase{102, "error.fileWriteFailed"},
        KeyCase{200, "error.decodeFailed"}, KeyCase{201, "error.decodeUnsupported"},
        KeyCase{300, "error.catalogLocked"}, KeyCase{301, "error.catalogVersionUnsupported"},
        KeyCase{302, "error.catalogDuplicate"}, KeyCase{400, "error.invalidParameter"},
        KeyCase{401, "error.revisionConflict"}, KeyCase{402, "error.documentVersionUnsupported"},
        KeyCase{500, "error.gpuMemoryBudgetExceeded"}, KeyCase{501, "error.gpuUnsupported"},
        KeyCase{502, "error.gpuExecutionFailed"}, KeyCase{600, "error.modelNotInstalled"},
        KeyCase{601, "error.modelChecksumMismatch"}, KeyCase{602, "error.modelLoadFailed"},
        KeyCase{603, "error.modelInferenceFailed"}, KeyCase{604, "error.modelDownloadFailed"},
        KeyCase{700, "error.readOnlyHost"}, KeyCase{701, "error.methodUnavailable"},
        KeyCase{702, "error.tooManyCalls"}, KeyCase{703, "error.UNRECOGNIZED(703)"},
        KeyCase{-1, "error.UNRECOGNIZED(-1)"}, KeyCase{6, "error.UNRECOGNIZED(6)"}));

TEST(ErrorKey, TheNeedsDetailMattersOnlyAsSystemRawSupportOnAnUnsupportedDecode) {
    struct Case {
        Failure failure;
        const char* key;
    };
    // Only code 201 with a text "needs" of exactly system_raw_support gets the longer key, and an
    // additional path does not disturb it. The same detail on 200 changes nothing, nor does
    // another text, another type or another detail name on 201.
    const Case cases[] = {
        {{201, {{"needs", text("system_raw_support")}}}, "error.decodeUnsupported.system"},
        {{201, {{"needs", text("system_raw_support")}, {"path", text("/p.raf")}}},
         "error.decodeUnsupported.system"},
        {{201, {{"needs", text("other_support")}}}, "error.decodeUnsupported"},
        {{201, {{"needs", text("")}}}, "error.decodeUnsupported"},
        {{201, {{"needs", boolean(true)}}}, "error.decodeUnsupported"},
        {{201, {{"needs", integer(1)}}}, "error.decodeUnsupported"},
        {{201, {{"reason", text("system_raw_support")}}}, "error.decodeUnsupported"},
        {{200, {{"needs", text("system_raw_support")}}}, "error.decodeFailed"},
        {{703, {{"needs", text("system_raw_support")}}}, "error.UNRECOGNIZED(703)"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(textKey(c.failure), c.key);
        EXPECT_EQ(textKey(wire(c.failure)), c.key);
    }
}

TEST(ErrorKey, AFailedDecodeOfAFileWithoutBytesSaysTheFileIsEmpty) {
    struct Case {
        Failure failure;
        const char* key;
    };
    // Only code 200 with the boolean true gets the longer key. The text "true" does not count, and
    // 201 and 101 ignore the flag.
    const Case cases[] = {
        {{200, {{"empty", boolean(true)}, {"path", text("/p/IMG_1.JPG")}}},
         "error.decodeFailed.empty"},
        {{200, {{"empty", boolean(false)}}}, "error.decodeFailed"},
        {{200, {{"empty", text("true")}}}, "error.decodeFailed"},
        {{201, {{"empty", boolean(true)}}}, "error.decodeUnsupported"},
        {{101, {{"empty", boolean(true)}}}, "error.fileReadFailed"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(textKey(c.failure), c.key);
        EXPECT_EQ(textKey(wire(c.failure)), c.key);
    }
}

TEST(ErrorKey, CodesBeyondThirtyTwoBitsAreUnrecognised) {
    // The shift binds before the or, so the value is 4294967296 + 2 = 4294967298. Cut to 32 bits
    // it would be 2 and wrongly read as error.notFound.
    EXPECT_EQ(errorTextKey(std::int64_t{1} << 32 | 2, nullptr), "error.UNRECOGNIZED(4294967298)");
}

TEST(ErrorKey, EveryKeyHasATextInEveryLanguage) {
    // These two keys depend on details, and the loop below passes none, so they have to be listed
    // by hand.
    QStringList keys = {"error.decodeUnsupported.system", "error.decodeFailed.empty"};
    const auto* codes = palomir::v1::ErrorCode_descriptor();
    // The codes come from the compiled schema, so a code added there without a text fails this
    // test with no change here.
    for (int i = 0; i < codes->value_count(); ++i) {
        keys.append(errorTextKey(codes->value(i)->number(), nullptr));
    }
    for (const AppLanguage language :
         {AppLanguage::english, AppLanguage::chineseSimplified, AppLanguage::japanese}) {
        const Strings strings = Strings::compiledIn(language);
        for (const QString& key : keys) {
            // A text equal to its own key is taken as missing.
            EXPECT_NE(strings.text(BackendText::resource(key)), key)
                << rawText(language).toStdString() << " " << key.toStdString();
        }
    }
}

TEST(ErrorPath, PathThenCatalogWhenEachIsANonEmptyText) {
    struct Case {
        Failure failure;
        std::optional<QString> path;
    };
    // The path wins when both are given. An empty path or one that is not a text, such as
    // integer(7), falls through to the catalog, which must pass the same test. A detail under
    // another name, such as "file", is not read.
    const Case cases[] = {
        {{100, {}}, std::nullopt},
        {{100, {{"path", text("/photos/a.raf")}}}, "/photos/a.raf"},
        {{100, {{"path", text("/photos/a.raf")}, {"catalog", text("/c.palomircatalog")}}},
         "/photos/a.raf"},
        {{300, {{"catalog", text("/c.palomircatalog")}}}, "/c.palomircatalog"},
        {{300, {{"path", text("")}, {"catalog", text("/c.palomircatalog")}}}, "/c.palomircatalog"},
        {{300, {{"path", integer(7)}, {"catalog", text("/c.palomircatalog")}}},
         "/c.palomircatalog"},
        {{100, {{"path", integer(7)}}}, std::nullopt},
        {{100, {{"path", real(1.5)}, {"catalog", text("")}}}, std::nullopt},
        {{100, {{"catalog", boolean(true)}}}, std::nullopt},
        {{100, {{"file", text("/photos/a.raf")}}}, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(path(c.failure), c.path);
        EXPECT_EQ(path(wire(c.failure)), c.path);
    }
}

TEST(ErrorPath, DetailsKeyedByQStringWorkToo) {
    // This struct shares only the member names code and details with Failure; its code is a plain
    // int and its details are a QHash.
    struct QtFailure {
        int code;
        QHash<QString, ErrorDetailValue> details;
    };
    const QtFailure failure{201, {{"needs", text("system_raw_support")}, {"catalog", text("/c")}}};
    EXPECT_EQ(textKey(failure), "error.decodeUnsupported.system");
    EXPECT_EQ(path(failure), "/c");
}

TEST(ErrorPath, ACallsFailureReadsItsPlainDetailsTheSameWay) {
    struct Case {
        PalomirError failure;
        std::optional<QString> path;
        // Null in the rows that are only about the path; the comparison of the key is then
        // skipped.
        const char* key;
    };
    // PalomirError holds plain values instead of schema messages, and the same rules apply: an
    // empty path gives way to the catalog, while the integer 7 and true are not texts and give no
    // path.
    const Case cases[] = {
        {PalomirError(100), std::nullopt, "error.fileMissing"},
        {PalomirError(100, "m",
                      {{"path", std::string("/photos/a.raf")}, {"catalog", std::string("/c")}}),
         "/photos/a.raf", "error.fileMissing"},
        {PalomirError(300, "m", {{"path", std::string()}, {"catalog", std::string("/c")}}), "/c",
         nullptr},
        {PalomirError(300, "m", {{"path", std::int64_t{7}}, {"catalog", true}}), std::nullopt,
         nullptr},
        {PalomirError(201, "m", {{"needs", std::string("system_raw_support")}}), std::nullopt,
         "error.decodeUnsupported.system"},
        {PalomirError(703), std::nullopt, "error.UNRECOGNIZED(703)"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(path(c.failure), c.path);
        if (c.key) {
            EXPECT_EQ(textKey(c.failure), c.key);
        }
        // This runs for the rows without a key too, so the localized text has to follow textKey in
        // every case.
        EXPECT_EQ(localizedText(c.failure), BackendText::resource(textKey(c.failure)));
    }
}

TEST(BackendLabels, KeysOfTheMessagesInThePalomirClientTable) {
    palomir::v1::Adjustment adjustment;
    adjustment.set_label_key("adjustment.exposure.label");
    adjustment.set_label_en("Exposure");
    // The English label is set above but does not appear in the result; only the key counts.
    EXPECT_EQ(label(adjustment), (LocalizedText{"PalomirClient", "adjustment.exposure.label"}));

    palomir::v1::Parameter parameter;
    parameter.set_label_key("adjustment.exposure.exposure_ev.label");
    EXPECT_EQ(label(parameter).key, "adjustment.exposure.exposure_ev.label");

    palomir::v1::LocalParameter local;
    // Reading an unset submessage gives its default instance, so the key is empty.
    // mutable_parameter() below creates the submessage.
    EXPECT_EQ(label(local), (LocalizedText{"PalomirClient", ""}));
    local.mutable_parameter()->set_label_key("local.exposure.label");
    EXPECT_EQ(label(local).key, "local.exposure.label");

    EXPECT_EQ(BackendText::resource("history.crop.label"),
              (LocalizedText{"PalomirClient", "history.crop.label"}));
}

TEST(BackendLabels, ANoteOnlyWithANoteKey) {
    palomir::v1::EnumerationValue value;
    value.set_note_en("Shown in English only");
    // Unlike a label, a missing note key gives nullopt and not an empty key, even though an
    // English note is present.
    EXPECT_EQ(note(value), std::nullopt);
    value.set_note_key("adjustment.white_balance.preset.daylight.label.note");
    EXPECT_EQ(note(value), (LocalizedText{"PalomirClient",
                                          "adjustment.white_balance.preset.daylight.label.note"}));
}

}  // namespace
}  // namespace palomir::client
