#pragma once

// What the export page's footer and the export notices say about the export
// model and the run the page follows: which row the footer shows, whether the
// settings area carries the failure rim, and the texts of the run rows and
// of a run's failure. Pure functions of the models' current values, computed
// anew on every change; GUI thread (they read GUI-thread models).

#include <QString>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "palomir/client/localized_text.hpp"
#include "palomir/client/models_model.hpp"
#include "palomir/client/palomir_error.hpp"
#include "palomir/client/strings.hpp"
#include "palomir/exporting/export_run.hpp"
#include "palomir/v1/job_service.pb.h"

namespace palomir::exporting {

// A key of the export table with the values it interpolates, in order.
struct ExportLine {
    client::LocalizedText text;
    std::vector<client::FormatArgument> arguments;
    // The text in this run's language.
    QString resolved() const;
    friend bool operator==(const ExportLine&, const ExportLine&) = default;
};

ExportLine exportLine(const char* key, std::vector<client::FormatArgument> arguments = {});

struct FooterRow {
    enum class Kind { idle, startFailed, modelNeeded, waiting, exporting, done, failed, stopped };
    Kind kind = Kind::idle;
    // The first missing model, for `modelNeeded`.
    std::string modelID;
    friend bool operator==(const FooterRow&, const FooterRow&) = default;
};

// The run exists and is waiting or exporting.
bool isInProgress(const ExportRun* run);

// The model's failure shows unless a run is in progress; a shown failure
// naming a model that `models` does not list as installed gives the
// model-needed row for the first such id, any other the start-failed row;
// else the run's phase (ended: done, failed or stopped); else idle.
FooterRow footerRow(const std::optional<client::PalomirError>& failure,
                    const client::ModelsModel* models, const ExportRun* run);

// The settings area's rim: a run with problems has it, a run in progress
// has none, and otherwise a failure has it unless it names missing models.
bool settingsRimHolds(const ExportRun* run, const std::optional<client::PalomirError>& failure);

// "export.failedWhole" when the job failed, "export.failedOne" for a run of
// one photo, else "export.failed %lld %lld" with the failures and the total.
ExportLine failureTitle(const ExportRun& run);
// The job's failure, else the first failed photo's error, else none.
std::optional<client::PalomirError> failureReason(const ExportRun& run);
// "export.waiting %@" with the type name of another running job, else
// "export.waitingPlain".
ExportLine waitingText(const ExportRun& run, const std::optional<palomir::v1::Job>& runningJob);
// "export.exporting %lld %lld": the photo in hand (never past the total) and the total.
ExportLine progressText(const ExportRun& run);
ExportLine doneText(const ExportRun& run);
ExportLine stoppedText(const ExportRun& run);
ExportLine startText(std::int64_t count);
ExportLine againText(const ExportRun& run);
// "export.revealFailed" while the last try to show the run's files failed.
std::optional<ExportLine> revealNote(const ExportRun& run);

}  // namespace palomir::exporting
