// The command-line helper for agents: "palomir mcp --catalog PATH
// [--read-only] [--export-root FOLDER]" serves the Model Context Protocol on
// standard input and output for one agent's session with the catalog.

#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "palomir/foundation/version.hpp"
#include "palomir/helper/catalog_link.hpp"
#include "palomir/helper/command_line.hpp"
#include "palomir/helper/mcp_server.hpp"
#include "palomir/helper/session.hpp"

namespace {

using namespace palomir::helper;

std::filesystem::path own_path(const char* fallback) {
    std::error_code error;
    std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return std::filesystem::absolute(fallback, error);
    return path;
}

int serve(const SessionOptions& options, const char* argv0) {
    SessionStop stop;
    palomir::Result<CatalogLink> link =
        link_catalog(options, own_path(argv0), [&stop] { stop.stop(ExitStatus::catalog_closed); });
    if (!link.ok()) {
        std::fprintf(stderr, "palomir: %s\n", palomir::describe_error(link.error()).c_str());
        return code_of(exit_status_of(link.error()));
    }
    LineOutput output(STDOUT_FILENO);
    ExitStatus status = ExitStatus::input_ended;
    {
        McpServer server(*link->client, options, output);
        status = run_session(STDIN_FILENO, server, output, stop);
    }
    // The catalog this helper hosts may serve other agents' helpers through
    // its socket: their sessions are not ended by this one's. The agent is
    // told that its own is over (its output ends); the catalog closes once
    // the last of them has gone.
    if (link->hosted && status != ExitStatus::catalog_closed) {
        link->client.reset();
        if (const int nothing = ::open("/dev/null", O_WRONLY | O_CLOEXEC); nothing >= 0) {
            ::dup2(nothing, STDOUT_FILENO);
            ::close(nothing);
        }
        link->hosted->wait_until_unused();
    }
    if (status == ExitStatus::catalog_closed) {
        std::fprintf(stderr, "palomir: the catalog's host closed the catalog\n");
    } else if (status == ExitStatus::output_failed) {
        std::fprintf(stderr, "palomir: the agent stopped reading the helper's answers\n");
    }
    return code_of(status);
}

int run(int argc, char** argv) {
    // A closed output is an error of the write, not the end of the process.
    std::signal(SIGPIPE, SIG_IGN);
    std::vector<std::string_view> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    std::error_code error;
    const std::filesystem::path here = std::filesystem::current_path(error);
    const Command command = parse_command_line(arguments, error ? "/" : here);
    if (std::holds_alternative<ShowHelp>(command)) {
        std::fputs(usage_text().c_str(), stdout);
        return 0;
    }
    if (std::holds_alternative<ShowVersion>(command)) {
        std::printf("palomir %s\n", std::string(palomir::backend_version()).c_str());
        return 0;
    }
    if (const UsageError* usage = std::get_if<UsageError>(&command)) {
        std::fprintf(stderr, "palomir: %s\n%s", usage->message.c_str(), usage_text().c_str());
        return code_of(ExitStatus::usage);
    }
    const SessionOptions& options = std::get<SessionOptions>(command);
    if (const std::optional<std::string> problem = export_root_problem(options)) {
        std::fprintf(stderr, "palomir: %s\n", problem->c_str());
        return code_of(ExitStatus::usage);
    }
    return serve(options, argc > 0 ? argv[0] : "palomir");
}

}  // namespace

// An exception that reaches this far (memory that ran out, say) ends the
// helper with its message and the status of an internal error, which the
// agent's client can tell, instead of with an abort.
int main(int argc, char** argv) {
    try {
        return run(argc, argv);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "palomir: %s\n", error.what());
    } catch (...) {
        std::fprintf(stderr, "palomir: an unexpected error ended the helper\n");
    }
    return code_of(ExitStatus::internal);
}
