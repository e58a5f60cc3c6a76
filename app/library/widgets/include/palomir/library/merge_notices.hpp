#pragma once

// The merge notices: one card for each merge run that has ended and is not
// dismissed, the three newest at most, newest on top. A card tells whether
// the merge of a kind was done (with a button that selects the merged
// photo), stopped, done only in part (how many frames were left out, how
// much had moved) or failed (why, with the failure rim); every card closes.
// Cards follow their runs in place; they enter and leave moving from the top
// edge with a fade on Motion.gentle whenever the list of ended runs changes,
// at once under reduce motion. The notices also give the job list the title
// of a merge job. GUI thread; the model and the ticker outlive them.

#include <QPointer>
#include <QWidget>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "palomir/library/library_model.hpp"
#include "palomir/library/merge_run.hpp"
#include "palomir/style/animator.hpp"
#include "palomir/style/frame_ticker.hpp"
#include "palomir/v1/job_service.pb.h"

class QHBoxLayout;

namespace palomir::design {
class Card;
class FailureRimModifier;
class IconButton;
class SecondaryButton;
}  // namespace palomir::design

namespace palomir::library {

// One notice, a card 380 wide.
class MergeNotice final : public QWidget {
    Q_OBJECT
  public:
    enum class Message { failed, partial, done, stopped };

    static constexpr double kWidth = 380;
    static constexpr double kRadius = 16;
    static constexpr double kSpacing = 10;

    MergeNotice(LibraryModel& model, std::shared_ptr<MergeRun> run, style::FrameTicker& ticker,
                QWidget* parent = nullptr);

    const std::shared_ptr<MergeRun>& run() const { return run_; }
    Message message() const { return message_; }
    // The texts of the message, in order: the title, then the reason or the
    // partial lines.
    QStringList texts() const { return texts_; }
    design::SecondaryButton* showButton() const { return show_; }
    design::IconButton* closeButton() const { return close_; }
    design::Card* card() const { return card_; }
    bool showsFailureRim() const;

    // Which message a run gets.
    static Message messageOf(const MergeRun& run);

  signals:
    // The message was built again, perhaps at another height.
    void rebuilt();

  private:
    void rebuild();

    QPointer<LibraryModel> model_;
    std::shared_ptr<MergeRun> run_;
    style::FrameTicker& ticker_;
    design::Card* card_ = nullptr;
    QWidget* content_ = nullptr;
    design::FailureRimModifier* rim_ = nullptr;
    design::SecondaryButton* show_ = nullptr;
    design::IconButton* close_ = nullptr;
    Message message_ = Message::stopped;
    QStringList texts_;
    bool rimOn_ = false;
};

class MergeNotices final : public QWidget {
    Q_OBJECT
  public:
    static constexpr std::size_t kLimit = 3;
    static constexpr double kSpacing = 8;

    MergeNotices(LibraryModel& model, style::FrameTicker& ticker, QWidget* parent = nullptr);
    ~MergeNotices() override;

    // The title of a background job for the job list: for a job of type
    // "merge", the title of its run's kind while the model holds the run;
    // otherwise none.
    static std::optional<QString> jobTitle(const LibraryModel& model, const palomir::v1::Job& job);
    std::optional<QString> jobTitle(const palomir::v1::Job& job) const;

    // The notices shown (leaving ones not counted), top to bottom.
    std::vector<MergeNotice*> notices() const;
    bool isMoving() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

  private:
    struct Placed {
        QPointer<MergeNotice> notice;
        style::Animator* top = nullptr;
    };

    void followRuns();
    void refresh();
    void place();
    bool reduceMotion() const;

    QPointer<LibraryModel> model_;
    style::FrameTicker& ticker_;
    // Shown notices in order, then those leaving.
    std::vector<Placed> shown_;
    std::vector<Placed> leaving_;
    std::vector<QString> seenIDs_;
    QObject* runWatch_ = nullptr;
    int height_ = 0;
};

}  // namespace palomir::library
