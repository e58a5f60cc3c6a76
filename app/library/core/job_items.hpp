#pragma once

// All item results of a job, read page after page: the job service gives at
// most `kItemPage` results a call.

#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

#include "palomir/client/result.hpp"
#include "palomir/client/task.hpp"
#include "palomir/v1/job_service.pb.h"

namespace palomir::client {
class PalomirHost;
}

namespace palomir::library {

inline constexpr std::uint32_t kItemPage = 100'000;

// Pages of `kItemPage` from offset 0 on, until a page comes back short or
// `done` results are read (0: unknown). The first failed page fails it all.
client::Task<client::Result<std::vector<palomir::v1::ItemResult>>> readJobItems(
    std::shared_ptr<client::PalomirHost> host, QString jobID, std::uint64_t done);

}  // namespace palomir::library
