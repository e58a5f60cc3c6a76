/*
 * Works out how long the process has been running and appends that figure to a file whose path
 * comes from an environment variable. The age is taken inside recordLaunchPainted, so the moment
 * of the call is what gets measured. An age of 0 stands for a reading that failed.
 */
#include "palomir/shell/launch_probe.hpp"

#include <unistd.h>

#include <QFile>
#include <QtGlobal>
#include <ctime>

namespace palomir::shell {

std::optional<QString> launchProbePath() {
    const QString path = qEnvironmentVariable(kLaunchProbeVariable);
    if (path.isEmpty()) return std::nullopt;
    return path;
}

double millisecondsSinceProcessStart() {
    // Field 22 of /proc/self/stat: the start in clock ticks since boot, on
    // the clock that CLOCK_BOOTTIME reads.
    QFile stat(QStringLiteral("/proc/self/stat"));
    if (!stat.open(QIODevice::ReadOnly)) return 0;
    const QByteArray line = stat.readAll();
    // The program's name stands in parentheses and may itself hold spaces or ')', so the fields
    // are split only after the last one.
    const qsizetype close = line.lastIndexOf(')');
    if (close < 0) return 0;
    const QList<QByteArray> fields = line.mid(close + 2).split(' ');
    // The fields after the name start with the third, the state.
    constexpr qsizetype kStartTime = 22 - 3;
    if (fields.size() <= kStartTime) return 0;
    bool ok = false;
    const double ticks = double(fields[kStartTime].toULongLong(&ok));
    const long perSecond = ::sysconf(_SC_CLK_TCK);
    if (!ok || perSecond <= 0) return 0;
    timespec now{};
    ::clock_gettime(CLOCK_BOOTTIME, &now);
    const double nowMs = double(now.tv_sec) * 1000.0 + double(now.tv_nsec) / 1e6;
    // At 100 ticks a second, a start at tick 5000 is 50000 ms; read at 50320 ms, the age is 320.
    return nowMs - ticks * 1000.0 / double(perSecond);
}

bool recordLaunchPainted(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text)) return false;
    const QByteArray line =
        "painted " + QByteArray::number(millisecondsSinceProcessStart(), 'f', 1) + "\n";
    return file.write(line) == line.size();
}

}  // namespace palomir::shell
