/*
 * Converts a clock's readings to seconds since the start of 2001 in UTC, through one offset shared
 * by the whole process.
 */
#include "palomir/style/reference_time.hpp"

#include <QDateTime>
#include <QTimeZone>
#include <optional>

namespace palomir::style {

namespace {
std::optional<double>& offsetSlot() {
    static std::optional<double> offset;
    return offset;
}
double seconds(std::chrono::nanoseconds d) { return std::chrono::duration<double>(d).count(); }
}  // namespace

// The first call fixes the offset, unless one was set before: wall time 1000 and clock 40 give
// 960, so clock 45 later reads as 1005. Later changes to the wall time have no effect.
double referenceOffset(const client::Clock& clock) {
    std::optional<double>& slot = offsetSlot();
    if (!slot) {
        const QDateTime reference(QDate(2001, 1, 1), QTime(0, 0), QTimeZone::utc());
        const double wall = double(reference.msecsTo(QDateTime::currentDateTimeUtc())) / 1000;
        slot = wall - seconds(clock.now());
    }
    return *slot;
}

double referenceSeconds(const client::Clock& clock) {
    return referenceOffset(clock) + seconds(clock.now());
}

void setReferenceOffset(double offset) { offsetSlot() = offset; }

}  // namespace palomir::style
