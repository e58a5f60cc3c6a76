#pragma once
// The settings window's content: a row of tab buttons over a stack of up to
// seven tabs (display, library, models, agents, storage, privacy, updates).
// Display, privacy and updates are always there; the others while their
// model exists, each in its place, and the owner hands the models again
// whenever one comes or goes. 600 points wide, as tall as the selected tab.
// Each time it comes on screen with a marked release it opens on the
// Updates tab; the storage tab's models link switches to the Models tab.
// The theme comes from the window it stands in. GUI thread.
#include <QAbstractButton>
#include <QPointer>
#include <QStackedWidget>
#include <QWidget>
#include <vector>

#include "palomir/client/clock.hpp"
#include "palomir/design/labels.hpp"
#include "palomir/settings/app_settings.hpp"
#include "palomir/settings/relaunch.hpp"
#include "palomir/settings/update_model.hpp"
#include "palomir/settings/usage_statistics.hpp"
#include "palomir/style/frame_ticker.hpp"

namespace palomir::client {
class CatalogSettingsModel;
class ModelsModel;
class StorageModel;
}  // namespace palomir::client

namespace palomir::settings {

class AgentConnectionModel;

// One tab's button: its symbol over its title, marked while selected.
class SettingsTabButton final : public QAbstractButton {
    Q_OBJECT
  public:
    SettingsTabButton(const QString& symbol, const QString& title, QWidget* parent = nullptr);
    const QString& symbolName() const { return symbol_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

  protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent*) override;

  private:
    QString symbol_;
    bool hovering_ = false;
    design::ContextFollower follower_;
};

class SettingsView final : public QWidget {
    Q_OBJECT
  public:
    enum class Tab { display, library, models, agents, storage, privacy, updates };
    static constexpr int kWidth = 600;

    // What the tabs are made with.
    struct Inputs {
        AppSettings& settings;
        UsageStatistics& usage;
        UpdateModel& updates;
        Launcher& launcher;
        client::Clock& clock;
        style::FrameTicker& ticker;
    };
    // The models of the tabs that come and go; none is absent.
    struct Models {
        client::CatalogSettingsModel* library = nullptr;
        client::ModelsModel* models = nullptr;
        AgentConnectionModel* agents = nullptr;
        client::StorageModel* storage = nullptr;
    };

    SettingsView(Inputs inputs, Models models, Tab tab = Tab::display, QWidget* parent = nullptr);

    // Adds the tabs of models that came, removes those of models that went,
    // and makes a tab anew when its model was replaced.
    void setModels(Models models);

    // The tabs shown, in their order.
    std::vector<Tab> tabs() const;
    Tab tab() const { return tab_; }
    void setTab(Tab tab);
    // The tab's view and its button; none while the tab is absent.
    QWidget* page(Tab tab) const;
    SettingsTabButton* tabButton(Tab tab) const;

    static QString titleKey(Tab tab);
    static QString symbolName(Tab tab);

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    struct Entry {
        Tab tab;
        const void* model = nullptr;
        QPointer<QWidget> page;
        QPointer<SettingsTabButton> button;
    };
    QWidget* make(Tab tab, const Models& models);
    void arrange();
    void fitHeight();

    Inputs inputs_;
    Tab tab_;
    std::vector<Entry> entries_;
    QWidget* buttonRow_ = nullptr;
    QStackedWidget* stack_ = nullptr;
};

}  // namespace palomir::settings
