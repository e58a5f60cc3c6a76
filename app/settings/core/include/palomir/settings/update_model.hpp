#pragma once
// The model of software updates as far as the application's root needs it:
// the running version and whether the update card is presented. The update
// glue fills in the rest. GUI thread only.
#include <QObject>
#include <QString>

namespace palomir::settings {

class UpdateModel : public QObject {
    Q_OBJECT

  public:
    explicit UpdateModel(QString version);

    const QString& version() const { return version_; }
    bool presentsCard() const { return presentsCard_; }
    void setPresentsCard(bool presents);

    // A check the user asked for: with `presenting`, the card is presented
    // first. Without a driver nothing else happens.
    void checkForUpdates(bool presenting);

  signals:
    void cardChanged();

  private:
    const QString version_;
    bool presentsCard_ = false;
};

}  // namespace palomir::settings
