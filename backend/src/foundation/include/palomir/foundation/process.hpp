#pragma once

// Small facts about processes: the tag of this machine, whether a process is
// still running, and the reading of a process id from text. Temporary file
// names and journals carry these so that a later process can tell whether their
// writer can still be running.
//
// Every function may be called from any thread. The machine tag is computed once
// and owned by the process; callers hold a reference, never a copy they must free.

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

namespace palomir {

// Eight lower-case hexadecimal digits naming this machine: the first four bytes
// of its machine id, or "00000000" when the id cannot be read. Computed on first
// use and kept for the life of the process.
const std::string& machine_tag();

// True unless no process of this id exists. A process of another user counts as
// alive. `pid` is a process id of at least 1 (kill() reads 0 and negative values
// as process groups).
bool process_is_alive(pid_t pid);

// The process id that `text` spells: the whole text is decimal digits, and the
// value fits a signed 32-bit integer and is at least 1. Nothing otherwise.
std::optional<pid_t> parse_pid(std::string_view text);

namespace detail {

// The machine tag from the contents of a machine-id file: 32 hexadecimal digits,
// optionally followed by a newline. Anything else gives "00000000".
std::string machine_tag_from_machine_id(std::string_view contents);

}  // namespace detail

}  // namespace palomir
