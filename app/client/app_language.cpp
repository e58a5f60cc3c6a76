/*
 * Decides which interface language the application starts in. Language identifiers are split into
 * language, script and region, and these are mapped to one of the supported languages, with
 * AppLanguage::system standing for "no supported match". The launch choice tries the stored
 * preference first, then the system's languages in order, then English. The same enumeration also
 * converts to and from its raw text.
 */
#include "palomir/client/app_language.hpp"

#include <QLocale>
#include <algorithm>

#include "palomir/client/preference_store.hpp"

namespace palomir::client {

namespace {

// Empty text fails, which lets the parser test a part past the end of the list without a separate
// bounds check.
bool allLetters(QStringView text) {
    for (const QChar c : text) {
        if (!((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'))) {
            return false;
        }
    }
    return !text.isEmpty();
}

bool allDigits(QStringView text) {
    for (const QChar c : text) {
        if (c < u'0' || c > u'9') {
            return false;
        }
    }
    return !text.isEmpty();
}

// ASCII case only: identifiers are ASCII, and a locale-aware change of case
// would turn "I" into a dotless i in Turkish.
QString asciiLower(QStringView text) {
    QString result = text.toString();
    for (QChar& c : result) {
        if (c >= u'A' && c <= u'Z') {
            c = QChar(c.unicode() + (u'a' - u'A'));
        }
    }
    return result;
}

QString asciiUpper(QStringView text) {
    QString result = text.toString();
    for (QChar& c : result) {
        if (c >= u'a' && c <= u'z') {
            c = QChar(c.unicode() - (u'a' - u'A'));
        }
    }
    return result;
}

}  // namespace

QString rawText(AppLanguage language) {
    switch (language) {
        case AppLanguage::system:
            return QStringLiteral("system");
        case AppLanguage::english:
            return QStringLiteral("en");
        case AppLanguage::chineseSimplified:
            return QStringLiteral("zh-Hans");
        case AppLanguage::japanese:
            return QStringLiteral("ja");
    }
    // Reached just for a value outside the enumerators, since the switch returns for each of them.
    return QStringLiteral("system");
}

// Searches through rawText, so both directions share one spelling table. The match is exact: "EN"
// gives nothing. A new language must be added to this list as well as to the switch.
std::optional<AppLanguage> appLanguage(const QString& text) {
    for (const AppLanguage language : {AppLanguage::system, AppLanguage::english,
                                       AppLanguage::chineseSimplified, AppLanguage::japanese}) {
        if (rawText(language) == text) {
            return language;
        }
    }
    return std::nullopt;
}

// Accepts hyphens and underscores alike and drops an encoding or modifier. "zh_TW.UTF-8" is cut to
// "zh_TW" and gives language "zh", no script and region "TW". Parts that are absent or not
// recognised stay empty.
LanguageIdentifier parseLanguageIdentifier(const QString& identifier) {
    QStringView text(identifier);
    // The earlier of the two marks ends the identifier, or -1 when neither occurs.
    const qsizetype end = [&] {
        const qsizetype dot = text.indexOf(u'.');
        const qsizetype at = text.indexOf(u'@');
        if (dot < 0) return at;
        if (at < 0) return dot;
        return std::min(dot, at);
    }();
    if (end >= 0) {
        text = text.left(end);
    }
    QList<QStringView> parts;
    qsizetype start = 0;
    // Runs one step past the last character so that the final part is closed too. Empty text
    // yields one empty part.
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == u'-' || text[i] == u'_') {
            parts.append(text.mid(start, i - start));
            start = i + 1;
        }
    }

    LanguageIdentifier result;
    qsizetype next = 0;
    const auto at = [&](qsizetype index) {
        return index < parts.size() ? parts[index] : QStringView();
    };
    const QStringView language = at(next);
    // Two to eight letters, but not four, which is the length of a script. "C" is refused, and the
    // result then has all its fields empty.
    if (!allLetters(language) || language.size() == 4 || language.size() < 2 ||
        language.size() > 8) {
        return result;
    }
    result.language = asciiLower(language);
    ++next;
    // Extended language subtags ("zh-cmn-Hans") say nothing about the choice.
    for (int extensions = 0; extensions < 3 && at(next).size() == 3 && allLetters(at(next));
         ++extensions) {
        ++next;
    }
    if (at(next).size() == 4 && allLetters(at(next))) {
        const QString script = asciiLower(at(next));
        // Normalised to title case, so "HANS" and "hans" both become "Hans" and can be compared
        // directly later.
        result.script = asciiUpper(QStringView(script).left(1)) + script.mid(1);
        ++next;
    }
    const QStringView region = at(next);
    if ((region.size() == 2 && allLetters(region)) || (region.size() == 3 && allDigits(region))) {
        result.region = asciiUpper(region);
    }
    return result;
}

// Judges the first identifier alone; later ones have no influence on the result.
AppLanguage languageOfPreferredLanguages(const QStringList& identifiers) {
    if (identifiers.isEmpty()) {
        return AppLanguage::system;
    }
    const LanguageIdentifier first = parseLanguageIdentifier(identifiers.first());
    if (first.language == QLatin1String("en")) {
        return AppLanguage::english;
    }
    if (first.language == QLatin1String("ja")) {
        return AppLanguage::japanese;
    }
    if (first.language == QLatin1String("zh")) {
        // An explicit script outweighs the region: "zh-Hans-TW" gives simplified Chinese, while
        // plain "zh-TW" falls to the region test below and gives system.
        if (!first.script.isEmpty()) {
            return first.script == QLatin1String("Hant") ? AppLanguage::system
                                                         : AppLanguage::chineseSimplified;
        }
        if (first.region == QLatin1String("TW") || first.region == QLatin1String("HK") ||
            first.region == QLatin1String("MO")) {
            return AppLanguage::system;
        }
        return AppLanguage::chineseSimplified;
    }
    return AppLanguage::system;
}

// Never returns AppLanguage::system. With nothing stored and system languages "fr-FR" and "ja-JP",
// the first has no match and the second gives Japanese.
AppLanguage chooseLaunchLanguage(const QStringList& storedLanguages,
                                 const QStringList& systemLanguages) {
    const AppLanguage stored = languageOfPreferredLanguages(storedLanguages);
    if (stored != AppLanguage::system) {
        return stored;
    }
    for (const QString& identifier : systemLanguages) {
        // Passed one at a time, because languageOfPreferredLanguages looks no further than the
        // first of a list.
        const AppLanguage language = languageOfPreferredLanguages({identifier});
        if (language != AppLanguage::system) {
            return language;
        }
    }
    return AppLanguage::english;
}

AppLanguage chooseLaunchLanguage(const PreferenceStore& store) {
    return chooseLaunchLanguage(store.stringList(QStringLiteral("AppleLanguages"), {}),
                                QLocale::system().uiLanguages());
}

}  // namespace palomir::client
