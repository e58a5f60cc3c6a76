// File-name templates as users type them, their expansion for versions with
// and without capture data, and the candidate names tried when one is taken.

#include "palomir/export/file_names.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace palomir::exporting {
namespace {

// Gives an empty text when the error has no reason, so the test shows a failed comparison against
// the expected text instead of an exception.
std::string reason_of(const Error& error) {
    const auto found = error.details().find("reason");
    return found == error.details().end() ? "" : std::get<std::string>(found->second);
}

TEST(FileNameTemplate, RefusesWhatIsNoTemplateWithItsReason) {
    struct Case {
        const char* text;
        const char* reason;
    };
    // Field names are matched by case, so {Name} is unknown. Doubling a brace does not escape it:
    // in {{name} the field runs from the first brace to the closing one, and its name is then
    // "{name". A stray closing brace is refused both before and after a good field.
    const std::vector<Case> cases = {
        {"{Name}", "there is no field {Name}"},
        {"{}", "there is no field {}"},
        {"{{name}", "there is no field {{name}"},
        {"photo-{name", "an opening brace is not closed"},
        {"}{name}", "a closing brace has no opening one"},
        {"{name}}", "a closing brace has no opening one"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const Result<FileNameTemplate> parsed = check_file_name_template(c.text);
        ASSERT_FALSE(parsed.ok());
        EXPECT_EQ(parsed.error().code(), ErrorCode::invalid_argument);
        EXPECT_EQ(parsed.error().message(), "an argument is not valid");
        EXPECT_EQ(std::get<std::string>(parsed.error().details().at("argument")),
                  "file_name_template");
        EXPECT_EQ(reason_of(parsed.error()), c.reason);
    }
}

TEST(FileNameTemplate, ExpandsFieldsAndFallsBackToTheName) {
    // Has all the capture data. Position 2 becomes 0003 in the sequence, because positions count
    // from 0 and the sequence from 1.
    NamedVersion dated{.name = "Harbour",
                       .file = "/photos/2024/IMG_0042.CR3",
                       .camera = "Canon EOS R5",
                       .capture_time = "2024-05-01T14:03:09Z",
                       .position = 2};
    // Has no capture data, a name with characters that are replaced, and a position whose sequence
    // number, 12345, is wider than the four digits of the padding and must not be cut.
    NamedVersion bare{.name = "A/B:C",
                      .file = "/photos/scan.tif",
                      .camera = std::nullopt,
                      .capture_time = std::nullopt,
                      .position = 12'344};
    // Holds a date without a time. Both fields then come out empty, even the date, and the stem
    // falls back to the name.
    NamedVersion short_time = dated;
    short_time.capture_time = "2024-05-01";
    struct Case {
        const char* text;
        const NamedVersion* version;
        const char* stem;
    };
    // The fallback applies when the whole result is empty: {camera} without a camera gives the
    // name, but the underscore between two empty fields is kept as "_". The colons of the time are
    // dropped, so 14:03:09 becomes 140309, while a colon typed into the template becomes a dash.
    const std::vector<Case> cases = {
        {"", &dated, "Harbour"},
        {"{name}", &bare, "A-B-C"},
        {"", &bare, "A-B-C"},
        {"{name}-{sequence}", &dated, "Harbour-0003"},
        {"{name}-{sequence}", &bare, "A-B-C-12345"},
        {"{capture_date}_{capture_time}", &dated, "2024-05-01_140309"},
        {"{capture_date}_{capture_time}", &bare, "_"},
        {"{capture_date}{capture_time}", &short_time, "Harbour"},
        {"{camera}", &bare, "A-B-C"},
        {"{camera} {file_name}", &dated, "Canon EOS R5 IMG_0042"},
        {"a:b/c", &dated, "a-b-c"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const Result<FileNameTemplate> parsed = check_file_name_template(c.text);
        ASSERT_TRUE(parsed.ok()) << describe_error(parsed.error());
        EXPECT_EQ(expand_file_name_template(parsed.value(), *c.version), c.stem);
    }
}

TEST(FileNameTemplate, NeverPassesANulOrSlashIntoTheStem) {
    // Both texts give their length of 5 by hand; built from the literal alone they would end at
    // the NUL and the test would miss it.
    const NamedVersion version{.name = std::string("x\0y/z", 5),
                               .file = "/p/a.dng",
                               .camera = std::string("cam\0/", 5),
                               .capture_time = std::nullopt,
                               .position = 0};
    const Result<FileNameTemplate> parsed = check_file_name_template("{name}{camera}");
    ASSERT_TRUE(parsed.ok());
    // Each NUL and each slash turns into one dash, and neighbours are not merged: "cam", NUL,
    // slash becomes "cam--".
    EXPECT_EQ(expand_file_name_template(parsed.value(), version), "x-y-zcam--");
}

TEST(CandidateNames, NumberFromTheSecondOnUpToTenThousand) {
    // The first candidate carries no number, so the series goes S, S-2, S-3 and there is no S-1.
    EXPECT_EQ(candidate_name("/out", "S", "jpg", 1), std::filesystem::path("/out/S.jpg"));
    EXPECT_EQ(candidate_name("/out", "S", "jpg", 2), std::filesystem::path("/out/S-2.jpg"));
    // Numbers are written without padding or digit grouping, up to the last candidate.
    EXPECT_EQ(candidate_name("/out", "S", "heic", 10'000),
              std::filesystem::path("/out/S-10000.heic"));
}

}  // namespace
}  // namespace palomir::exporting
