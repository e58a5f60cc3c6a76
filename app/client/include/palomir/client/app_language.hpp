#pragma once

// The interface languages and how a list of preferred-language identifiers
// maps to one of them. Pure functions; any thread.

#include <QString>
#include <QStringList>
#include <optional>

namespace palomir::client {

class PreferenceStore;

// The language choice, in the order it is offered. `system` follows the
// system's languages; the others have a string table of their own.
enum class AppLanguage { system, english, chineseSimplified, japanese };

// "system", "en", "zh-Hans", "ja": also the names of the string tables.
QString rawText(AppLanguage language);
// The language of a raw text, compared exactly; none for any other text.
std::optional<AppLanguage> appLanguage(const QString& rawText);

// The parts of a language identifier that choose a language: "zh-Hant-TW" and
// "zh_Hant_TW" give zh, Hant and TW. Letters are brought to their usual case
// (language lower, script title, region upper); a part that is absent, or
// not of its form, is empty, and text after "." or "@" (a POSIX charset or
// modifier) is ignored.
struct LanguageIdentifier {
    QString language;
    QString script;
    QString region;
};
LanguageIdentifier parseLanguageIdentifier(const QString& identifier);

// The language of a list of preferred-language identifiers: only the first
// counts. English and Japanese by their language; Chinese is simplified unless
// its script is Hant or, without a script, its region is TW, HK or MO, which
// give `system`, as do every other language and an empty list.
AppLanguage languageOfPreferredLanguages(const QStringList& identifiers);

// The language of this run's texts, never `system`: the stored list under
// "AppleLanguages" when its first entry gives a language with a table;
// otherwise the first of the system's languages that gives one; otherwise
// English.
AppLanguage chooseLaunchLanguage(const QStringList& storedLanguages,
                                 const QStringList& systemLanguages);
// The same with the list read from the store and the system's languages from
// QLocale::system().uiLanguages().
AppLanguage chooseLaunchLanguage(const PreferenceStore& store);

}  // namespace palomir::client
