// The installation: `cmake --install` of this build into a prefix of the
// test's own holds the program, its command-line helper, the backend's
// libraries, the world map and a desktop entry, and the program run from the prefix uses only what
// the prefix holds. The desktop entry starts the program it names, wherever the prefix lies.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "launched_program.hpp"
#include "temp_dir.hpp"

namespace palomir::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr bool k_program_built = PALOMIR_PROGRAM_BUILT;

// Runs a tool to its end; its wait status, or -1 (with a failure) when it
// cannot start or does not end within `timeout`.
struct ToolRun {
    int status = -1;
    std::string output;
    std::string errors;
    bool succeeded() const { return status == 0; }
};

ToolRun run_tool(const std::vector<std::string>& arguments, const fs::path& scratch,
                 std::chrono::seconds timeout = 60s) {
    std::string error;
    fs::create_directories(scratch);
    const auto tool = LaunchedProgram::start(arguments, {}, scratch, &error);
    if (tool == nullptr) {
        ADD_FAILURE() << error;
        return {};
    }
    const std::optional<int> status = tool->waitForEnd(timeout);
    if (!status) ADD_FAILURE() << arguments[0] << " did not end within " << timeout.count() << " s";
    return ToolRun{status.value_or(-1), tool->output(), tool->errors()};
}

fs::path tool_path(const char* name) {
    const std::optional<fs::path> found = LaunchedProgram::onPath(name);
    EXPECT_TRUE(found.has_value()) << name << " is not on PATH (scripts/setup installs it)";
    return found.value_or(fs::path(name));
}

// Installs the whole build into `prefix`; false (with the log) on failure.
// The copy is large (the libraries carry their debugging information), and
// slow on a loaded machine.
bool install_into(const fs::path& prefix, const fs::path& scratch) {
    const ToolRun install = run_tool(
        {PALOMIR_CMAKE_COMMAND, "--install", PALOMIR_BUILD_DIR, "--prefix", prefix.string()},
        scratch, 900s);
    EXPECT_TRUE(install.succeeded()) << install.output << install.errors;
    return install.succeeded();
}

// The value of `key` in a desktop entry's text; "" when there is none.
std::string entry_value(const std::string& entry, const std::string& key) {
    std::istringstream lines(entry);
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with(key + "=")) return line.substr(key.size() + 1);
    }
    return {};
}

// The declared MIME types as a desktop entry lists them.
std::string declared_types_line() {
    std::ifstream list(PALOMIR_DECLARED_TYPES_FILE);
    std::string joined;
    for (std::string line; std::getline(list, line);) {
        if (!line.empty() && line.front() != '#') joined += line + ";";
    }
    return joined;
}

struct EntryFolder {
    const char* name;
    const char* folder;  // where the program lies, below the test's folder
};

void PrintTo(const EntryFolder& folder, std::ostream* out) { *out << folder.folder; }

class DesktopEntry : public ::testing::TestWithParam<EntryFolder> {};

// A desktop launcher reads the entry's Exec line and starts exactly the
// program the entry was written for, with the files it was asked to open.
TEST_P(DesktopEntry, IsValidAndStartsTheProgramItNamesWithTheFiles) {
    const TempDir scratch;
    const fs::path top = fs::canonical(scratch.path());
    const fs::path program = top / GetParam().folder / "bin" / "Palomir";
    const fs::path started = top / "started.txt";
    // The stand-in writes its own path and its arguments, one a line.
    write_text_file(program, "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" > '" + started.string() +
                                 ".part'\nmv '" + started.string() + ".part' '" + started.string() +
                                 "'\n");
    fs::permissions(program, fs::perms::owner_all);
    const fs::path applications = top / "applications";
    const ToolRun written = run_tool(
        {PALOMIR_CMAKE_COMMAND, std::string("-DTEMPLATE=") + PALOMIR_DESKTOP_ENTRY_TEMPLATE,
         "-DPROGRAM=" + program.string(), "-DFOLDER=" + applications.string(), "-P",
         PALOMIR_DESKTOP_ENTRY_SCRIPT},
        top / "write");
    ASSERT_TRUE(written.succeeded()) << written.output << written.errors;
    const fs::path entry = applications / "palomir.desktop";

    const ToolRun validated =
        run_tool({tool_path("desktop-file-validate").string(), entry.string()}, top / "validate");
    EXPECT_TRUE(validated.succeeded() && validated.output.empty() && validated.errors.empty())
        << validated.output << validated.errors;
    EXPECT_EQ(entry_value(read_text_file(entry), "MimeType"), declared_types_line());

    const fs::path photo = top / "a photo.dng";
    const ToolRun launched = run_tool(
        {tool_path("gio").string(), "launch", entry.string(), photo.string()}, top / "launch");
    ASSERT_TRUE(launched.succeeded()) << launched.output << launched.errors;
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (!fs::exists(started) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(read_text_file(started), program.string() + "\n" + photo.string() + "\n");
}

INSTANTIATE_TEST_SUITE_P(
    Folders, DesktopEntry,
    ::testing::Values(EntryFolder{"Plain", "prefix"}, EntryFolder{"Spaces", "my programs"},
                      EntryFolder{"ReservedCharacters", "a \"b\" $HOME `c` d\\e;f&g"}),
    [](const auto& info) { return std::string(info.param.name); });

// Where `ldd`'s report says the library of that name was found, with the
// run path's "bin/.." resolved.
std::string resolved_library(const std::string& report, const std::string& name) {
    std::istringstream lines(report);
    for (std::string line; std::getline(lines, line);) {
        const std::size_t arrow = line.find(" => ");
        if (arrow == std::string::npos || line.find(name) == std::string::npos) continue;
        const std::string target = line.substr(arrow + 4);
        return fs::weakly_canonical(target.substr(0, target.find(" ("))).string();
    }
    return "<not listed>";
}

TEST(Install, APrefixHoldsTheProgramItsLibrariesItsDataAndItsDesktopEntry) {
    const TempDir scratch;
    const fs::path prefix = fs::canonical(scratch.path()) / "prefix";
    ASSERT_TRUE(install_into(prefix, scratch / "install"));
    const fs::path lib = prefix / "lib";
    for (const fs::path& file :
         {lib / PALOMIR_BACKEND_FILE_NAME, lib / PALOMIR_SCHEMA_FILE_NAME,
          lib / PALOMIR_PLUGIN_FILE_NAME, lib / "palomir" / PALOMIR_KERNELS_FILE_NAME}) {
        EXPECT_TRUE(fs::is_regular_file(file)) << file;
    }
    const fs::path map = prefix / "share" / "palomir" / "World.mapdata";
    ASSERT_TRUE(fs::is_regular_file(map));
    EXPECT_EQ(read_text_file(map), read_text_file(PALOMIR_WORLD_MAP_FILE));

    // The command-line helper for agents, where the Agents tab looks for it,
    // runs with the prefix's libraries.
    const fs::path helper = prefix / "libexec" / "palomir" / "palomir";
    ASSERT_TRUE(fs::is_regular_file(helper));
    EXPECT_EQ(::access(helper.c_str(), X_OK), 0);
    const ToolRun helper_libraries =
        run_tool({tool_path("ldd").string(), helper.string()}, scratch / "helper-ldd");
    ASSERT_TRUE(helper_libraries.succeeded()) << helper_libraries.errors;
    EXPECT_EQ(helper_libraries.output.find("not found"), std::string::npos)
        << helper_libraries.output;
    EXPECT_EQ(resolved_library(helper_libraries.output, PALOMIR_BACKEND_FILE_NAME),
              (lib / PALOMIR_BACKEND_FILE_NAME).string());
    const ToolRun version = run_tool({helper.string(), "--version"}, scratch / "helper-version");
    EXPECT_TRUE(version.succeeded()) << version.errors;
    EXPECT_EQ(version.output.rfind("palomir ", 0), 0u) << version.output;

    if (!k_program_built) GTEST_SKIP() << "the program Palomir is not built in this tree";

    const fs::path program = prefix / "bin" / "Palomir";
    ASSERT_TRUE(fs::is_regular_file(program));
    EXPECT_EQ(::access(program.c_str(), X_OK), 0);
    // The program finds the backend beside it, in the prefix, not in the build tree.
    const ToolRun libraries =
        run_tool({tool_path("ldd").string(), program.string()}, scratch / "ldd");
    ASSERT_TRUE(libraries.succeeded()) << libraries.errors;
    EXPECT_EQ(libraries.output.find("not found"), std::string::npos) << libraries.output;
    EXPECT_EQ(resolved_library(libraries.output, PALOMIR_BACKEND_FILE_NAME),
              (lib / PALOMIR_BACKEND_FILE_NAME).string());
    EXPECT_EQ(resolved_library(libraries.output, PALOMIR_SCHEMA_FILE_NAME),
              (lib / PALOMIR_SCHEMA_FILE_NAME).string());

    const fs::path applications = prefix / "share" / "applications";
    const std::string entry = read_text_file(applications / "palomir.desktop");
    EXPECT_EQ(entry_value(entry, "Exec"), "\"" + program.string() + "\" %F");
    const ToolRun validated = run_tool(
        {tool_path("desktop-file-validate").string(), (applications / "palomir.desktop").string()},
        scratch / "v");
    EXPECT_TRUE(validated.succeeded()) << validated.output << validated.errors;
    // The entry's icon is in the icon theme every desktop falls back to.
    EXPECT_EQ(entry_value(entry, "Icon"), "palomir");
    const fs::path icon =
        prefix / "share" / "icons" / "hicolor" / "scalable" / "apps" / "palomir.svg";
    ASSERT_TRUE(fs::is_regular_file(icon));
    EXPECT_NE(read_text_file(icon).find("<svg"), std::string::npos);
    // The folder's MIME cache knows the program opens DNG files.
    EXPECT_NE(
        read_text_file(applications / "mimeinfo.cache").find("image/x-adobe-dng=palomir.desktop"),
        std::string::npos);
}

// Folders the program may use, private to the test; the runtime folder 0700,
// as a session's is.
struct PrivateFolders {
    explicit PrivateFolders(const fs::path& top)
        : config(top / "config"),
          data(top / "data"),
          cache(top / "cache"),
          runtime(top / "runtime") {
        for (const fs::path& folder : {config, data, cache, runtime})
            fs::create_directories(folder);
        ::chmod(runtime.c_str(), 0700);
    }
    std::vector<std::string> settings() const {
        return {"XDG_CONFIG_HOME=" + config.string(), "XDG_DATA_HOME=" + data.string(),
                "XDG_CACHE_HOME=" + cache.string(),   "XDG_RUNTIME_DIR=" + runtime.string(),
                "QT_QPA_PLATFORM=offscreen",          "PALOMIR_CONFIG"};
    }
    fs::path config, data, cache, runtime;
};

TEST(Install, TheProgramStartedFromThePrefixOpensTheDefaultCatalogWithThePrefixsLibraries) {
    if (!k_program_built) GTEST_SKIP() << "the program Palomir is not built in this tree";
    const TempDir scratch;
    const fs::path top = fs::canonical(scratch.path());
    const fs::path prefix = top / "prefix";
    ASSERT_TRUE(install_into(prefix, top / "install"));
    const PrivateFolders folders(top / "user");
    const fs::path probe = top / "probe.txt";
    std::vector<std::string> settings = folders.settings();
    settings.push_back("PALOMIR_LAUNCH_PROBE=" + probe.string());
    std::string error;
    const auto program =
        LaunchedProgram::start({(prefix / "bin" / "Palomir").string()}, settings, top, &error);
    ASSERT_NE(program, nullptr) << error;

    // The library screen paints once the backend has opened the catalog.
    const std::optional<std::string> painted = program->waitForLine(probe, "painted ", 300s);
    ASSERT_TRUE(painted.has_value())
        << (program->ended() ? LaunchedProgram::describe(*program->ended())
                             : std::string("still running"))
        << "\n"
        << program->errors();
    EXPECT_TRUE(fs::is_directory(folders.data / "Palomir" / "Catalogs" / "Library.palomircatalog"));
    std::ifstream maps("/proc/" + std::to_string(program->pid()) + "/maps");
    const std::string mapped{std::istreambuf_iterator<char>(maps), {}};
    // The kernels load with the first render, which a start does not need;
    // the backend and schema libraries are there from the start.
    for (const fs::path& library :
         {prefix / "lib" / PALOMIR_BACKEND_FILE_NAME, prefix / "lib" / PALOMIR_SCHEMA_FILE_NAME}) {
        EXPECT_NE(mapped.find(library.string()), std::string::npos) << library << " is not loaded";
    }
    EXPECT_EQ(mapped.find(std::string(PALOMIR_BUILD_DIR) + "/lib/"), std::string::npos)
        << "a library of the build tree is loaded:\n"
        << mapped;
    program->end();
}

}  // namespace
}  // namespace palomir::testing
