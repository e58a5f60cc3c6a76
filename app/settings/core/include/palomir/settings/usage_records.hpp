#pragma once

// The plain records of the opt-in usage statistics and their JSON forms: the
// sharing choice, the running environment, the day being counted, the report
// of a finished day, a sealed report waiting to be sent, and the state kept
// from one run to the next. Values, copied freely between threads.
//
// JSON is compact; integers are JSON numbers, bytes standard padded base64,
// an absent optional field is left out. Reading checks every required key,
// takes only integral numbers that fit 64 bits and only strict base64, and
// ignores keys it does not know. The report and the post body are written
// with their keys sorted.

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace palomir::settings {

// How often each use name was counted.
using UsageCounts = std::map<QString, std::int64_t>;

enum class UsageSharing { undecided, shared, declined };

// "undecided", "shared", "declined".
QString rawText(UsageSharing sharing);
// The choice of a raw text, compared exactly; none for any other text.
std::optional<UsageSharing> usageSharing(const QString& rawText);

// The text of the local calendar day that holds `instant`: "2026-03-09".
// Any thread.
QString currentDayText(const QDateTime& instant);

struct UsageEnvironment {
    // Where the environment is read from; tests name their own files.
    struct Sources {
        QString version;
        QString build;
        QString language;
        QString osRelease = QStringLiteral("/etc/os-release");
        QString cpuinfo = QStringLiteral("/proc/cpuinfo");
    };

    // The running application now, read afresh on every call: the build's
    // version and number, the system's files, the loaded string table's
    // language. Any thread.
    static UsageEnvironment current();
    static UsageEnvironment current(const Sources& sources);
    // "2.0 (118)"; an empty part reads "?".
    static QString appText(const QString& version, const QString& build);
    // The first "model name" of the processor list, or "?".
    static QString chipName(const QString& cpuinfo = QStringLiteral("/proc/cpuinfo"));
    // "VERSION_ID" of the os-release file as written (Debian gives only its
    // major number), or "?".
    static QString systemVersion(const QString& osRelease = QStringLiteral("/etc/os-release"));

    QString app;       // "2.0 (118)"
    QString system;    // the system's version
    QString chip;      // the processor's brand text
    QString language;  // the language of the loaded string table

    bool operator==(const UsageEnvironment&) const = default;
};

struct UsageDay {
    QString date;
    std::int64_t minutes = 0;
    std::int64_t connections = 0;
    std::optional<std::int64_t> photos;
    UsageCounts uses;
    std::optional<UsageEnvironment> environment;

    bool operator==(const UsageDay&) const = default;
};

struct UsageReport {
    // The report of a finished day, given the state's first month.
    static UsageReport of(const UsageDay& day, const QString& firstMonth);

    std::int64_t format = 1;
    QString day;
    QString app;
    QString system;
    QString chip;
    QString language;
    QString firstMonth;
    std::int64_t minutes = 0;
    QString library;
    std::int64_t connections = 0;
    UsageCounts uses;

    // The bytes that are sealed: compact JSON, keys sorted. None when a text
    // cannot be written as UTF-8 (a lone surrogate).
    std::optional<QByteArray> jsonData() const;

    bool operator==(const UsageReport&) const = default;
};

// The size class of a photo count: "?", "0", "1-99", "100-999", "1000-9999"
// or "10000+".
QString librarySizeClass(std::optional<std::int64_t> photos);

struct UsageEnvelope {
    std::int64_t format = 1;
    QString key;              // the recipient key's identifier
    QByteArray encapsulated;  // the HPKE encapsulated key
    QByteArray sealed;        // the HPKE ciphertext with its tag

    bool operator==(const UsageEnvelope&) const = default;
};

struct UsageState {
    // Nothing restored: undecided, the month of `now`, no day, nothing pending.
    static UsageState fresh(const QDateTime& now);

    UsageSharing sharing = UsageSharing::undecided;
    QString firstMonth;
    std::optional<UsageDay> day;
    std::vector<UsageEnvelope> pending;

    bool operator==(const UsageState&) const = default;
};

// JSON objects of the records, and the records of JSON values: none when a
// required key is missing or a value is not of its form.
QJsonObject toJson(const UsageEnvironment& environment);
QJsonObject toJson(const UsageDay& day);
QJsonObject toJson(const UsageReport& report);
QJsonObject toJson(const UsageEnvelope& envelope);
QJsonObject toJson(const UsageState& state);
std::optional<UsageEnvironment> usageEnvironment(const QJsonValue& json);
std::optional<UsageDay> usageDay(const QJsonValue& json);
std::optional<UsageEnvelope> usageEnvelope(const QJsonValue& json);
std::optional<UsageState> usageState(const QJsonValue& json);

// A state document's bytes, and the state of bytes (none when they do not
// decode as a whole). Encoding fails only on a text that is not valid UTF-16.
std::optional<QByteArray> encodeUsageState(const UsageState& state);
std::optional<UsageState> decodeUsageState(const QByteArray& bytes);

// The post body: the envelopes as one compact JSON array, keys sorted, in
// their order; none when a text cannot be written.
std::optional<QByteArray> envelopesJsonData(const std::vector<UsageEnvelope>& envelopes);

}  // namespace palomir::settings
