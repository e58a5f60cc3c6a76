/*
 * Turns usage records into compact JSON and back. Writing goes through the toJson overloads to
 * compact, which gives nothing when a text is not valid UTF-16. Reading a stored state starts at
 * decodeUsageState, which hands the parsed object down to one reader per nested record. Readers
 * look up only the keys they know, and a missing or ill-typed required value rejects the whole
 * input instead of yielding a partial record. UsageReport::of turns a day's totals into a report
 * and coarsens the photo count to a size class. Nothing is kept between calls.
 */
#include "palomir/settings/usage_records.hpp"

#include <QJsonArray>
#include <QJsonDocument>
#include <QVariant>
#include <cmath>

namespace palomir::settings {
namespace {

// --- writing

QJsonObject countsJson(const UsageCounts& counts) {
    QJsonObject object;
    for (const auto& [name, count] : counts) object.insert(name, QJsonValue(qint64(count)));
    return object;
}

QString base64(const QByteArray& bytes) { return QString::fromLatin1(bytes.toBase64()); }

// Every text a document holds is valid UTF-16, so it has a UTF-8 form.
bool writable(const QJsonValue& value) {
    // A lone surrogate makes a text invalid: it has no UTF-8 form, so writing it would silently
    // change the text. The check recurses through arrays and objects and covers object keys as
    // well as values. Numbers, booleans and null fall through to true.
    if (value.isString()) return value.toString().isValidUtf16();
    if (value.isArray()) {
        for (const QJsonValue element : value.toArray()) {
            if (!writable(element)) return false;
        }
    }
    if (value.isObject()) {
        const QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it) {
            if (!it.key().isValidUtf16() || !writable(it.value())) return false;
        }
    }
    return true;
}

// Compact JSON; a QJsonObject keeps its keys sorted, so every object is
// written in ascending key order.
std::optional<QByteArray> compact(const QJsonValue& value) {
    if (!writable(value)) return std::nullopt;
    // The value must be an array or an object, as it is for each caller here; for anything else
    // toObject() gives an empty object, and the result would be "{}".
    const QJsonDocument document =
        value.isArray() ? QJsonDocument(value.toArray()) : QJsonDocument(value.toObject());
    return document.toJson(QJsonDocument::Compact);
}

// --- reading

// An integral JSON number that fits 64 bits without loss.
std::optional<std::int64_t> integer(const QJsonValue& value) {
    if (!value.isDouble()) return std::nullopt;
    const QVariant variant = value.toVariant();
    // Qt hands back a LongLong when the number is held as a 64-bit integer, so large values such
    // as 9007199254740993 come through exactly instead of being rounded through a double.
    if (variant.typeId() == QMetaType::LongLong) return variant.toLongLong();
    // Written with a fraction or exponent, or beyond 64 bits: exact only up
    // to 2^53.
    const double number = value.toDouble();
    // For example 1e3 is taken as 1000, while 1.5 fails the trunc test and 1e300 fails the range
    // test. The range test also keeps the cast below defined.
    if (!std::isfinite(number) || std::trunc(number) != number ||
        std::fabs(number) > 9007199254740992.0) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(number);
}

std::optional<QString> text(const QJsonValue& value) {
    if (!value.isString()) return std::nullopt;
    return value.toString();
}

// Standard padded base64 and nothing else: the text must be exactly what
// encoding its bytes gives, which rules out other alphabets, white space,
// missing padding and stray bits.
std::optional<QByteArray> strictBase64Value(const QJsonValue& value) {
    if (!value.isString()) return std::nullopt;
    const QString written = value.toString();
    // This check comes before toLatin1(), which would replace characters outside Latin-1 and so
    // compare a text other than the one written.
    for (const QChar c : written) {
        if (c.unicode() > 0x7f) return std::nullopt;
    }
    const QByteArray ascii = written.toLatin1();
    const QByteArray bytes = QByteArray::fromBase64(ascii);
    // fromBase64() skips characters it does not know, so decoding alone proves nothing; encoding
    // again does. "QUI=" decodes to "AB" and encodes back to "QUI=", so it passes. "QUI" gives the
    // same bytes but lacks the padding, and "QUJ=" has stray bits that encode back as "QUI="; both
    // are refused.
    if (bytes.toBase64() != ascii) return std::nullopt;
    return bytes;
}

std::optional<UsageCounts> counts(const QJsonValue& value) {
    if (!value.isObject()) return std::nullopt;
    UsageCounts result;
    const QJsonObject object = value.toObject();
    for (auto it = object.begin(); it != object.end(); ++it) {
        const std::optional<std::int64_t> count = integer(it.value());
        // One count that is not an integer rejects the entire table. An empty object is fine and
        // gives an empty table.
        if (!count) return std::nullopt;
        result.emplace(it.key(), *count);
    }
    return result;
}

}  // namespace

// These spellings are stored in the saved state and read back by usageSharing, so changing one
// makes states already saved with it undecodable.
QString rawText(UsageSharing sharing) {
    switch (sharing) {
        case UsageSharing::shared:
            return QStringLiteral("shared");
        case UsageSharing::declined:
            return QStringLiteral("declined");
        case UsageSharing::undecided:
            break;
    }
    return QStringLiteral("undecided");
}

std::optional<UsageSharing> usageSharing(const QString& raw) {
    for (const UsageSharing sharing :
         {UsageSharing::undecided, UsageSharing::shared, UsageSharing::declined}) {
        // Comparing against rawText keeps writing and reading on one set of spellings. The match
        // is exact, including case, and a new enum value has to be added to the list above to be
        // readable.
        if (raw == rawText(sharing)) return sharing;
    }
    return std::nullopt;
}

QString currentDayText(const QDateTime& instant) {
    // The day is the user's local one, so the same instant can fall on different dates in
    // different time zones. Zero padding gives a fixed width, which UsageState::fresh relies on
    // when it cuts out the month. An invalid instant yields the all-zero date.
    const QDate date = instant.toLocalTime().date();
    if (!date.isValid()) return QStringLiteral("0000-00-00");
    return QString::asprintf("%04d-%02d-%02d", date.year(), date.month(), date.day());
}

QString librarySizeClass(std::optional<std::int64_t> photos) {
    // An unknown count and an empty library stay distinct: "?" against "0". The bounds are tested
    // in ascending order, so each test needs only an upper limit: 99 gives "1-99", 100 gives
    // "100-999" and 10000 falls through to "10000+". Negative counts are treated as 0.
    if (!photos) return QStringLiteral("?");
    if (*photos <= 0) return QStringLiteral("0");
    if (*photos < 100) return QStringLiteral("1-99");
    if (*photos < 1000) return QStringLiteral("100-999");
    if (*photos < 10000) return QStringLiteral("1000-9999");
    return QStringLiteral("10000+");
}

// Copies the day's totals, but only the size class of the library goes in, not the exact photo
// count. A day without an environment reports "?" for all four of its fields. The format field
// keeps the default that UsageReport gives it.
UsageReport UsageReport::of(const UsageDay& day, const QString& firstMonth) {
    const QString unknown = QStringLiteral("?");
    UsageReport report;
    report.day = day.date;
    report.app = day.environment ? day.environment->app : unknown;
    report.system = day.environment ? day.environment->system : unknown;
    report.chip = day.environment ? day.environment->chip : unknown;
    report.language = day.environment ? day.environment->language : unknown;
    report.firstMonth = firstMonth;
    report.minutes = day.minutes;
    report.library = librarySizeClass(day.photos);
    report.connections = day.connections;
    report.uses = day.uses;
    return report;
}

// Empty when one of the report's texts or use names is not valid UTF-16; UsageSeal then makes no
// envelope.
std::optional<QByteArray> UsageReport::jsonData() const { return compact(toJson(*this)); }

UsageState UsageState::fresh(const QDateTime& now) {
    UsageState state;
    // The first seven characters of the date are year and month: "2024-03-07" gives "2024-03".
    state.firstMonth = currentDayText(now).left(7);
    return state;
}

QJsonObject toJson(const UsageEnvironment& environment) {
    return QJsonObject{{QStringLiteral("app"), environment.app},
                       {QStringLiteral("system"), environment.system},
                       {QStringLiteral("chip"), environment.chip},
                       {QStringLiteral("language"), environment.language}};
}

QJsonObject toJson(const UsageDay& day) {
    QJsonObject object{{QStringLiteral("date"), day.date},
                       {QStringLiteral("minutes"), qint64(day.minutes)},
                       {QStringLiteral("connections"), qint64(day.connections)},
                       {QStringLiteral("uses"), countsJson(day.uses)}};
    // Unknown optional values are left out, not written as null. The reader depends on this: it
    // takes a missing key as unknown but refuses a key whose value is null.
    if (day.photos) object.insert(QStringLiteral("photos"), qint64(*day.photos));
    if (day.environment) object.insert(QStringLiteral("environment"), toJson(*day.environment));
    return object;
}

QJsonObject toJson(const UsageReport& report) {
    return QJsonObject{{QStringLiteral("format"), qint64(report.format)},
                       {QStringLiteral("day"), report.day},
                       {QStringLiteral("app"), report.app},
                       {QStringLiteral("system"), report.system},
                       {QStringLiteral("chip"), report.chip},
                       {QStringLiteral("language"), report.language},
                       {QStringLiteral("firstMonth"), report.firstMonth},
                       {QStringLiteral("minutes"), qint64(report.minutes)},
                       {QStringLiteral("library"), report.library},
                       {QStringLiteral("connections"), qint64(report.connections)},
                       {QStringLiteral("uses"), countsJson(report.uses)}};
}

QJsonObject toJson(const UsageEnvelope& envelope) {
    return QJsonObject{{QStringLiteral("format"), qint64(envelope.format)},
                       {QStringLiteral("key"), envelope.key},
                       {QStringLiteral("encapsulated"), base64(envelope.encapsulated)},
                       {QStringLiteral("sealed"), base64(envelope.sealed)}};
}

QJsonObject toJson(const UsageState& state) {
    QJsonArray pending;
    // Array order is the order of the queue, oldest first, and usageState restores it unchanged.
    // UsageStatistics counts on that when it drops the oldest envelopes.
    for (const UsageEnvelope& envelope : state.pending) pending.append(toJson(envelope));
    QJsonObject object{{QStringLiteral("sharing"), rawText(state.sharing)},
                       {QStringLiteral("firstMonth"), state.firstMonth},
                       {QStringLiteral("pending"), pending}};
    if (state.day) object.insert(QStringLiteral("day"), toJson(*state.day));
    return object;
}

std::optional<UsageEnvironment> usageEnvironment(const QJsonValue& json) {
    if (!json.isObject()) return std::nullopt;
    const QJsonObject object = json.toObject();
    const auto app = text(object.value(QStringLiteral("app")));
    const auto system = text(object.value(QStringLiteral("system")));
    const auto chip = text(object.value(QStringLiteral("chip")));
    const auto language = text(object.value(QStringLiteral("language")));
    // A missing key looks up as an undefined value, which text() refuses like any other
    // non-string, so this one test covers both absent and ill-typed fields.
    if (!app || !system || !chip || !language) return std::nullopt;
    return UsageEnvironment{*app, *system, *chip, *language};
}

std::optional<UsageDay> usageDay(const QJsonValue& json) {
    if (!json.isObject()) return std::nullopt;
    const QJsonObject object = json.toObject();
    const auto date = text(object.value(QStringLiteral("date")));
    const auto minutes = integer(object.value(QStringLiteral("minutes")));
    const auto connections = integer(object.value(QStringLiteral("connections")));
    const auto uses = counts(object.value(QStringLiteral("uses")));
    // These four are required. An empty uses object is accepted, since a day may have no uses yet.
    if (!date || !minutes || !connections || !uses) return std::nullopt;
    UsageDay day;
    day.date = *date;
    day.minutes = *minutes;
    day.connections = *connections;
    day.uses = *uses;
    // contains() separates an absent value, which stays unknown, from a present but malformed one,
    // which rejects the day. Testing only the result of integer() would treat the two alike.
    if (object.contains(QStringLiteral("photos"))) {
        day.photos = integer(object.value(QStringLiteral("photos")));
        if (!day.photos) return std::nullopt;
    }
    if (object.contains(QStringLiteral("environment"))) {
        day.environment = usageEnvironment(object.value(QStringLiteral("environment")));
        if (!day.environment) return std::nullopt;
    }
    return day;
}

std::optional<UsageEnvelope> usageEnvelope(const QJsonValue& json) {
    if (!json.isObject()) return std::nullopt;
    const QJsonObject object = json.toObject();
    // The format number is carried along as read, not compared with a known value, so an envelope
    // of another format survives a load and save.
    const auto format = integer(object.value(QStringLiteral("format")));
    const auto key = text(object.value(QStringLiteral("key")));
    const auto encapsulated = strictBase64Value(object.value(QStringLiteral("encapsulated")));
    const auto sealed = strictBase64Value(object.value(QStringLiteral("sealed")));
    if (!format || !key || !encapsulated || !sealed) return std::nullopt;
    return UsageEnvelope{*format, *key, *encapsulated, *sealed};
}

std::optional<UsageState> usageState(const QJsonValue& json) {
    if (!json.isObject()) return std::nullopt;
    const QJsonObject object = json.toObject();
    const auto sharingText = text(object.value(QStringLiteral("sharing")));
    // An unknown spelling is not mapped to undecided; it rejects the state.
    const std::optional<UsageSharing> sharing =
        sharingText ? usageSharing(*sharingText) : std::nullopt;
    const auto firstMonth = text(object.value(QStringLiteral("firstMonth")));
    const QJsonValue pending = object.value(QStringLiteral("pending"));
    if (!sharing || !firstMonth || !pending.isArray()) return std::nullopt;
    UsageState state;
    state.sharing = *sharing;
    state.firstMonth = *firstMonth;
    for (const QJsonValue element : pending.toArray()) {
        std::optional<UsageEnvelope> envelope = usageEnvelope(element);
        // A single unreadable envelope rejects the state as a whole, and with it the sharing
        // choice; UsageStatistics then starts from a fresh one.
        if (!envelope) return std::nullopt;
        state.pending.push_back(std::move(*envelope));
    }
    if (object.contains(QStringLiteral("day"))) {
        state.day = usageDay(object.value(QStringLiteral("day")));
        if (!state.day) return std::nullopt;
    }
    return state;
}

std::optional<QByteArray> encodeUsageState(const UsageState& state) {
    return compact(toJson(state));
}

std::optional<UsageState> decodeUsageState(const QByteArray& bytes) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    // Valid JSON is not enough: a top-level array is refused here too.
    if (error.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
    return usageState(document.object());
}

std::optional<QByteArray> envelopesJsonData(const std::vector<UsageEnvelope>& envelopes) {
    QJsonArray array;
    for (const UsageEnvelope& envelope : envelopes) array.append(toJson(envelope));
    // One unwritable text in one envelope leaves the whole batch without a body. An empty list
    // still gives a body, "[]".
    return compact(array);
}

}  // namespace palomir::settings
