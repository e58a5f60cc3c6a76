/*
 * Derives a short machine tag from /etc/machine-id, probes whether a process exists and parses
 * process ids strictly. The tag is computed on first use and then kept, and a missing or malformed
 * id file yields the fixed unknown tag instead of an error.
 */
#include "palomir/foundation/process.hpp"

#include <signal.h>

#include <cerrno>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <limits>

namespace palomir {
namespace {

constexpr std::string_view k_unknown_machine = "00000000";
constexpr std::size_t k_machine_id_digits = 32;
constexpr std::size_t k_machine_tag_digits = 8;
// Enough for the id and its newline; a longer file is not a machine id.
constexpr std::streamsize k_machine_id_read_limit = 64;

bool is_hex_digit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

std::string read_machine_id_file() {
    std::ifstream in("/etc/machine-id", std::ios::binary);
    if (!in) return {};
    std::string contents(static_cast<std::size_t>(k_machine_id_read_limit), '\0');
    in.read(contents.data(), k_machine_id_read_limit);
    contents.resize(static_cast<std::size_t>(in.gcount()));
    return contents;
}

}  // namespace

namespace detail {

std::string machine_tag_from_machine_id(std::string_view contents) {
    if (contents.size() == k_machine_id_digits + 1 && contents.back() == '\n') {
        contents.remove_suffix(1);
    }
    if (contents.size() != k_machine_id_digits) return std::string(k_unknown_machine);
    for (const char c : contents) {
        if (!is_hex_digit(c)) return std::string(k_unknown_machine);
    }
    std::string tag(contents.substr(0, k_machine_tag_digits));
    // Lower case throughout, so ids that differ only in the case of their digits give the same
    // tag: 3FA90B1C becomes 3fa90b1c.
    for (char& c : tag) {
        if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
    }
    return tag;
}

}  // namespace detail

const std::string& machine_tag() {
    static const std::string tag = detail::machine_tag_from_machine_id(read_machine_id_file());
    return tag;
}

// Signal 0 delivers nothing and only tests the target. A refusal for lack of permission still
// proves that the process exists, so only ESRCH counts as dead.
bool process_is_alive(pid_t pid) { return ::kill(pid, 0) == 0 || errno != ESRCH; }

std::optional<pid_t> parse_pid(std::string_view text) {
    if (text.empty()) return std::nullopt;
    std::int64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
        // Checked after each digit, so value is at most 2147483647 before the next multiplication
        // and cannot overflow 64 bits however long the text is.
        if (value > std::numeric_limits<std::int32_t>::max()) return std::nullopt;
    }
    if (value < 1) return std::nullopt;
    return static_cast<pid_t>(value);
}

}  // namespace palomir
