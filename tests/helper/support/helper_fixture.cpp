/*
 * Builds a fresh catalog for each test and talks JSON-RPC to a helper started on it. SetUp must
 * have run first, since it fills the paths that the helper and the holder are started with. Both
 * of them and the catalog maker get environment(), so they share one home and one runtime folder.
 * initialize and call_tool shape the parameters; request sends them and matches the answer by its
 * id.
 */
#include "helper_fixture.hpp"

#include <fmt/format.h>
#include <sys/stat.h>

#include "raw_fixtures.hpp"

namespace palomir::testing {

namespace fs = std::filesystem;

bool contains(const std::string& text, std::string_view part) {
    return text.find(part) != std::string::npos;
}

std::string string_member(const std::string& json, std::string_view name) {
    // A plain text search, for JSON without a space after the colon: in {"id":"a1"} the key "id":"
    // is found at 1 and is 6 long, so the value starts at 7 and runs to the quote at 9. Escapes
    // are not decoded.
    const std::string key = fmt::format("\"{}\":\"", name);
    const std::size_t start = json.find(key);
    if (start == std::string::npos) return {};
    const std::size_t begin = start + key.size();
    return json.substr(begin, json.find('"', begin) - begin);
}

void HelperTest::SetUp() {
    fs::create_directories(temp_ / "home");
    sockets_ = temp_ / "run" / "palomir";
    fs::create_directories(sockets_);
    ::chmod((temp_ / "run").c_str(), 0700);
    ::chmod(sockets_.c_str(), 0700);
    fs::create_directories(temp_ / "photos");
    for (const char* name : {"synthetic_bayer_rggb_1200.dng", "synthetic_xtrans_1200.dng"}) {
        fs::copy_file(raw_fixture_path(name), temp_ / "photos" / name);
    }
    catalog_ = temp_ / "Library.palomircatalog";
    ChildProcess maker({PALOMIR_HELPER_CATALOG_MAKER, catalog_.string(),
                        (temp_ / "photos").string(), PALOMIR_HELPER_KERNELS},
                       environment());
    while (std::optional<std::string> line = maker.read_line()) versions_.push_back(*line);
    // Waits only after the output is read, since wait itself empties just the error pipe.
    ASSERT_EQ(maker.wait(), 0) << maker.errors();
    ASSERT_EQ(versions_.size(), 2u);
}

std::map<std::string, std::string> HelperTest::environment() const {
    return {{"HOME", (temp_ / "home").string()},
            {"XDG_RUNTIME_DIR", (temp_ / "run").string()},
            {"PALOMIR_LOG_LEVEL", "error"}};
}

std::unique_ptr<ChildProcess> HelperTest::start_helper(const std::vector<std::string>& options) {
    std::vector<std::string> arguments = {PALOMIR_HELPER_PROGRAM, "mcp", "--catalog",
                                          catalog_.string()};
    arguments.insert(arguments.end(), options.begin(), options.end());
    return std::make_unique<ChildProcess>(arguments, environment());
}

std::unique_ptr<ChildProcess> HelperTest::hold_catalog(bool agents_read_only, bool* ready) {
    std::vector<std::string> arguments = {PALOMIR_HELPER_CATALOG_MAKER, "hold", catalog_.string(),
                                          PALOMIR_HELPER_KERNELS, sockets_.string()};
    if (agents_read_only) arguments.push_back("read-only");
    auto holder = std::make_unique<ChildProcess>(arguments, environment());
    const std::optional<std::string> line = holder->read_line();
    // A holder that ends or stays silent gives no line, which compares unequal to "ready", as
    // "failed" does. Destroying the returned object kills the holder, so the caller keeps it for
    // as long as the catalog should be held.
    if (ready != nullptr) *ready = line == "ready";
    return holder;
}

std::string HelperTest::request(ChildProcess& helper, const std::string& method,
                                const std::string& params) {
    const int id = ++next_id_;
    EXPECT_TRUE(helper.write_line(fmt::format(
        R"({{"jsonrpc":"2.0","id":{},"method":"{}","params":{}}})", id, method, params)));
    // The comma after the id keeps request 1 from taking the answer to request 12. An answer must
    // begin with exactly these members in this order; any other line goes to notifications_.
    const std::string prefix = fmt::format(R"({{"jsonrpc":"2.0","id":{},)", id);
    while (std::optional<std::string> line = helper.read_line()) {
        if (line->starts_with(prefix)) return *line;
        notifications_.push_back(*line);
    }
    return "<no answer>";
}

std::string HelperTest::initialize(ChildProcess& helper, const std::string& version) {
    std::string answer =
        request(helper, "initialize",
                fmt::format(R"({{"protocolVersion":"{}","capabilities":{{}},)"
                            R"("clientInfo":{{"name":"helper-tests","version":"1"}}}})",
                            version));
    // A notification has no id and gets no answer, so it is written directly; request would wait
    // for a line that does not come.
    helper.write_line(R"({"jsonrpc":"2.0","method":"notifications/initialized"})");
    return answer;
}

std::string HelperTest::call_tool(ChildProcess& helper, const std::string& tool,
                                  const std::string& arguments, const std::string& meta) {
    // Both JSON texts go in unescaped. An empty meta leaves the member out: tool x with {} gives
    // {"name":"x","arguments":{}}.
    return request(helper, "tools/call",
                   fmt::format(R"({{"name":"{}","arguments":{}{}}})", tool, arguments,
                               meta.empty() ? "" : ",\"_meta\":" + meta));
}

}  // namespace palomir::testing
