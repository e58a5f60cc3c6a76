#include "palomir/settings/app_settings.hpp"

#include "palomir/client/preference_value.hpp"

namespace palomir::settings {

namespace {

const QString backdropKey = QStringLiteral("backdrop");
const QString groundKey = QStringLiteral("ground");

}  // namespace

AppSettings::AppSettings(client::PreferenceStore& preferences)
    : preferences_(preferences),
      backdrop_(style::backdropFromRaw(preferences.stringValue(backdropKey, {})).value_or(style::Backdrop::matching)),
      ground_(style::groundFromRaw(preferences.stringValue(groundKey, {})).value_or(style::Ground::night)) {}

void AppSettings::setBackdrop(style::Backdrop backdrop) {
    if (backdrop == backdrop_) return;
    backdrop_ = backdrop;
    preferences_.set(client::PreferenceValue(style::rawValue(backdrop)), backdropKey);
    emit appearanceChanged();
}

void AppSettings::setGround(style::Ground ground) {
    if (ground == ground_) return;
    ground_ = ground;
    preferences_.set(client::PreferenceValue(style::rawValue(ground)), groundKey);
    emit appearanceChanged();
}

style::Theme AppSettings::theme(bool increasedContrast) const {
    return style::Theme(ground_, backdrop_, increasedContrast);
}

}  // namespace palomir::settings
