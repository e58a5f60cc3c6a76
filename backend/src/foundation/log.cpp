/*
 * Sends each log message to standard error and, in builds with systemd, to the system journal as
 * well. Messages pass through a check of their enum values, a minimum-level filter and a masking
 * step for private text before either output sees them. The filter and the masking read one shared
 * settings object, which takes its starting values from the environment and can be changed at run
 * time through atomics. A second entry point writes to the journal alone and skips the level
 * filter, but still masks private text.
 */
#include "palomir/foundation/log.hpp"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

#if PALOMIR_HAVE_SYSTEMD
#include <systemd/sd-journal.h>
#endif

namespace palomir::log {
namespace {

// Indexed by the numeric value of Category, so the order must match the enum, and check_category's
// upper bound of 13 must grow with the table.
constexpr std::array<std::string_view, 14> k_category_names = {
    "foundation", "io",     "color",   "gpu",  "pipeline", "operators", "masks",
    "document",   "engine", "catalog", "jobs", "ai",       "api",       "host",
};

// Indexed by Level; the same words are what PALOMIR_LOG_LEVEL accepts.
constexpr std::array<std::string_view, 5> k_level_names = {"debug", "info", "notice", "error",
                                                           "fault"};

// syslog priorities of the five levels, for the journal.
constexpr std::array<int, 5> k_journal_priorities = {7, 6, 5, 3, 2};

constexpr std::string_view k_private_placeholder = "<private>";

[[noreturn]] void report_invalid_value(const char* type_name) {
    std::fprintf(stderr, "palomir: invalid palomir::log::%s value\n", type_name);
    std::abort();
}

// The match is exact and case-sensitive: "error" gives index 3, while "Error", an empty value or
// an unset variable gives notice.
Level level_from_environment() {
    if (const char* value = std::getenv("PALOMIR_LOG_LEVEL")) {
        for (std::size_t i = 0; i < k_level_names.size(); ++i) {
            if (k_level_names[i] == value) return static_cast<Level>(i);
        }
    }
    return Level::notice;
}

bool private_from_environment() {
    const char* value = std::getenv("PALOMIR_LOG_PRIVATE");
    return value != nullptr && std::string_view(value) == "1";
}

// Process-wide settings, created once on first use and never released.
struct Sink {
    std::atomic<int> minimum_level{static_cast<int>(level_from_environment())};
    std::atomic<bool> show_private{private_from_environment()};
    bool journal_available = false;
};

// Leaking the object keeps logging usable from destructors that run during process exit. The
// static initializer runs once even when threads race, so journal_available needs no atomic: it is
// set before anyone else can see the object.
Sink& sink() {
    static Sink* instance = [] {
        auto* created = new Sink();
#if PALOMIR_HAVE_SYSTEMD
        created->journal_available = ::access("/run/systemd/journal/socket", W_OK) == 0;
#endif
        return created;
    }();
    return *instance;
}

void check_category(Category category) {
    const auto value = static_cast<int>(category);
    if (value < 0 || value > 13) report_invalid_value("Category");
}

void check_level(Level level) {
    const auto value = static_cast<int>(level);
    if (value < 0 || value > 4) report_invalid_value("Level");
}

void check_privacy(Privacy privacy) {
    const auto value = static_cast<int>(privacy);
    if (value != 0 && value != 1) report_invalid_value("Privacy");
}

// Returns a view of either the caller's text or the constant placeholder, so the result must not
// outlive the text passed in.
std::string_view shown_text(std::string_view text, Privacy privacy, const Sink& s) {
    if (privacy == Privacy::private_data && !s.show_private.load(std::memory_order_relaxed)) {
        return k_private_placeholder;
    }
    return text;
}

void write_journal(const Sink& s, Category category, Level level, std::string_view text) {
#if PALOMIR_HAVE_SYSTEMD
    if (!s.journal_available) return;
    // The "%.*s" precision is an int, so longer text is cut at 2147483647 bytes. The explicit
    // length is needed because a string_view need not end in a null byte.
    const int length = static_cast<int>(std::min<std::size_t>(text.size(), 2147483647));
    sd_journal_send("MESSAGE=%.*s", length, text.data(), "PRIORITY=%d",
                    k_journal_priorities[static_cast<int>(level)], "SYSLOG_IDENTIFIER=palomir",
                    "PALOMIR_SUBSYSTEM=%.*s", static_cast<int>(k_subsystem.size()),
                    k_subsystem.data(), "PALOMIR_CATEGORY=%.*s",
                    static_cast<int>(k_category_names[static_cast<int>(category)].size()),
                    k_category_names[static_cast<int>(category)].data(), nullptr);
#else
    (void)s;
    (void)category;
    (void)level;
    (void)text;
#endif
}

void write_stderr(Category category, Level level, std::string_view text) {
    std::string line;
    // The fixed parts need at most 28 bytes ("palomir ", "foundation", a space, "notice", ": " and
    // the newline), so 48 avoids a second allocation.
    line.reserve(text.size() + 48);
    line.append("palomir ");
    line.append(k_category_names[static_cast<int>(category)]);
    line.push_back(' ');
    line.append(k_level_names[static_cast<int>(level)]);
    line.append(": ");
    line.append(text);
    line.push_back('\n');
    // One write per line keeps lines of concurrent writers whole.
    const char* data = line.data();
    std::size_t left = line.size();
    // Continues after a partial write; an error drops the rest of the line, as logging has nowhere
    // to report it.
    while (left > 0) {
        const ssize_t written = ::write(STDERR_FILENO, data, left);
        if (written <= 0) return;
        data += written;
        left -= static_cast<std::size_t>(written);
    }
}

}  // namespace

void write(Category category, Level level, std::string_view text, Privacy privacy) {
    check_category(category);
    Sink& s = sink();
    check_level(level);
    check_privacy(privacy);
    // With the default of notice (2), an info message (1) stops here and reaches neither output.
    if (static_cast<int>(level) < s.minimum_level.load(std::memory_order_relaxed)) return;
    const std::string_view shown = shown_text(text, privacy, s);
    write_stderr(category, level, shown);
    write_journal(s, category, level, shown);
}

std::string_view category_name(Category category) {
    check_category(category);
    return k_category_names[static_cast<int>(category)];
}

std::string_view level_name(Level level) {
    check_level(level);
    return k_level_names[static_cast<int>(level)];
}

Level minimum_level() { return static_cast<Level>(sink().minimum_level.load()); }

void set_minimum_level(Level level) {
    check_level(level);
    sink().minimum_level.store(static_cast<int>(level));
}

bool shows_private_data() { return sink().show_private.load(); }

void set_shows_private_data(bool show) { sink().show_private.store(show); }

std::string private_part(std::string_view value) {
    return std::string(shows_private_data() ? value : k_private_placeholder);
}

namespace detail {

void write_to_system_log(Category category, Level level, std::string_view text, Privacy privacy) {
    check_category(category);
    Sink& s = sink();
    check_level(level);
    check_privacy(privacy);
    write_journal(s, category, level, shown_text(text, privacy, s));
}

}  // namespace detail

}  // namespace palomir::log
