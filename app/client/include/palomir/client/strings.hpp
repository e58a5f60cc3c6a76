#pragma once

// The string tables: one per language, each an object of module tables whose
// values are texts or, for keys with plural variants, objects of CLDR plural
// categories ({"one": …, "other": …}). A text is looked up in the language's
// module table, then in the English one, and is otherwise its key. Tables
// are read-only once made, so any thread may read them.

#include <QJsonObject>
#include <QString>
#include <cstdint>
#include <map>
#include <variant>
#include <vector>

#include "palomir/client/app_language.hpp"
#include "palomir/client/localized_text.hpp"

namespace palomir::client {

// One value for a format specifier: integers for %lld, %ld and %d, texts for %@.
using FormatArgument = std::variant<std::int64_t, QString>;

class Strings {
  public:
    // `tables` holds, for each language ("en", "zh-Hans", "ja"), that
    // language's object of module tables; `language` is the one to show.
    Strings(std::map<QString, QJsonObject> tables, QString language);

    // The tables compiled into the program, showing `language` (not `system`).
    static Strings compiledIn(AppLanguage language);

    // Sets the language of this run's texts. It is chosen once at start,
    // before the first text is drawn: once launch() has been used, the call
    // changes nothing and returns false.
    static bool setLaunchLanguage(AppLanguage language);
    // The compiled-in tables in this run's language (English when none was set).
    static const Strings& launch();

    const QString& language() const { return language_; }

    // The text of a key; for a key with plural variants its "other" form.
    QString text(const LocalizedText& text) const;

    // The text of a key with its specifiers filled. For a key with plural
    // variants the first integer argument chooses the category, by the rules of
    // the language whose table holds the key; a category the entry lacks gives
    // its "other" form.
    QString format(const LocalizedText& text, const std::vector<FormatArgument>& arguments) const;

    // Fills %@, %lld, %ld, %d and their positional forms (%1$@, %2$lld) in
    // order from the arguments, and writes %% as %. Integers are plain digits.
    // A specifier without an argument, or any other use of %, stays as written.
    static QString format(const QString& pattern, const std::vector<FormatArgument>& arguments);

    // The CLDR plural category ("zero", "one", "two", "few", "many", "other")
    // of a count in a language.
    static QString pluralCategory(const QString& language, std::int64_t count);

  private:
    struct Entry;
    Entry find(const LocalizedText& text) const;

    std::map<QString, QJsonObject> tables_;
    QString language_;
};

}  // namespace palomir::client
