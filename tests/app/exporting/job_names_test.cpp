/*
 * Checks the names shown for background jobs: a job's type text maps to one key for its name and
 * one for what it is doing, and these keys must have English texts. A hand-written table fixes the
 * expected keys, and the second test holds that table against the backend's own list of types, so
 * a type added there without a name is noticed.
 */
#include "palomir/exporting/job_names.hpp"

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <set>
#include <string>

#include "palomir/client/strings.hpp"

namespace palomir::exporting {
namespace {

struct NameCase {
    std::string type;
    const char* typeKey;
    const char* doingKey;
};

// Several types may share a key, as the settings jobs do, and some have a name of their own but
// the general doing text.
const NameCase kCases[] = {
    {"import", "jobs.type.import", "jobs.doing.import"},
    {"add_new_files", "jobs.type.addNewFiles", "jobs.doing.addNewFiles"},
    {"check_files", "jobs.type.check", "jobs.doing.check"},
    {"read_metadata", "jobs.type.readMetadata", "jobs.doing.readMetadata"},
    {"add_tags", "jobs.type.tags", "jobs.doing.other"},
    {"remove_tags", "jobs.type.tags", "jobs.doing.other"},
    {"remove_from_catalog", "jobs.type.remove", "jobs.doing.other"},
    {"remove_folder", "jobs.type.remove", "jobs.doing.other"},
    {"create_virtual_copies", "jobs.type.virtualCopies", "jobs.doing.other"},
    {"resolve_sidecar_conflicts", "jobs.type.sidecars", "jobs.doing.other"},
    {"export", "jobs.type.export", "jobs.doing.export"},
    {"merge", "jobs.type.merge", "jobs.doing.merge"},
    {"install_models", "jobs.type.installModels", "jobs.doing.installModels"},
    {"precompute_baked_results", "jobs.type.precompute", "jobs.doing.precompute"},
    {"apply_preset", "jobs.type.settings", "jobs.doing.other"},
    {"paste_settings", "jobs.type.settings", "jobs.doing.other"},
    {"sync_settings", "jobs.type.settings", "jobs.doing.other"},
    {"reset_settings", "jobs.type.settings", "jobs.doing.other"},
    {"undo_batch", "jobs.type.settings", "jobs.doing.other"},
    {"assign_lens_profile", "jobs.type.lensProfile", "jobs.doing.other"},
    {"delete_lens_profile", "jobs.type.lensProfile", "jobs.doing.other"},
    // Exact comparison: no fallback for empty, unknown or differently cased texts.
    {"", "jobs.type.other", "jobs.doing.other"},
    {"defragment", "jobs.type.other", "jobs.doing.other"},
    {"Import", "jobs.type.other", "jobs.doing.other"},
    {"CHECK_FILES", "jobs.type.other", "jobs.doing.other"},
    {"import ", "jobs.type.other", "jobs.doing.other"},
};

TEST(JobNames, TypeAndDoingKeysByExactTypeText) {
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.type);
        palomir::v1::Job job;
        job.set_type(c.type);
        EXPECT_EQ(jobTypeName(job), (client::LocalizedText{"PalomirExportCore", c.typeKey}));
        EXPECT_EQ(jobDoingName(job), (client::LocalizedText{"PalomirExportCore", c.doingKey}));
    }
}

// Every type the backend reports has its own name, and every key has an
// English text.
TEST(JobNames, EveryBackendTypeIsNamedAndEveryKeyHasAnEnglishText) {
    // The source directory is a macro that must expand to a string literal, as it is joined to the
    // path at compile time.
    QFile file(QStringLiteral(PALOMIR_SOURCE_DIR "/schema/data/job_types.json"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QJsonArray types = QJsonDocument::fromJson(file.readAll()).array();
    // A file that fails to parse gives an empty array, and the loop below would then pass without
    // checking anything. The count must be raised together with the list.
    ASSERT_EQ(types.size(), 21);
    std::set<std::string> tested;
    for (const auto& c : kCases) tested.insert(c.type);
    const auto english = client::Strings::compiledIn(client::AppLanguage::english);
    for (const auto& value : types) {
        const std::string type = value.toObject().value("type").toString().toStdString();
        SCOPED_TRACE(type);
        EXPECT_TRUE(tested.contains(type));
        // Only the name may not be the general one; the doing text may, as for add_tags.
        EXPECT_NE(jobTypeName(type).key, "jobs.type.other");
        for (const auto& text : {jobTypeName(type), jobDoingName(type)}) {
            // Getting the key itself back counts as having no text.
            EXPECT_NE(english.text(text), text.key);
        }
    }
    for (const auto& text : {jobTypeName(""), jobDoingName("")})
        EXPECT_NE(english.text(text), text.key);
}

}  // namespace
}  // namespace palomir::exporting
