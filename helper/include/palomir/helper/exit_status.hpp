#pragma once

// Why the helper ended, as its exit status (the numbers of sysexits.h).

namespace palomir::helper {

enum class ExitStatus : int {
    // The agent closed the helper's input: the session is over.
    input_ended = 0,
    // The command line cannot be used.
    usage = 64,
    // There is no catalog at the path.
    no_catalog = 66,
    // The catalog can be neither reached through its host's socket nor opened.
    unavailable = 69,
    // Something that cannot happen did (a broken invariant of the helper).
    internal = 70,
    // The agent stopped reading the helper's output.
    output_failed = 74,
    // The host that served the catalog closed it (or ended) during the session.
    catalog_closed = 75,
};

constexpr int code_of(ExitStatus status) { return static_cast<int>(status); }

}  // namespace palomir::helper
