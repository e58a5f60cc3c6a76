#pragma once
// The application's own settings, kept in the preferences: what lies behind
// photographs ("backdrop") and the ground of the interface ("ground"). GUI
// thread only; setters compare first and tell of a change.
#include <QObject>

#include "palomir/client/preference_store.hpp"
#include "palomir/style/theme.hpp"

namespace palomir::settings {

class AppSettings : public QObject {
    Q_OBJECT

  public:
    // Reads the stored values; a missing or unknown text gives the default
    // (matching backdrop, night ground).
    explicit AppSettings(client::PreferenceStore& preferences);

    style::Backdrop backdrop() const { return backdrop_; }
    void setBackdrop(style::Backdrop backdrop);
    style::Ground ground() const { return ground_; }
    void setGround(style::Ground ground);

    // The theme of the ground and backdrop with the given contrast setting.
    style::Theme theme(bool increasedContrast) const;

  signals:
    void appearanceChanged();

  private:
    client::PreferenceStore& preferences_;
    style::Backdrop backdrop_;
    style::Ground ground_;
};

}  // namespace palomir::settings
