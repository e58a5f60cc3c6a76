/*
 * Writes small JSON files into a temporary folder and checks the entries Acknowledgement::load
 * makes of them. The fixture's own load does the writing and passes a fixed application version,
 * so a test states just the content and the names to leave out. Broken files run through the same
 * fixture as parameters of a single test, which expects an empty list for each. The last test
 * reads the file shipped with the application instead and checks that its entries are complete.
 */
#include "palomir/client/acknowledgement.hpp"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <algorithm>

#include "qt_printers.hpp"

namespace palomir::client {
namespace {

class AcknowledgementTest : public ::testing::Test {
  protected:
    // Loads the file of the given content as the application version 2.1 Beta.
    std::vector<Acknowledgement> load(const char* content, const QSet<QString>& excluding = {}) {
        const QString fileName = folder.filePath(QStringLiteral("Acknowledgements.json"));
        QFile file(fileName);
        // Truncate lets a test load several contents in turn: a shorter one leaves no tail of the
        // one before.
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // This overload writes up to the terminating zero and converts nothing, so the byte \xff
        // of a broken file reaches the disk as it is.
        file.write(content);
        // QFile buffers its writes; without the close, load could read a file that is still empty.
        file.close();
        return Acknowledgement::load(fileName, QStringLiteral("2.1 Beta"), excluding);
    }

    // GoogleTest builds a new fixture for each test, so no test sees another's file.
    QTemporaryDir folder;
};

// Keeps the order of the entries, so one comparison checks both which entries are left and how
// they are ordered.
std::vector<QString> names(const std::vector<Acknowledgement>& entries) {
    std::vector<QString> result;
    for (const Acknowledgement& entry : entries) {
        result.push_back(entry.id());
    }
    return result;
}

TEST_F(AcknowledgementTest, ReadsEveryFieldInFileOrder) {
    const auto entries = load(R"({"components": [
        {"group": "software", "name": "zlib", "version": "1.3", "license": "Zlib",
         "source": "https://zlib.net", "notice": "Built for {version}, really {version}.",
         "texts": [{"title": "Zlib", "text": "Permission is granted…"}]},
        {"group": "data", "name": "abc", "version": "7", "license": "CC0-1.0",
         "source": "https://example.org", "texts": []},
        {"group": "models", "name": "m", "version": "2", "license": "MIT",
         "source": "https://example.org/m", "notice": null, "texts": []}]})");
    // The lines below index up to entries[2], so a shorter list must end the test here.
    ASSERT_EQ(entries.size(), 3u);
    const Acknowledgement& first = entries[0];
    EXPECT_EQ(first.group, "software");
    EXPECT_EQ(first.name, "zlib");
    EXPECT_EQ(first.version, "1.3");
    EXPECT_EQ(first.license, "Zlib");
    EXPECT_EQ(first.source, "https://zlib.net");
    // Both marks are replaced, and by a changed form of the version given to load: "2.1 Beta"
    // becomes "2.1-beta". The entry's own version, 1.3, plays no part.
    EXPECT_EQ(first.notice, "Built for 2.1-beta, really 2.1-beta.");
    EXPECT_EQ(first.texts,
              (std::vector<Acknowledgement::Text>{{"Zlib", "Permission is granted…"}}));
    EXPECT_EQ(first.id(), "software/zlib");
    // Absent and null notices alike.
    EXPECT_EQ(entries[1].notice, std::nullopt);
    EXPECT_EQ(entries[2].notice, std::nullopt);
    EXPECT_EQ(names(entries), (std::vector<QString>{"software/zlib", "data/abc", "models/m"}));
}

TEST_F(AcknowledgementTest, AnEmptyListOfComponentsIsEmpty) {
    // An unreadable file gives the same result, so the list alone does not tell a caller which of
    // the two it was.
    EXPECT_TRUE(load(R"({"components": []})").empty());
}

TEST_F(AcknowledgementTest, UnknownKeysAreIgnoredAtEitherLevel) {
    const auto entries = load(R"({"generated": "today", "components": [
        {"group": "software", "name": "a", "version": "1", "license": "MIT", "source": "s",
         "homepage": "https://a", "texts": [{"title": "MIT", "text": "t", "lang": "en"}]}]})");
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].texts.size(), 1u);
}

TEST_F(AcknowledgementTest, LeavingOutANameRemovesEveryEntryOfIt) {
    const char* file = R"({"components": [
        {"group": "software", "name": "twice", "version": "1", "license": "MIT", "source": "s", "texts": []},
        {"group": "software", "name": "kept", "version": "1", "license": "MIT", "source": "s", "texts": []},
        {"group": "data", "name": "twice", "version": "2", "license": "MIT", "source": "s", "texts": []}]})";
    // The set holds names without their group, so "twice" takes out software/twice and data/twice
    // together.
    EXPECT_EQ(names(load(file, {"twice"})), (std::vector<QString>{"software/kept"}));
    // A name that matches nothing is no error, and case counts: "Kept" leaves software/kept in
    // place, so all three entries remain.
    EXPECT_EQ(names(load(file, {"absent", "Kept"})).size(), 3u);
}

// Any fault makes the whole file unreadable.
class BrokenAcknowledgementTest : public AcknowledgementTest,
                                  public ::testing::WithParamInterface<const char*> {};

TEST_P(BrokenAcknowledgementTest, GivesAnEmptyList) { EXPECT_TRUE(load(GetParam()).empty()); }

// A macro, because adjacent string literals are joined at compile time and a variable could not
// take part. Its valid entry stands before a faulty one in two of the files below and shows that
// load does not return the good part of such a file.
#define GOOD \
    R"({"group": "software", "name": "good", "version": "1", "license": "MIT", "source": "s", "texts": []})"

// Keys are matched by case, so "Components" and "License" count as missing, and the number 1 is
// not taken as the text "1". A notice may be null or absent, but a number there is a fault. The
// last file uses ordinary literals because a raw string would keep \xff as four characters instead
// of one byte.
INSTANTIATE_TEST_SUITE_P(
    Files, BrokenAcknowledgementTest,
    ::testing::Values(
        "", "not json", "[]", R"({"Components": []})", R"({"components": {}})",
        R"({"components": null})", R"({"components": [)" GOOD R"(, 5]})",
        // An entry without texts.
        R"({"components": [)" GOOD
        R"(, {"group": "software", "name": "a", "version": "1", "license": "MIT", "source": "s"}]})",
        // Required texts missing, null or of another type.
        R"({"components": [{"name": "a", "version": "1", "license": "MIT", "source": "s", "texts": []}]})",
        R"({"components": [{"group": null, "name": "a", "version": "1", "license": "MIT", "source": "s", "texts": []}]})",
        R"({"components": [{"group": "software", "name": "a", "version": 1, "license": "MIT", "source": "s", "texts": []}]})",
        R"({"components": [{"group": "software", "name": "a", "version": "1", "License": "MIT", "source": "s", "texts": []}]})",
        R"({"components": [{"group": "software", "name": "a", "version": "1", "license": "MIT", "source": "s", "notice": 3, "texts": []}]})",
        R"({"components": [{"group": "software", "name": "a", "version": "1", "license": "MIT", "source": "s", "texts": {}}]})",
        // Text records without a title or a text.
        R"({"components": [{"group": "software", "name": "a", "version": "1", "license": "MIT", "source": "s", "texts": [{"title": "MIT"}]}]})",
        R"({"components": [{"group": "software", "name": "a", "version": "1", "license": "MIT", "source": "s", "texts": [{"text": "t"}]}]})",
        R"({"components": [{"group": "software", "name": "a", "version": "1", "license": "MIT", "source": "s", "texts": ["MIT"]}]})",
        // Not UTF-8.
        "{\"components\": [{\"group\": \"software\", \"name\": \"\xff\", \"version\": \"1\", "
        "\"license\": \"MIT\", \"source\": \"s\", \"texts\": []}]}"));

TEST(Acknowledgement, AMissingFileGivesAnEmptyList) {
    EXPECT_TRUE(Acknowledgement::load("/nonexistent/Acknowledgements.json", "1.0", {}).empty());
}

TEST(Acknowledgement, TheShippedFileNamesEveryLibraryWithItsLicenceTexts) {
    const auto entries = Acknowledgement::load(QStringLiteral("1.0"), {});
    // A file that cannot be read gives an empty list, and the loop below would then check nothing.
    ASSERT_FALSE(entries.empty());
    // Hides the helper function of the same name within this test.
    QStringList names;
    for (const Acknowledgement& entry : entries) {
        SCOPED_TRACE(entry.id().toStdString());
        EXPECT_TRUE(entry.group == "software" || entry.group == "data" || entry.group == "models");
        EXPECT_FALSE(entry.version.isEmpty());
        EXPECT_FALSE(entry.license.isEmpty());
        EXPECT_FALSE(entry.source.isEmpty());
        ASSERT_FALSE(entry.texts.empty());
        EXPECT_TRUE(std::any_of(entry.texts.begin(), entry.texts.end(),
                                [](const auto& text) { return text.title != "Copyright"; }));
        for (const Acknowledgement::Text& text : entry.texts) {
            EXPECT_FALSE(text.title.isEmpty());
            EXPECT_FALSE(text.text.trimmed().isEmpty());
        }
        names.append(entry.name);
    }
    // Whole names are compared, case included, so renaming one of these entries in the shipped
    // file fails here. Further entries are allowed.
    for (const char* library : {"Qt", "ICU", "Protocol Buffers", "SQLite", "LibRaw", "OpenSSL",
                                "zlib", "GSHHG shorelines and rivers", "GeoNames"}) {
        EXPECT_TRUE(names.contains(QString::fromUtf8(library))) << library;
    }
}

}  // namespace
}  // namespace palomir::client
