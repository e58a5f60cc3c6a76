#pragma once
// The notice shown once per version of a pre-release: due until the running
// version is stored under "betaNotice.read". GUI thread only.
#include <QObject>
#include <QString>

#include "palomir/client/preference_store.hpp"

namespace palomir::settings {

class BetaNotice : public QObject {
    Q_OBJECT

  public:
    BetaNotice(QString version, client::PreferenceStore& preferences);

    bool isDue() const { return isDue_; }
    void markRead();

  signals:
    void dueChanged();

  private:
    const QString version_;
    client::PreferenceStore& preferences_;
    bool isDue_;
};

}  // namespace palomir::settings
