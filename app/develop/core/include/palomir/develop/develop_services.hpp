#pragma once

// The application's services that the develop screen uses and does not own:
// the settings clipboard, the AI models and the lens profiles, each none
// until the application hands it over. The develop model owns exactly one
// for its whole life. GUI thread only.
//
// servicesChanged tells of every change of one of them.

#include <QObject>

namespace palomir::client {
class SettingsClipboard;
class ModelsModel;
class LensProfilesModel;
}  // namespace palomir::client

namespace palomir::develop {

class DevelopServices : public QObject {
    Q_OBJECT

  public:
    DevelopServices() = default;
    ~DevelopServices() override;
    DevelopServices(const DevelopServices&) = delete;
    DevelopServices& operator=(const DevelopServices&) = delete;

    client::SettingsClipboard* clipboard() const { return clipboard_; }
    void setClipboard(client::SettingsClipboard* clipboard);
    client::ModelsModel* aiModels() const { return aiModels_; }
    void setAIModels(client::ModelsModel* models);
    client::LensProfilesModel* lensProfiles() const { return lensProfiles_; }
    void setLensProfiles(client::LensProfilesModel* profiles);

  signals:
    void servicesChanged();

  private:
    client::SettingsClipboard* clipboard_ = nullptr;
    client::ModelsModel* aiModels_ = nullptr;
    client::LensProfilesModel* lensProfiles_ = nullptr;
};

}  // namespace palomir::develop
