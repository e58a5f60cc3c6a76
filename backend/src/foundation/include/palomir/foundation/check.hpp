#pragma once

// Contract checks: programming errors end the process with a report that states
// the broken invariant. Checks stay active in every build.
//
// Any thread may report; a report writes one line to standard error and one
// fault entry to the log, then aborts.

#include <exception>
#include <source_location>
#include <string_view>

namespace palomir {

// Prints "<file>:<line>: assertion failed: <condition>: <message>" to standard
// error, records the same text as a fault in the foundation log category and
// aborts.
[[noreturn]] void report_assertion_failure(std::string_view condition, std::string_view message,
                                           const std::source_location& where);

// Runs `body`, a piece of code that must not let an exception escape (a queue's
// task, a handler, an exported C function). An escaping exception is reported
// with `rule` as the condition ("SerialQueue tasks do not throw") and its what()
// text, or `unknown_message` when it is not a std::exception, and ends the process.
template <typename Body>
void run_without_throwing(Body&& body, std::string_view rule, std::string_view unknown_message,
                          const std::source_location& where = std::source_location::current()) {
    try {
        body();
    } catch (const std::exception& e) {
        report_assertion_failure(rule, e.what(), where);
    } catch (...) {
        report_assertion_failure(rule, unknown_message, where);
    }
}

}  // namespace palomir

// Evaluates `condition` once; when it is false, reports `message` (a present-tense
// sentence stating the invariant) with the condition's source text.
#define PALOMIR_CHECK(condition, message)                                         \
    do {                                                                          \
        if (!(condition)) [[unlikely]] {                                          \
            ::palomir::report_assertion_failure(#condition, (message),            \
                                                std::source_location::current()); \
        }                                                                         \
    } while (false)
