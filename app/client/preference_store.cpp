/*
 * Adds typed reads on top of value(), giving the caller's fallback where no fitting value is
 * stored. A missing key and a value of another kind are treated alike. Numbers widen in one
 * direction: a stored integer can be read as a double, but a double is not read as an integer.
 * Lists are all or nothing, so one unfitting element gives the whole fallback.
 */
#include "palomir/client/preference_store.hpp"

namespace palomir::client {

bool PreferenceStore::boolValue(const QString& key, bool fallback) const {
    const auto stored = value(key);
    // The pointer leads into stored, which must stay in scope until the flag is copied.
    const bool* flag = stored ? stored->get<bool>() : nullptr;
    return flag ? *flag : fallback;
}

std::int64_t PreferenceStore::integerValue(const QString& key, std::int64_t fallback) const {
    const auto stored = value(key);
    const std::int64_t* number = stored ? stored->get<std::int64_t>() : nullptr;
    return number ? *number : fallback;
}

double PreferenceStore::doubleValue(const QString& key, double fallback) const {
    const auto stored = value(key);
    if (!stored) {
        return fallback;
    }
    if (const double* number = stored->get<double>()) {
        return *number;
    }
    // A stored 3 is read as 3.0; beyond 2^53 an integer may be rounded.
    if (const std::int64_t* number = stored->get<std::int64_t>()) {
        return static_cast<double>(*number);
    }
    return fallback;
}

QString PreferenceStore::stringValue(const QString& key, const QString& fallback) const {
    const auto stored = value(key);
    const QString* text = stored ? stored->get<QString>() : nullptr;
    return text ? *text : fallback;
}

QStringList PreferenceStore::stringList(const QString& key, const QStringList& fallback) const {
    const auto stored = value(key);
    // A stored empty list is a value of its own and gives an empty result, not the fallback.
    const PreferenceList* list = stored ? stored->get<PreferenceList>() : nullptr;
    if (!list) {
        return fallback;
    }
    QStringList texts;
    texts.reserve(static_cast<qsizetype>(list->size()));
    for (const PreferenceValue& element : *list) {
        const QString* text = element.get<QString>();
        if (!text) {
            return fallback;
        }
        texts.append(*text);
    }
    return texts;
}

std::vector<std::int64_t> PreferenceStore::integerList(
    const QString& key, const std::vector<std::int64_t>& fallback) const {
    const auto stored = value(key);
    const PreferenceList* list = stored ? stored->get<PreferenceList>() : nullptr;
    if (!list) {
        return fallback;
    }
    std::vector<std::int64_t> numbers;
    numbers.reserve(list->size());
    for (const PreferenceValue& element : *list) {
        // No rounding: 1 and 2.5 together give the fallback, not 1 and 2.
        const std::int64_t* number = element.get<std::int64_t>();
        if (!number) {
            return fallback;
        }
        numbers.push_back(*number);
    }
    return numbers;
}

std::vector<double> PreferenceStore::doubleList(const QString& key,
                                                const std::vector<double>& fallback) const {
    const auto stored = value(key);
    const PreferenceList* list = stored ? stored->get<PreferenceList>() : nullptr;
    if (!list) {
        return fallback;
    }
    std::vector<double> numbers;
    numbers.reserve(list->size());
    for (const PreferenceValue& element : *list) {
        // Both kinds may be mixed: 1 and 2.5 give 1.0 and 2.5.
        if (const double* number = element.get<double>()) {
            numbers.push_back(*number);
        } else if (const std::int64_t* integer = element.get<std::int64_t>()) {
            numbers.push_back(static_cast<double>(*integer));
        } else {
            return fallback;
        }
    }
    return numbers;
}

}  // namespace palomir::client
