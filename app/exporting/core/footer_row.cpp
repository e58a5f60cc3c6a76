/*
 * Chooses what the export footer shows and builds its lines from the state of an ExportRun and the
 * last failure. footerRow() picks the kind of row, and the text functions below supply wording for
 * the different states. They return an ExportLine, a key with its arguments, which becomes a
 * string when resolved() is called.
 */
#include "palomir/exporting/footer_row.hpp"

#include <algorithm>

#include "palomir/exporting/export_text.hpp"
#include "palomir/exporting/job_names.hpp"

namespace palomir::exporting {

QString ExportLine::resolved() const { return client::Strings::launch().format(text, arguments); }

// The placeholders are part of the key, so `arguments` must follow their order and number.
ExportLine exportLine(const char* key, std::vector<client::FormatArgument> arguments) {
    return ExportLine{exportText(QString::fromLatin1(key)), std::move(arguments)};
}

bool isInProgress(const ExportRun* run) { return run && run->state() != ExportRun::Phase::ended; }

FooterRow footerRow(const std::optional<client::PalomirError>& failure,
                    const client::ModelsModel* models, const ExportRun* run) {
    using Kind = FooterRow::Kind;
    // A run still waiting or exporting outranks a failure; once it has ended, or without a run,
    // the failure hides its outcome.
    if (failure && !isInProgress(run)) {
        if (models) {
            // Names the first missing model that is still not installed. If all have been
            // installed since, or there is no model list, the row is a plain failed start.
            for (const std::string& id : client::missingModelIDs(*failure)) {
                // Not listed counts as not installed.
                if (models->isInstalled(id) != std::optional<bool>(true))
                    return FooterRow{Kind::modelNeeded, id};
            }
        }
        return FooterRow{Kind::startFailed, {}};
    }
    if (run) {
        switch (run->state()) {
            case ExportRun::Phase::waiting:
                return FooterRow{Kind::waiting, {}};
            case ExportRun::Phase::exporting:
                return FooterRow{Kind::exporting, {}};
            case ExportRun::Phase::ended:
                if (run->succeeded()) return FooterRow{Kind::done, {}};
                return FooterRow{run->hasProblems() ? Kind::failed : Kind::stopped, {}};
        }
    }
    return FooterRow{};
}

bool settingsRimHolds(const ExportRun* run, const std::optional<client::PalomirError>& failure) {
    // Tested before progress, so a run that already has problems holds the rim even while it is
    // still exporting.
    if (run && run->hasProblems()) return true;
    if (isInProgress(run)) return false;
    return failure.has_value() && client::missingModelIDs(*failure).empty();
}

ExportLine failureTitle(const ExportRun& run) {
    // A failure of the whole export goes first, as the counts below describe single photos.
    if (run.failure()) return exportLine("export.failedWhole");
    if (run.total() == 1) return exportLine("export.failedOne");
    return exportLine("export.failed %lld %lld",
                      {std::int64_t(run.failures().size()), run.total()});
}

std::optional<client::PalomirError> failureReason(const ExportRun& run) {
    if (auto whole = run.failure()) return whole;
    if (!run.failures().empty()) return run.failures().front().error;
    return std::nullopt;
}

ExportLine waitingText(const ExportRun& run, const std::optional<palomir::v1::Job>& runningJob) {
    // A run does not wait for itself: when the running job is its own, the plain text is used.
    if (runningJob && QString::fromStdString(runningJob->job_id()) != run.id()) {
        return exportLine("export.waiting %@", {jobTypeName(*runningJob).resolved()});
    }
    return exportLine("export.waitingPlain");
}

ExportLine progressText(const ExportRun& run) {
    const std::int64_t total = run.total();
    // Counts the photo being worked on: 2 done of 5 reads 3 of 5. The cap keeps 5 done of 5 from
    // reading 6.
    return exportLine("export.exporting %lld %lld", {std::min(run.done() + 1, total), total});
}

ExportLine doneText(const ExportRun& run) {
    return exportLine("export.done %lld", {run.finishedCount()});
}

ExportLine stoppedText(const ExportRun& run) {
    return exportLine("export.stopped %lld %lld", {run.finishedCount(), run.total()});
}

ExportLine startText(std::int64_t count) { return exportLine("export.start %lld", {count}); }

ExportLine againText(const ExportRun& run) {
    return exportLine("export.again %lld", {run.retrySelection().count});
}

std::optional<ExportLine> revealNote(const ExportRun& run) {
    if (!run.revealFailed()) return std::nullopt;
    return exportLine("export.revealFailed");
}

}  // namespace palomir::exporting
