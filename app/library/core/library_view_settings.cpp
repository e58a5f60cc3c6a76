/*
 * Keeps three display settings in memory and in the preference store. They are read once at
 * construction; after that each setter updates its field, signals a real change and writes the
 * value through.
 */
#include "palomir/library/library_view_settings.hpp"

#include <algorithm>

#include "palomir/client/preference_store.hpp"

namespace palomir::library {

namespace {

const QString kRowHeight = QStringLiteral("library.rowHeight");
const QString kCaptureData = QStringLiteral("library.captureData");
const QString kHistograms = QStringLiteral("library.histograms");

}  // namespace

// A stored row height outside the allowed range is moved to the nearest bound; a missing one gives
// the default.
LibraryViewSettings::LibraryViewSettings(client::PreferenceStore& preferences)
    : preferences_(preferences) {
    // Straight into the fields: nobody listens yet, nothing is written back.
    rowHeight_ = std::clamp(preferences_.doubleValue(kRowHeight, kDefaultRowHeight),
                            kMinimumRowHeight, kMaximumRowHeight);
    showsCaptureData_ = preferences_.boolValue(kCaptureData, false);
    showsHistograms_ = preferences_.boolValue(kHistograms, true);
}

// The signal needs a changed value, the write does not: setting the current height still stores
// it, even if it was only a default before.
void LibraryViewSettings::setRowHeight(double height) {
    if (rowHeight_ != height) {
        rowHeight_ = height;
        emit changed();
    }
    write(kRowHeight);
}

void LibraryViewSettings::setShowsCaptureData(bool shows) {
    if (showsCaptureData_ != shows) {
        showsCaptureData_ = shows;
        emit changed();
    }
    write(kCaptureData);
}

void LibraryViewSettings::setShowsHistograms(bool shows) {
    if (showsHistograms_ != shows) {
        showsHistograms_ = shows;
        emit changed();
    }
    write(kHistograms);
}

// The value is taken from the field, so a setter must assign it before calling this. A key other
// than the three writes nothing.
void LibraryViewSettings::write(const QString& key) {
    if (key == kRowHeight) preferences_.set(client::PreferenceValue(rowHeight_), key);
    if (key == kCaptureData) preferences_.set(client::PreferenceValue(showsCaptureData_), key);
    if (key == kHistograms) preferences_.set(client::PreferenceValue(showsHistograms_), key);
}

void LibraryViewSettings::reset() {
    setRowHeight(kDefaultRowHeight);
    setShowsCaptureData(false);
    setShowsHistograms(true);
    // Removal must come after the setters, since they write the defaults under these same keys.
    preferences_.removeValue(kRowHeight);
    preferences_.removeValue(kCaptureData);
    preferences_.removeValue(kHistograms);
}

}  // namespace palomir::library
