#pragma once

// A catalog of the synthetic photos in folders of the test's own, and the
// helper run on it as an agent runs it.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "child_process.hpp"
#include "temp_dir.hpp"

namespace palomir::testing {

class HelperTest : public ::testing::Test {
  protected:
    void SetUp() override;

    std::map<std::string, std::string> environment() const;
    // The helper started with "mcp --catalog <the catalog>" and `options`.
    std::unique_ptr<ChildProcess> start_helper(const std::vector<std::string>& options = {});
    // Another host holding the catalog, as the application does; "ready"
    // read (or "failed", then `ready` is false).
    std::unique_ptr<ChildProcess> hold_catalog(bool agents_read_only, bool* ready = nullptr);

    // Sends a request and returns its answer line (notifications before it
    // are kept in `notifications`).
    std::string request(ChildProcess& helper, const std::string& method,
                        const std::string& params = "{}");
    std::string initialize(ChildProcess& helper, const std::string& version = "2025-06-18");
    // tools/call of `tool` with `arguments` (a JSON object).
    std::string call_tool(ChildProcess& helper, const std::string& tool,
                          const std::string& arguments, const std::string& meta = "");

    TempDir temp_;
    std::filesystem::path catalog_;
    std::filesystem::path sockets_;
    std::vector<std::string> versions_;
    std::vector<std::string> notifications_;
    int next_id_ = 0;
};

bool contains(const std::string& text, std::string_view part);
// The value of the first string member `name` in the JSON text.
std::string string_member(const std::string& json, std::string_view name);

}  // namespace palomir::testing
