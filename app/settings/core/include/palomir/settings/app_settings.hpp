#pragma once
// The application's own settings, kept in the preferences: the ground of the
// interface ("ground"), what lies behind photographs ("backdrop") and the
// interface language ("AppleLanguages", a list of one identifier, or no key
// to follow the system). All three are read once, when the object is made.
// Every assignment is written at once, also of the value already held; only
// a change is told. The language takes effect at the next start, so the one
// read at construction stays as the launch language. GUI thread only.
#include <QObject>
#include <QString>
#include <array>

#include "palomir/client/app_language.hpp"
#include "palomir/client/preference_store.hpp"
#include "palomir/style/theme.hpp"

namespace palomir::settings {

// The language choice in the order it is offered.
inline constexpr std::array<client::AppLanguage, 4> kAllLanguages{
    client::AppLanguage::system, client::AppLanguage::english,
    client::AppLanguage::chineseSimplified, client::AppLanguage::japanese};

// A language's label: "settings.language.system" in this run's language for
// the system's, otherwise the language's own name in its own script,
// whatever the interface language is.
QString title(client::AppLanguage language);

class AppSettings : public QObject {
    Q_OBJECT

  public:
    static constexpr const char* kGroundKey = "ground";
    static constexpr const char* kBackdropKey = "backdrop";
    static constexpr const char* kLanguagesKey = "AppleLanguages";

    // Reads the stored values. "day" alone gives the day ground, "grey" and
    // "opposite" alone their backdrops (exact texts); anything else, and a
    // value that is no text, gives night and matching. The language comes
    // from the first entry of the stored list only, never from the system's
    // languages; no list gives `system`.
    explicit AppSettings(client::PreferenceStore& preferences);

    // The store the settings live in (synced before a relaunch).
    client::PreferenceStore& preferences() const { return preferences_; }

    style::Backdrop backdrop() const { return backdrop_; }
    void setBackdrop(style::Backdrop backdrop);
    style::Ground ground() const { return ground_; }
    void setGround(style::Ground ground);
    client::AppLanguage language() const { return language_; }
    // Writes a list of the one identifier, or removes the key for `system`.
    void setLanguage(client::AppLanguage language);
    // The language read at construction; never changes.
    client::AppLanguage launchLanguage() const { return launchLanguage_; }
    // The chosen language is not the one this run shows.
    bool isRelaunchPending() const { return language_ != launchLanguage_; }

    // The theme of the ground and backdrop with the given contrast setting,
    // its marks over cards.
    style::Theme theme(bool increasedContrast) const;

  signals:
    // ground or backdrop.
    void appearanceChanged();
    void languageChanged();

  private:
    client::PreferenceStore& preferences_;
    style::Backdrop backdrop_;
    style::Ground ground_;
    client::AppLanguage language_;
    const client::AppLanguage launchLanguage_;
};

}  // namespace palomir::settings
