#pragma once

// The bottom row of the export page's settings area: what the user can do
// next. Before an export Cancel and Start; after a failed start the failure,
// or for a missing model its download; while the followed run waits or
// exports its state and progress with Background and Stop; once it ended its
// outcome with Reveal, Close and Again. The footer keeps no state of its
// own: the row is chosen anew from the export model, the run and the model
// list on every change of theirs (a new row only when its kind changes, the
// texts and the bar updated in place). Start and Again answer Ctrl+Return.
// GUI thread; the models outlive the footer.

#include <QPointer>
#include <QWidget>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "palomir/client/models_model.hpp"
#include "palomir/design/buttons.hpp"
#include "palomir/design/file_reveal.hpp"
#include "palomir/exporting/export_model.hpp"
#include "palomir/exporting/export_run.hpp"
#include "palomir/exporting/footer_row.hpp"
#include "palomir/style/frame_ticker.hpp"

class QHBoxLayout;
class QShortcut;

namespace palomir::design {
class TextLabel;
}
namespace palomir::style {
class ProgressBar;
}

namespace palomir::exporting {

class ExportFooter : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kHeight = 54;
    static constexpr int kSideInset = 14;
    static constexpr int kBarWidth = 220;
    // How long the buttons that take the place of Stop (and of Background)
    // ignore clicks once a run has ended: a second press of Stop, made as
    // the run ends, must not start it again or close the page.
    static constexpr std::chrono::milliseconds kStopGuard{800};

    struct Actions {
        std::function<void()> start;
        std::function<void(ExportRun*)> again;
        std::function<void()> background;
        std::function<void()> close;
    };

    ExportFooter(ExportModel& model, client::ModelsModel* models, std::int64_t count,
                 Actions actions, style::FrameTicker& ticker, QWidget* parent = nullptr);
    ~ExportFooter() override;

    // The run the page follows, and whether the page is starting or leaving.
    void setRun(ExportRun* run);
    void setBusy(bool busy);
    // Where Reveal shows files; the desktop's file manager unless set.
    void setReveal(std::shared_ptr<design::FileReveal> reveal);

    const FooterRow& row() const { return row_; }
    ExportRun* run() const { return run_.data(); }
    // The row's button of that name ("cancel", "start", "background", "stop",
    // "reveal", "close", "again", "download"), null when the row has none.
    QPushButton* button(const QString& name) const;
    // The row's texts, left to right.
    QStringList texts() const;
    style::ProgressBar* progressBar() const { return bar_; }

  private:
    void refresh();
    void build();
    void update(bool rebuilt);
    void watchRun();
    design::TextButton* addButton(const QString& name, design::TextButton* button,
                                  std::function<void()> action);
    void addGap(int least);
    void addLine(QWidget* line);
    void activateShortcut();

    QPointer<ExportModel> model_;
    QPointer<client::ModelsModel> models_;
    std::int64_t count_;
    Actions actions_;
    style::FrameTicker& ticker_;
    std::shared_ptr<design::FileReveal> reveal_;
    QPointer<ExportRun> run_;
    bool busy_ = false;
    std::vector<QMetaObject::Connection> runConnections_;

    FooterRow row_;
    bool built_ = false;
    bool builtWithReveal_ = false;
    bool builtWithRevealNote_ = false;
    QWidget* content_ = nullptr;
    QHBoxLayout* layout_ = nullptr;
    design::TextLabel* text_ = nullptr;
    style::ProgressBar* bar_ = nullptr;
    QShortcut* submit_;
    QShortcut* submitEnter_;
    // The row shows Stop; then until when (on the ticker's clock) the
    // buttons replacing it wait, and the wake-up that ends the wait.
    bool stopShown_ = false;
    std::chrono::nanoseconds guardEnds_{0};
    client::Clock::Ticket guardTicket_ = 0;
    bool guarded() const;
};

}  // namespace palomir::exporting
