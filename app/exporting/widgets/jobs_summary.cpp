/*
 * Condenses the active jobs, the last ended ones and the button's state into one JobsSummary value
 * to draw from. The order inside summarize matters: the ended job is settled first, the shown job
 * is chosen with it in mind, and the texts and the count of others follow from that choice. The
 * helpers keep no state between calls. The overload that takes a model only reads its lists and
 * forwards them.
 */
#include "palomir/exporting/jobs_summary.hpp"

#include <google/protobuf/util/message_differencer.h>

#include <algorithm>

#include "palomir/client/strings.hpp"
#include "palomir/exporting/export_text.hpp"
#include "palomir/exporting/job_names.hpp"

namespace palomir::exporting {
namespace {

using google::protobuf::util::MessageDifferencer;
using style::RimActivity;
namespace v1 = palomir::v1;

// A running job whose total is still 0 counts as waiting as well. Only the activity changes by
// this: mainText goes by the state and still names what such a job is doing.
bool isWaiting(const v1::Job& job) {
    return job.state() == v1::JOB_STATE_QUEUED ||
           (job.state() == v1::JOB_STATE_RUNNING && job.total() == 0);
}

// Picks by rank: a stopping job, then the ended one, then a named job that runs, then any other
// named job. With A queued and B running, both named, B is shown although A comes first. Active
// jobs that are neither stopping nor named give nullopt.
std::optional<Shown> shownJob(const std::vector<v1::Job>& active,
                              const std::set<std::string>& stopping,
                              const std::optional<Shown>& ended,
                              const std::set<std::string>& named) {
    for (const v1::Job& job : active) {
        if (stopping.contains(job.job_id())) return Shown{job, RimActivity::stopping};
    }
    if (ended) return ended;
    const auto present = [](const v1::Job& job) {
        return Shown{job, isWaiting(job) ? RimActivity::waiting : RimActivity::working};
    };
    for (const v1::Job& job : active) {
        if (named.contains(job.job_id()) && job.state() == v1::JOB_STATE_RUNNING)
            return present(job);
    }
    for (const v1::Job& job : active) {
        if (named.contains(job.job_id())) return present(job);
    }
    return std::nullopt;
}

QString typeName(const v1::Job& job) { return jobTypeName(job).resolved(); }

std::optional<QString> detailText(const Shown& shown, const JobDetail& detail) {
    const v1::Job& job = shown.job;
    std::optional<QString> given = detail ? detail(job) : std::nullopt;
    switch (shown.activity) {
        case RimActivity::waiting:
        case RimActivity::working:
            if (given) return given;
            // A count needs at least two items: 3 done of 8 gives "3/8", while a total of 0 or 1
            // gives no text.
            if (job.total() >= 2)
                return QString::number(job.done()) + '/' + QString::number(job.total());
            return std::nullopt;
        // The main text for stopping does not name the job, so its type stands here, whatever the
        // callback returned.
        case RimActivity::stopping:
            return typeName(job);
        case RimActivity::failed:
        case RimActivity::noted:
            return given;
    }
    return std::nullopt;
}

QString mainText(const Shown& shown) {
    const client::Strings& strings = client::Strings::launch();
    switch (shown.activity) {
        case RimActivity::stopping:
            return exportText("jobs.stopping").resolved();
        case RimActivity::failed:
            return strings.format(exportText("jobs.failed %@"), {typeName(shown.job)});
        case RimActivity::noted:
            return strings.format(exportText("jobs.noted %@"), {typeName(shown.job)});
        case RimActivity::waiting:
        case RimActivity::working:
            break;
    }
    if (shown.job.state() == v1::JOB_STATE_RUNNING) return jobDoingName(shown.job).resolved();
    return exportText("jobs.state.queued").resolved();
}

}  // namespace

// Protobuf messages have no operator== of their own, so the job is compared field by field.
bool Shown::operator==(const Shown& other) const {
    return activity == other.activity && MessageDifferencer::Equals(job, other.job);
}

// A failure hides a noted job when both are present.
std::optional<Shown> endedJob(const std::optional<v1::Job>& failure,
                              const std::optional<v1::Job>& noted) {
    if (failure) return Shown{*failure, RimActivity::failed};
    if (noted) return Shown{*noted, RimActivity::noted};
    return std::nullopt;
}

// Pools all jobs, so a large job weighs more than a small one. One job at 3 of 4 with item
// progress 0.5 and another at 0 of 4 give 3.5 / 8 = 0.4375. With no jobs, or totals that add up to
// 0, the result is 0.1, which also avoids a division by zero.
double overallProgress(const std::vector<v1::Job>& active) {
    if (active.empty()) return 0.1;
    double total = 0;
    double progress = 0;
    for (const v1::Job& job : active) {
        total += static_cast<double>(job.total());
        progress += static_cast<double>(job.done()) + job.item_progress();
    }
    if (total == 0) return 0.1;
    return std::min(progress / total, 1.0);
}

JobsSummary summarize(const std::vector<v1::Job>& active, const std::set<std::string>& stopping,
                      const std::optional<v1::Job>& failure, const std::optional<v1::Job>& noted,
                      const JobsButtonState& state, const JobDetail& detail) {
    JobsSummary out;
    out.active = active;
    // While the list is open the held job is used, so a failure that arrives meanwhile does not
    // change the summary.
    out.effectiveEnded = state.showsList ? state.heldEnded : endedJob(failure, noted);
    out.visible = !active.empty() || out.effectiveEnded || state.showsList;
    out.shown = shownJob(active, stopping, out.effectiveEnded, state.named);
    out.others = static_cast<int>(active.size());
    if (out.shown) {
        // The shown job may be an ended one that is not in the active list. With three active
        // jobs, others is 2 when one of them is shown and 3 when a failure is.
        const bool listed = std::any_of(active.begin(), active.end(), [&](const v1::Job& job) {
            return MessageDifferencer::Equals(job, out.shown->job);
        });
        if (listed) --out.others;
        out.detail = detailText(*out.shown, detail);
        out.mainText = mainText(*out.shown);
    }
    out.overallProgress = overallProgress(active);
    // The dot is set only once nothing is active; until then an ended job shows through the texts
    // alone.
    if (active.empty() && out.effectiveEnded) out.dot = out.effectiveEnded->activity;
    return out;
}

JobsSummary summarize(const client::JobsModel& model, const JobsButtonState& state,
                      const JobDetail& detail) {
    return summarize(model.active(), model.stopping(), model.failure(), model.noted(), state,
                     detail);
}

}  // namespace palomir::exporting
