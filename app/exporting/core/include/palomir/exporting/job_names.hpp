#pragma once

// What the screens call a background job: the name of its kind and the text of
// what it is doing while it runs, both keys of the export module's table,
// chosen by the job's type text compared exactly. Any thread.

#include <QString>
#include <cstdint>
#include <string_view>
#include <vector>

#include "palomir/client/localized_text.hpp"
#include "palomir/v1/job_service.pb.h"

namespace palomir::exporting {

// "jobs.type.…" for the type text; "jobs.type.other" for any other text, the
// empty one included.
client::LocalizedText jobTypeName(std::string_view type);
client::LocalizedText jobTypeName(const palomir::v1::Job& job);

// "jobs.doing.…" for the type text; "jobs.doing.other" for any other text.
client::LocalizedText jobDoingName(std::string_view type);
client::LocalizedText jobDoingName(const palomir::v1::Job& job);

// A row's status line: a key of the export module's table and the counts it
// interpolates, as signed 64-bit integers.
struct JobStatusText {
    client::LocalizedText text;
    std::vector<std::int64_t> counts;
    // The text in this run's language.
    QString resolved() const;
    friend bool operator==(const JobStatusText&, const JobStatusText&) = default;
};

// "jobs.state.stopping" while stopping; else by state, where unspecified and
// unknown state numbers read as done, with their three counts.
JobStatusText jobStatusName(const palomir::v1::Job& job, bool stopping);

}  // namespace palomir::exporting
