/*
 * Turns a job's type and state into localized text. Types are searched for in two constant tables
 * that map a type to a text key, and a type missing from a table gets that lookup's fallback key.
 * A status is returned as a text plus its counts and is put into words only when resolved() is
 * called. Nothing here keeps state between calls.
 */
#include "palomir/exporting/job_names.hpp"

#include <array>
#include <utility>

#include "palomir/client/strings.hpp"
#include "palomir/exporting/export_text.hpp"

namespace palomir::exporting {
namespace {

using Entry = std::pair<std::string_view, const char*>;

// Several backend types share one name.
constexpr std::array<Entry, 21> kTypeNames{{
    {"import", "jobs.type.import"},
    {"add_new_files", "jobs.type.addNewFiles"},
    {"export", "jobs.type.export"},
    {"merge", "jobs.type.merge"},
    {"add_tags", "jobs.type.tags"},
    {"remove_tags", "jobs.type.tags"},
    {"check_files", "jobs.type.check"},
    {"read_metadata", "jobs.type.readMetadata"},
    {"install_models", "jobs.type.installModels"},
    {"precompute_baked_results", "jobs.type.precompute"},
    {"create_virtual_copies", "jobs.type.virtualCopies"},
    {"remove_from_catalog", "jobs.type.remove"},
    {"remove_folder", "jobs.type.remove"},
    {"reset_settings", "jobs.type.settings"},
    {"undo_batch", "jobs.type.settings"},
    {"paste_settings", "jobs.type.settings"},
    {"sync_settings", "jobs.type.settings"},
    {"apply_preset", "jobs.type.settings"},
    {"resolve_sidecar_conflicts", "jobs.type.sidecars"},
    {"assign_lens_profile", "jobs.type.lensProfile"},
    {"delete_lens_profile", "jobs.type.lensProfile"},
}};

// Fewer types than in kTypeNames: one such as "add_tags" has a type name there but gets the
// general "jobs.doing.other" here.
constexpr std::array<Entry, 8> kDoingNames{{
    {"import", "jobs.doing.import"},
    {"add_new_files", "jobs.doing.addNewFiles"},
    {"export", "jobs.doing.export"},
    {"merge", "jobs.doing.merge"},
    {"install_models", "jobs.doing.installModels"},
    {"precompute_baked_results", "jobs.doing.precompute"},
    {"check_files", "jobs.doing.check"},
    {"read_metadata", "jobs.doing.readMetadata"},
}};

// N is deduced, so tables of different lengths share one search. Names must match whole and in
// case: "Import" or an empty type finds nothing and gets `other`. The first match wins, so a
// second entry for the same name would have no effect.
template <std::size_t N>
client::LocalizedText lookUp(const std::array<Entry, N>& table, std::string_view type,
                             const char* other) {
    for (const auto& [name, key] : table) {
        if (name == type) return exportText(QString::fromLatin1(key));
    }
    return exportText(QString::fromLatin1(other));
}

}  // namespace

client::LocalizedText jobTypeName(std::string_view type) {
    return lookUp(kTypeNames, type, "jobs.type.other");
}

client::LocalizedText jobTypeName(const palomir::v1::Job& job) { return jobTypeName(job.type()); }

client::LocalizedText jobDoingName(std::string_view type) {
    return lookUp(kDoingNames, type, "jobs.doing.other");
}

client::LocalizedText jobDoingName(const palomir::v1::Job& job) { return jobDoingName(job.type()); }

// The counts are handed over in stored order, which must be the order of the %lld marks in the
// key: {3, 10} for "running %lld %lld" means 3 done of 10.
QString JobStatusText::resolved() const {
    std::vector<client::FormatArgument> arguments(counts.begin(), counts.end());
    return client::Strings::launch().format(text, arguments);
}

JobStatusText jobStatusName(const palomir::v1::Job& job, bool stopping) {
    const auto count = [](std::uint64_t value) { return static_cast<std::int64_t>(value); };
    // Tested before the state, so a job being stopped reads as stopping whatever state it reports.
    if (stopping) return {exportText("jobs.state.stopping"), {}};
    switch (job.state()) {
        case palomir::v1::JOB_STATE_QUEUED:
            return {exportText("jobs.state.queued"), {}};
        case palomir::v1::JOB_STATE_RUNNING:
            return {exportText("jobs.state.running %lld %lld"),
                    {count(job.done()), count(job.total())}};
        case palomir::v1::JOB_STATE_FAILED:
            return {exportText("jobs.state.failed"), {}};
        case palomir::v1::JOB_STATE_CANCELLED:
            return {exportText("jobs.state.cancelled"), {}};
        default:
            // Any state without a case above ends here and reads as done. With 7 succeeded, 1
            // failed and 2 skipped the counts are {7, 1, 2}.
            return {exportText("jobs.state.done %lld %lld %lld"),
                    {count(job.succeeded()), count(job.failed()), count(job.skipped())}};
    }
}

}  // namespace palomir::exporting
