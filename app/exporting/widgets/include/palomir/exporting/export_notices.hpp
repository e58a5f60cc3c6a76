#pragma once

// Cards over the main window for exports that ended while no export page
// followed them: the outcome (done, stopped or failed with its first error),
// Reveal when files were written, and a close button that dismisses the run.
// The first three of the export model's ended background runs show, stacked
// at the trailing edge; a card comes in from the top with a fade and leaves
// the same way, and the others move to their new places with the gentle
// curve (at once under reduce motion). The root view places the stack; it
// sizes itself to its cards. GUI thread; the model outlives the stack.

#include <QPointer>
#include <QPushButton>
#include <QWidget>
#include <map>
#include <memory>
#include <vector>

#include "palomir/design/file_reveal.hpp"
#include "palomir/exporting/export_model.hpp"
#include "palomir/exporting/export_run.hpp"
#include "palomir/style/animator.hpp"
#include "palomir/style/frame_ticker.hpp"

namespace palomir::design {
class Card;
class FailureRimModifier;
}  // namespace palomir::design

namespace palomir::exporting {

class ExportNotice : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kWidth = 380;

    ExportNotice(ExportModel& model, ExportRun& run, std::shared_ptr<design::FileReveal> reveal,
                 style::FrameTicker& ticker, QWidget* parent = nullptr);
    ~ExportNotice() override;
    ExportRun* run() const { return run_.data(); }
    QString runID() const { return id_; }
    // The leading part's title (the failure title, or the done or stopped text).
    QString title() const { return title_; }
    QPushButton* revealButton() const;
    QWidget* closeButton() const { return close_; }
    bool hasFailureRim() const;

    // Where the stack puts the card, and how far it has come in (0 to 1).
    style::Animator place;
    style::Animator presence;
    bool leaving = false;

    QSize sizeHint() const override;

  signals:
    void contentChanged();

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    void build();
    // The note that the files could not be shown, or the outcome again.
    void showRevealNote();

    QPointer<ExportModel> model_;
    QPointer<ExportRun> run_;
    QString id_;
    std::shared_ptr<design::FileReveal> reveal_;
    style::FrameTicker& ticker_;
    QString title_;
    design::Card* card_ = nullptr;
    QWidget* content_ = nullptr;
    QWidget* close_ = nullptr;
    std::unique_ptr<design::FailureRimModifier> rim_;
    std::vector<QMetaObject::Connection> connections_;
};

class ExportNotices : public QWidget {
    Q_OBJECT
  public:
    static constexpr std::size_t kShown = 3;
    static constexpr int kSpacing = 8;

    ExportNotices(ExportModel& model, style::FrameTicker& ticker, QWidget* parent = nullptr);
    ~ExportNotices() override;
    void setReveal(std::shared_ptr<design::FileReveal> reveal);

    // The cards on their way in or standing, top to bottom (leaving ones apart).
    std::vector<ExportNotice*> cards() const;
    QSize sizeHint() const override;

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    void watchRuns();
    void refresh();
    void placeCards();
    bool reduceMotion() const;

    QPointer<ExportModel> model_;
    style::FrameTicker& ticker_;
    std::shared_ptr<design::FileReveal> reveal_;
    std::vector<QPointer<ExportNotice>> cards_;
    std::vector<QMetaObject::Connection> runConnections_;
};

}  // namespace palomir::exporting
