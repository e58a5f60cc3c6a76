#pragma once

// The discovery file "host.json" inside a catalog package, which tells a local
// client where the open catalog's socket is and which process serves it.
// Stateless; any thread.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "palomir/foundation/error.hpp"

namespace palomir::wire {

struct Discovery {
    std::filesystem::path socket_path;
    std::int32_t pid = 0;
};

// The whole file: {"socket":SOCKET,"pid":PID} and one line feed.
std::string discovery_json(const Discovery& discovery);

// The record of the catalog package's "host.json"; none when there is no file.
Result<std::optional<Discovery>> read_discovery_file(const std::filesystem::path& catalog);

Error discovery_file_error(const std::filesystem::path& path, std::string reason);

}  // namespace palomir::wire
