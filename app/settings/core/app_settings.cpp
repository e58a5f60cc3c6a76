/*
 * Holds the user's choice of backdrop, ground and language, read from the preference store once at
 * construction and written back by the setters. A setter stores first, then updates its member and
 * signals only if the value differs. Themes are built on request from the current members.
 */
#include "palomir/settings/app_settings.hpp"

#include "palomir/client/preference_value.hpp"
#include "palomir/settings/settings_texts.hpp"

namespace palomir::settings {

namespace {

QString key(const char* name) { return QString::fromLatin1(name); }

client::AppLanguage storedLanguage(const client::PreferenceStore& preferences) {
    // An absent key, and a value that is no list of texts, give the empty
    // list, whose language is the system's.
    return client::languageOfPreferredLanguages(
        preferences.stringList(key(AppSettings::kLanguagesKey), {}));
}

}  // namespace

// The languages are named in their own script whatever the interface speaks; the system entry
// alone goes through the translated texts.
QString title(client::AppLanguage language) {
    switch (language) {
        case client::AppLanguage::system:
            return settingsText("settings.language.system").resolved();
        case client::AppLanguage::english:
            return QStringLiteral("English");
        case client::AppLanguage::chineseSimplified:
            return QStringLiteral("简体中文");
        case client::AppLanguage::japanese:
            return QStringLiteral("日本語");
    }
    return {};
}

// Absent or unrecognised raw values fall back to matching and night. launchLanguage_ copies
// language_, so language_ must be declared before it in the class; setLanguage() leaves the launch
// value alone.
AppSettings::AppSettings(client::PreferenceStore& preferences)
    : preferences_(preferences),
      backdrop_(style::backdropFromRaw(preferences.stringValue(key(kBackdropKey), {}))
                    .value_or(style::Backdrop::matching)),
      ground_(style::groundFromRaw(preferences.stringValue(key(kGroundKey), {}))
                  .value_or(style::Ground::night)),
      language_(storedLanguage(preferences)),
      launchLanguage_(language_) {}

void AppSettings::setBackdrop(style::Backdrop backdrop) {
    // Written before the comparison on purpose of the stored form: if the store holds an unknown
    // text, the member is already matching, and choosing matching still replaces that text,
    // without a signal.
    preferences_.set(client::PreferenceValue(style::rawValue(backdrop)), key(kBackdropKey));
    if (backdrop == backdrop_) return;
    backdrop_ = backdrop;
    emit appearanceChanged();
}

void AppSettings::setGround(style::Ground ground) {
    preferences_.set(client::PreferenceValue(style::rawValue(ground)), key(kGroundKey));
    if (ground == ground_) return;
    ground_ = ground;
    emit appearanceChanged();
}

void AppSettings::setLanguage(client::AppLanguage language) {
    if (language == client::AppLanguage::system) {
        // Following the system is stored as the absence of the key, which storedLanguage() reads
        // back as the system's language.
        preferences_.removeValue(key(kLanguagesKey));
    } else {
        preferences_.set(client::PreferenceValue(client::PreferenceList{
                             client::PreferenceValue(client::rawText(language))}),
                         key(kLanguagesKey));
    }
    if (language == language_) return;
    language_ = language;
    emit languageChanged();
}

style::Theme AppSettings::theme(bool increasedContrast) const {
    style::Theme theme(ground_, backdrop_, increasedContrast);
    // The mark ground is the same for every theme made here; contrast comes from the caller and is
    // not stored.
    theme.setMarkGround(style::MarkGround::card);
    return theme;
}

}  // namespace palomir::settings
