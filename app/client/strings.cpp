/*
 * Finds interface texts by module and key in JSON tables built in as Qt resources, and fills
 * arguments into them. The chosen language is searched first, then English, and the key itself
 * stands in when both fail. setLaunchLanguage has to come before the first launch, which builds
 * the one shared instance that LocalizedText::resolved reads. Plural forms follow the language the
 * entry was found in.
 */
#include "palomir/client/strings.hpp"

#include <unicode/locid.h>
#include <unicode/plurrule.h>
#include <unicode/unistr.h>

#include <QFile>
#include <QJsonDocument>
#include <QJsonValue>
#include <atomic>
#include <memory>
#include <optional>

namespace palomir::client {

namespace {

const QString kEnglish = QStringLiteral("en");

// A missing or unparsable table gives an empty object, so that a lookup in it falls through to
// English or the key.
QJsonObject compiledInTable(const QString& language) {
    QFile file(QStringLiteral(":/palomir/strings/%1.json").arg(language));
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return QJsonDocument::fromJson(file.readAll()).object();
}

std::atomic<AppLanguage> chosenLanguage{AppLanguage::english};
std::atomic<bool> launchUsed{false};

// Only the first integer decides the plural: for ("Rome", 3, 8) it is 3.
std::optional<std::int64_t> firstInteger(const std::vector<FormatArgument>& arguments) {
    for (const FormatArgument& argument : arguments) {
        if (const auto* number = std::get_if<std::int64_t>(&argument)) {
            return *number;
        }
    }
    return std::nullopt;
}

QString textOf(const FormatArgument& argument) {
    if (const auto* number = std::get_if<std::int64_t>(&argument)) {
        return QString::number(*number);
    }
    return std::get<QString>(argument);
}

}  // namespace

// An entry found in a table: its value and the language of that table, whose
// rules choose a plural form.
struct Strings::Entry {
    QJsonValue value;
    QString language;
};

Strings::Strings(std::map<QString, QJsonObject> tables, QString language)
    : tables_(std::move(tables)), language_(std::move(language)) {}

Strings Strings::compiledIn(AppLanguage language) {
    std::map<QString, QJsonObject> tables;
    for (const AppLanguage each :
         {AppLanguage::english, AppLanguage::chineseSimplified, AppLanguage::japanese}) {
        tables.emplace(rawText(each), compiledInTable(rawText(each)));
    }
    // The system choice is not resolved here and shows English.
    const QString shown = language == AppLanguage::system ? kEnglish : rawText(language);
    return Strings(std::move(tables), shown);
}

bool Strings::setLaunchLanguage(AppLanguage language) {
    // Once launch has run, a change could no longer reach the shared texts, so it is refused with
    // false.
    if (launchUsed.load()) {
        return false;
    }
    chosenLanguage.store(language);
    return true;
}

const Strings& Strings::launch() {
    launchUsed.store(true);
    // Built on the first call and kept for the rest of the run; the language guarantees that
    // threads arriving together build it once.
    static const Strings strings = compiledIn(chosenLanguage.load());
    return strings;
}

Strings::Entry Strings::find(const LocalizedText& text) const {
    for (const QString& language : {language_, kEnglish}) {
        const auto table = tables_.find(language);
        if (table == tables_.end()) {
            continue;
        }
        // A missing module reads as an empty object and a missing key as undefined, so neither
        // needs a check of its own.
        const QJsonValue module = table->second.value(text.module);
        const QJsonValue value = module.toObject().value(text.key);
        if (value.isString() || value.isObject()) {
            return {value, language};
        }
    }
    return {QJsonValue(text.key), language_};
}

QString Strings::text(const LocalizedText& text) const {
    const Entry entry = find(text);
    if (entry.value.isObject()) {
        return entry.value.toObject().value(QLatin1String("other")).toString(text.key);
    }
    return entry.value.toString();
}

QString Strings::format(const LocalizedText& text,
                        const std::vector<FormatArgument>& arguments) const {
    const Entry entry = find(text);
    QString pattern;
    if (entry.value.isObject()) {
        const QJsonObject forms = entry.value.toObject();
        const auto count = firstInteger(arguments);
        const QString category =
            count ? pluralCategory(entry.language, *count) : QStringLiteral("other");
        // A table may leave out a form: the "other" form stands in for it, and the key after that.
        const QJsonValue form = forms.value(category);
        pattern = form.isString() ? form.toString()
                                  : forms.value(QLatin1String("other")).toString(text.key);
    } else {
        pattern = entry.value.toString();
    }
    return format(pattern, arguments);
}

// Fills %@, %d, %ld and %lld. The argument's own type decides how it is written, not the
// conversion: "%2$@: %1$lld" with (7, "Rome") gives "Rome: 7".
QString Strings::format(const QString& pattern, const std::vector<FormatArgument>& arguments) {
    QString result;
    result.reserve(pattern.size());
    std::size_t sequential = 0;
    qsizetype i = 0;
    while (i < pattern.size()) {
        if (pattern[i] != u'%') {
            result.append(pattern[i++]);
            continue;
        }
        if (i + 1 < pattern.size() && pattern[i + 1] == u'%') {
            result.append(u'%');
            i += 2;
            continue;
        }
        // Optional position ("1$"), then the conversion.
        qsizetype j = i + 1;
        std::optional<std::size_t> position;
        qsizetype digits = j;
        // ASCII only, as isDigit also accepts the digits of other scripts.
        while (digits < pattern.size() && pattern[digits].isDigit() &&
               pattern[digits].unicode() < 128) {
            ++digits;
        }
        if (digits > j && digits < pattern.size() && pattern[digits] == u'$') {
            const std::size_t number = pattern.mid(j, digits - j).toULongLong();
            // Positions start at 1. "%0$@" gets none, finds no conversion at the 0, and comes out
            // as written.
            if (number > 0) {
                position = number - 1;
                j = digits + 1;
            }
        }
        qsizetype length = 0;
        for (const QLatin1String conversion :
             {QLatin1String("@"), QLatin1String("lld"), QLatin1String("ld"), QLatin1String("d")}) {
            if (QStringView(pattern).mid(j).startsWith(conversion)) {
                length = conversion.size();
                break;
            }
        }
        // A percent sign that opens no conversion is plain text, as in "50% off".
        if (length == 0) {
            result.append(u'%');
            ++i;
            continue;
        }
        // A positioned argument leaves the running index alone: "%2$@ %@" takes the second
        // argument, then the first.
        const std::size_t index = position ? *position : sequential++;
        if (index < arguments.size()) {
            result.append(textOf(arguments[index]));
        } else {
            // Too few arguments leave the placeholder in view as the pattern has it.
            result.append(QStringView(pattern).mid(i, j + length - i));
        }
        i = j + length;
    }
    return result;
}

// Gives the CLDR keyword that names a form in the tables: in English 1 is "one" and 5 is "other",
// in Japanese both are "other". A failure in ICU falls back to "other" too.
QString Strings::pluralCategory(const QString& language, std::int64_t count) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale locale = icu::Locale::forLanguageTag(language.toStdString(), status);
    if (U_FAILURE(status)) {
        return QStringLiteral("other");
    }
    std::unique_ptr<icu::PluralRules> rules(icu::PluralRules::forLocale(locale, status));
    if (U_FAILURE(status) || !rules) {
        return QStringLiteral("other");
    }
    const icu::UnicodeString category = rules->select(static_cast<double>(count));
    return QString(reinterpret_cast<const QChar*>(category.getBuffer()), category.length());
}

QString LocalizedText::resolved() const { return Strings::launch().text(*this); }

}  // namespace palomir::client
