#pragma once
// The Agents tab: whether agents can connect to the open catalog and how many
// are connected, the switch that lets them edit, the one folder they may
// export into, and the text to copy into an agent's configuration with its
// copy button. While shown it keeps the model's connection state current
// (watch() on the clock, in the tab's own task scope). Copying confirms for
// 1.5 s; every copy starts its own timer and the first to end clears it.
// GUI thread.
#include <QWidget>
#include <chrono>

#include "palomir/client/clock.hpp"
#include "palomir/client/task.hpp"
#include "palomir/design/buttons.hpp"
#include "palomir/design/icon_button.hpp"
#include "palomir/design/labels.hpp"
#include "palomir/design/open_panel.hpp"
#include "palomir/design/standard_widgets.hpp"
#include "palomir/settings/agent_connection_model.hpp"

namespace palomir::settings {

// The folder as the tab shows it: "—" for none; "~" for the home folder and
// "~/…" inside it (only the home folder itself or home followed by "/");
// any other path unchanged. A trailing "/" of `home` is ignored.
QString folderText(const std::optional<QString>& folder, QString home);

class AgentSettings final : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kPadding = 20;
    static constexpr int kPartSpacing = 16;
    static constexpr std::chrono::milliseconds kCopyConfirmation{1500};

    AgentSettings(AgentConnectionModel& model, client::Clock& clock, QWidget* parent = nullptr);
    ~AgentSettings() override;

    design::Switch* editsSwitch() const { return edits_; }
    design::SecondaryButton* chooseButton() const { return choose_; }
    design::IconButton* clearButton() const { return clear_; }
    design::PrimaryButton* copyButton() const { return copy_; }
    design::OpenPanel* openPanel() const { return panel_; }
    // The texts as shown.
    QString statusText() const;
    QString connectionsText() const;
    QString shownFolder() const;
    QString messageText() const;
    bool isCopied() const { return copied_; }
    // Whether the message block (hairline, note, message, copy) shows.
    bool showsMessage() const;
    // The status dot's colour.
    QColor dotColor() const;

  protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    void refresh();
    void copyMessage();
    client::Task<> chooseFolder();
    client::Task<> endCopiedLater();

    AgentConnectionModel& model_;
    client::Clock& clock_;
    QWidget* dot_ = nullptr;
    design::TextLabel* status_ = nullptr;
    design::TextLabel* connections_ = nullptr;
    design::Switch* edits_ = nullptr;
    QWidget* folder_ = nullptr;
    design::IconButton* clear_ = nullptr;
    design::SecondaryButton* choose_ = nullptr;
    QWidget* hairline_ = nullptr;
    QWidget* messageBlock_ = nullptr;
    QWidget* messageBox_ = nullptr;
    design::PrimaryButton* copy_ = nullptr;
    design::OpenPanel* panel_ = nullptr;
    bool copied_ = false;
    // The watch while shown.
    client::TaskScope watching_;
    // The folder panel and the copy timers.
    client::TaskScope tasks_;
};

}  // namespace palomir::settings
