#pragma once

// The backend's log: fourteen fixed categories, five levels, and messages
// marked public or private. Each message becomes one line on standard error and,
// where the systemd journal is available, one journal entry carrying the
// category as a field.
//
// Any thread may log at any time; the sink is created once, on the first write.
// A private message prints as "<private>" unless showing private data is on.

#include <string>
#include <string_view>

namespace palomir::log {

enum class Category : int {
    foundation = 0,
    io = 1,
    color = 2,
    gpu = 3,
    pipeline = 4,
    operators = 5,
    masks = 6,
    document = 7,
    engine = 8,
    catalog = 9,
    jobs = 10,
    ai = 11,
    api = 12,
    host = 13,
};

enum class Level : int {
    debug = 0,
    info = 1,
    notice = 2,
    error = 3,
    fault = 4,
};

enum class Privacy : int {
    public_data = 0,
    private_data = 1,
};

// The subsystem under which every message is filed.
inline constexpr std::string_view k_subsystem = "app.palomir.Palomir";

// Writes one message, or drops it when its level is below the recorded one.
// The caller formats the whole text beforehand.
void write(Category category, Level level, std::string_view text, Privacy privacy);

// The fixed name of a category ("foundation", "io", ..., "host").
std::string_view category_name(Category category);

// The fixed name of a level ("debug", "info", "notice", "error", "fault").
std::string_view level_name(Level level);

// The lowest level that is recorded. Starts from the environment variable
// PALOMIR_LOG_LEVEL (a level name), else notice.
Level minimum_level();
void set_minimum_level(Level level);

// Whether private messages are shown in full. Starts from the environment
// variable PALOMIR_LOG_PRIVATE ("1" shows them), else off.
bool shows_private_data();
void set_shows_private_data(bool show);

// A private value to put into a public message: the value itself while
// private data is shown, else "<private>"; so that a message says what
// happened and keeps only its private parts back.
std::string private_part(std::string_view value);

namespace detail {

// Writes to the system journal only, for callers that have already put the
// line on standard error themselves (the contract reporter).
void write_to_system_log(Category category, Level level, std::string_view text, Privacy privacy);

}  // namespace detail

}  // namespace palomir::log
