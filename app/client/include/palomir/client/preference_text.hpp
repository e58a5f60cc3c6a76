#pragma once

// The text form of a preference value in an INI file. INI settings give back
// numbers, booleans and lists as strings, so every value is written as compact
// JSON whose scalars carry their type: {"b":true}, {"i":150}, {"d":150},
// {"s":"name"}, {"x":"<base64>"}, {"t":"<ISO 8601>"}, {"l":[…]} and
// {"m":{…}}, with list elements and map members in the same form. JSON has no
// infinities or not-a-number, so those doubles are the texts "Infinity",
// "-Infinity" and "NaN" under "d". Instants are written in UTC to the
// millisecond. Pure functions; any thread.

#include <QString>

#include "palomir/client/preference_value.hpp"

namespace palomir::client {

QString preferenceText(const PreferenceValue& value);

// The value of a stored text. A text that is not exactly such a form, for
// example an entry written by hand, is that text as a string.
PreferenceValue preferenceFromText(const QString& text);

}  // namespace palomir::client
