#pragma once

// What the jobs button presents, worked out afresh from the jobs model's
// fields and the button's own state each time it is drawn: the shown job and
// how, the count of other active jobs, the ring's fraction and the texts.
// Pure functions; GUI thread only because the model is.

#include <QString>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "palomir/client/jobs_model.hpp"
#include "palomir/client/localized_text.hpp"
#include "palomir/style/rim_painter.hpp"
#include "palomir/v1/job_service.pb.h"

namespace palomir::exporting {

// A job and how it is presented. Equal when both jobs are equal as whole
// messages and the activities match.
struct Shown {
    palomir::v1::Job job;
    style::RimActivity activity = style::RimActivity::waiting;
    bool operator==(const Shown& other) const;
};

// The creator's extra text for a job (merge jobs' titles), or none.
using JobDetail = std::function<std::optional<QString>(const palomir::v1::Job&)>;

// The button's inputs other than the model.
struct JobsButtonState {
    bool showsList = false;
    std::set<std::string> named;
    std::optional<Shown> heldEnded;
};

// The model's failure (failed) before its note (noted).
std::optional<Shown> endedJob(const std::optional<palomir::v1::Job>& failure,
                              const std::optional<palomir::v1::Job>& noted);

struct JobsSummary {
    std::vector<palomir::v1::Job> active;
    std::optional<Shown> effectiveEnded;
    std::optional<Shown> shown;
    int others = 0;
    double overallProgress = 0.1;
    std::optional<QString> detail;
    // The main text, resolved in this run's language.
    QString mainText;
    // Something to draw at all.
    bool visible = false;
    // The marker box holds a dot (failed: the failure dot) instead of the ring.
    std::optional<style::RimActivity> dot;
};

// The ring's fraction over the active jobs: 0.1 without totals, capped at 1.
double overallProgress(const std::vector<palomir::v1::Job>& active);

JobsSummary summarize(const std::vector<palomir::v1::Job>& active,
                      const std::set<std::string>& stopping,
                      const std::optional<palomir::v1::Job>& failure,
                      const std::optional<palomir::v1::Job>& noted, const JobsButtonState& state,
                      const JobDetail& detail);
JobsSummary summarize(const client::JobsModel& model, const JobsButtonState& state,
                      const JobDetail& detail);

}  // namespace palomir::exporting
