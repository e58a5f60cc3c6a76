#pragma once

// The upstream side of a network benchmark: a script of tools/models run in the
// reference environment of scripts/python-packages, in a process of its own, that
// either saves its seeded weights for our network (--save FILE) or times its eager
// forward of a WIDTH x HEIGHT picture and prints one line of JSON numbers.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace palomir::bench {

inline std::string upstream_command(const std::string& script, const std::string& arguments) {
    return std::string("cd '") + PALOMIR_TOOLS_MODELS + "' && '" + PALOMIR_REFERENCE_PYTHON + "' " +
           script + " " + arguments;
}

// The script's seeded weights saved to a temporary file of `name`; empty when the script
// could not run.
inline std::filesystem::path upstream_weights(const std::string& script, const std::string& name) {
    const std::filesystem::path path = std::filesystem::temp_directory_path() / name;
    if (std::system(upstream_command(script, "--save '" + path.string() + "'").c_str()) != 0) {
        return {};
    }
    return path;
}

// A number of the flat JSON object a timing prints; 0 when absent.
inline double json_number(const std::string& text, const std::string& key) {
    const auto at = text.find("\"" + key + "\"");
    if (at == std::string::npos) return 0.0;
    return std::strtod(text.c_str() + text.find(':', at) + 1, nullptr);
}

// The line of JSON the script prints when it times its forward; empty when it did not run.
inline std::string upstream_timing(const std::string& script, int width, int height, int threads,
                                   int runs) {
    const std::string command = upstream_command(
        script, "--time " + std::to_string(width) + " " + std::to_string(height) + " --threads " +
                    std::to_string(threads) + " --runs " + std::to_string(runs));
    std::string line;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return line;
    char buffer[256] = {};
    if (std::fgets(buffer, sizeof buffer, pipe) != nullptr) line = buffer;
    ::pclose(pipe);
    return line;
}

// One benchmark iteration of the upstream side, its picture and threads the benchmark's
// arguments (width, height, threads): the iteration time is the script's median forward,
// with its fastest and its process's peak as counters.
inline void time_upstream(benchmark::State& state, const std::string& script, int runs) {
    const int width = static_cast<int>(state.range(0));
    const int height = static_cast<int>(state.range(1));
    const int threads = static_cast<int>(state.range(2));
    if (!std::filesystem::exists(PALOMIR_REFERENCE_PYTHON)) {
        state.SkipWithError("no reference environment (scripts/python-packages builds it)");
        return;
    }
    for (auto _ : state) {
        const std::string line = upstream_timing(script, width, height, threads, runs);
        const double seconds = json_number(line, "seconds");
        if (seconds <= 0) {
            state.SkipWithError("the upstream script failed");
            return;
        }
        state.SetIterationTime(seconds);
        state.counters["fastest_seconds"] = json_number(line, "fastest_seconds");
        state.counters["peak_mib"] = json_number(line, "peak_bytes") / (1024.0 * 1024.0);
    }
}

}  // namespace palomir::bench
