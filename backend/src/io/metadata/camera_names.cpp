/*
 * Turns the maker and model texts that cameras write into one display name. A maker is looked up
 * in a fixed table regardless of ASCII case, and its spellings are then stripped from the start of
 * the model so that the name does not appear twice. A text that holds maker and model together is
 * first split at the longest known spelling and then takes the same path.
 */
#include "palomir/io/camera_names.hpp"

#include <array>
#include <initializer_list>
#include <optional>

namespace palomir::io {
namespace {

struct Maker {
    std::string_view name;
    // Every spelling cameras write for it, the longest first, the name too.
    std::initializer_list<std::string_view> spellings;
};

// The makers whose cameras write their name in more than one way, in the
// spellings RAW readers normalise them to.
const std::array<Maker, 18> k_makers{{
    {"Nikon", {"NIKON CORPORATION", "NIKON"}},
    {"Canon", {"Canon Inc.", "Canon"}},
    {"Sony", {"SONY"}},
    {"Fujifilm", {"FUJI PHOTO FILM CO., LTD.", "FUJIFILM"}},
    {"Olympus",
     {"OLYMPUS OPTICAL CO.,LTD", "OLYMPUS IMAGING CORP.", "OLYMPUS CORPORATION", "OLYMPUS"}},
    {"Panasonic", {"Panasonic"}},
    {"Pentax", {"ASAHI OPTICAL CO.,LTD", "PENTAX Corporation", "PENTAX"}},
    {"Ricoh", {"RICOH IMAGING COMPANY, LTD.", "RICOH"}},
    {"Leica", {"LEICA CAMERA AG", "LEICA"}},
    {"Samsung", {"SAMSUNG TECHWIN", "SAMSUNG"}},
    {"Kodak", {"EASTMAN KODAK COMPANY", "KODAK"}},
    {"Minolta", {"Konica Minolta Camera, Inc.", "KONICA MINOLTA", "MINOLTA CO.,LTD", "MINOLTA"}},
    {"Sigma", {"SIGMA"}},
    {"Hasselblad", {"Hasselblad"}},
    {"Huawei", {"HUAWEI"}},
    {"Casio", {"CASIO COMPUTER CO.,LTD.", "CASIO"}},
    {"Phase One", {"Phase One A/S", "Phase One"}},
    {"Xiaomi", {"Xiaomi"}},
}};

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool same_letters(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// The result is a view into the caller's text, so it lives only as long as that text does. Only
// spaces are cut, not tabs or NULs.
std::string_view trimmed(std::string_view text) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    return text;
}

// Whether `text` begins with `word` as a whole word (followed by its end or a
// space).
bool begins_with_word(std::string_view text, std::string_view word) {
    return !word.empty() && text.size() >= word.size() &&
           same_letters(text.substr(0, word.size()), word) &&
           (text.size() == word.size() || text[word.size()] == ' ');
}

// Compares the whole text, not a prefix, so a maker followed by a model finds nothing here. The
// result points into the static table and needs no freeing; null means the maker is unknown.
const Maker* maker_spelled(std::string_view maker) {
    for (const Maker& each : k_makers) {
        if (same_letters(maker, each.name)) return &each;
        for (const std::string_view spelling : each.spellings) {
            if (same_letters(maker, spelling)) return &each;
        }
    }
    return nullptr;
}

// `model` without `word` at its start.
std::string_view without_word(std::string_view model, std::string_view word) {
    return begins_with_word(model, word) ? trimmed(model.substr(word.size())) : model;
}

}  // namespace

std::string normal_maker(std::string_view maker) {
    maker = trimmed(maker);
    const Maker* known = maker_spelled(maker);
    return std::string(known != nullptr ? known->name : maker);
}

std::string clean_camera_name(std::string_view maker, std::string_view model) {
    maker = trimmed(maker);
    model = trimmed(model);
    const Maker* known = maker_spelled(maker);
    const std::string_view name = known != nullptr ? known->name : maker;
    // The maker as written goes first, then its normal name, then each known spelling, since the
    // two fields may differ: when the maker holds the long company form and the model begins with
    // the short one, the first step finds nothing and a later one strips it.
    model = without_word(model, maker);
    model = without_word(model, name);
    if (known != nullptr) {
        for (const std::string_view spelling : known->spellings) {
            model = without_word(model, spelling);
        }
    }
    // A model that only repeated the maker is empty by now, which leaves the maker alone as the
    // name.
    if (model.empty()) return std::string(name);
    if (name.empty()) return std::string(model);
    return std::string(name) + " " + std::string(model);
}

std::string camera_name(const CameraNames& names) {
    const std::string& maker = names.normalized_make.empty() ? names.make : names.normalized_make;
    const std::string& model =
        names.normalized_model.empty() ? names.model : names.normalized_model;
    return clean_camera_name(maker, model);
}

std::string cleaned_camera_text(std::string_view text) {
    const std::string_view whole = trimmed(text);
    std::string_view found;
    for (const Maker& each : k_makers) {
        for (const std::string_view spelling : each.spellings) {
            // The longest match over the whole table wins, so a long company form is cut off whole
            // and its tail does not end up in the model.
            if (spelling.size() > found.size() && begins_with_word(whole, spelling)) {
                found = spelling;
            }
        }
        if (each.name.size() > found.size() && begins_with_word(whole, each.name)) {
            found = each.name;
        }
    }
    // Text with no known maker comes back untouched, outer spaces included.
    if (found.empty()) return std::string(text);
    return clean_camera_name(whole.substr(0, found.size()), whole.substr(found.size()));
}

}  // namespace palomir::io
