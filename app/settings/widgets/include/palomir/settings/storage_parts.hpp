#pragma once
// The pieces of the storage tab: the proportional usage bar, a row of the
// storage list (dot, title and size, note, reveal, and a button at the
// trailing end), and the library section's disclosure button with its
// turning chevron. GUI thread.
#include <QAbstractButton>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <vector>

#include "palomir/design/labels.hpp"
#include "palomir/settings/storage_figures.hpp"
#include "palomir/style/animator.hpp"
#include "palomir/style/frame_ticker.hpp"

class QHBoxLayout;

namespace palomir::design {
class IconButton;
}

namespace palomir::settings {

// A track 10 points high, in the theme's track fill clipped to a capsule,
// with the segments of the places laid from its leading end.
class UsageBar final : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kHeight = 10;
    static constexpr int kSpacing = 2;

    explicit UsageBar(QWidget* parent = nullptr);
    void setFigures(std::vector<palomir::v1::StorageUse> uses, std::uint64_t copiesBytes,
                    std::uint64_t totalBytes);
    // The segments at the bar's width now.
    std::vector<UsageSegment> segments() const;
    QSize sizeHint() const override { return {200, kHeight}; }

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    std::vector<palomir::v1::StorageUse> uses_;
    std::uint64_t copiesBytes_ = 0;
    std::uint64_t totalBytes_ = 0;
    design::ContextFollower follower_;
};

// A row of the storage list on its half-opaque control fill.
class StorageRow final : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kActionWidth = 96;

    // `revealable`, when given, is asked at each paint whether the reveal can
    // be pressed.
    StorageRow(StoragePlace place, const QString& title, const QString& size, const QString& note,
               std::function<void()> reveal, std::function<bool()> revealable,
               QWidget* parent = nullptr);
    StoragePlace place() const { return place_; }
    design::IconButton* revealButton() const { return reveal_; }
    // The button at the trailing end, if any.
    QAbstractButton* actionButton() const { return action_; }
    void setActionButton(QAbstractButton* button);

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    StoragePlace place_;
    design::IconButton* reveal_;
    std::function<bool()> revealable_;
    QWidget* actionColumn_;
    QAbstractButton* action_ = nullptr;
    design::ContextFollower follower_;
};

// The chevron and the section's title, the whole row clickable; the chevron
// turns a quarter down while open, moving with the quick motion.
class DisclosureButton final : public QAbstractButton {
    Q_OBJECT
  public:
    DisclosureButton(const QString& title, style::FrameTicker& ticker, QWidget* parent = nullptr);
    bool isOpen() const { return open_; }
    void setOpen(bool open);
    // 0 closed, 90 open.
    double chevronDegrees() const { return degrees_.value().toDouble(); }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    QString title_;
    bool open_ = false;
    style::Animator degrees_;
    design::ContextFollower follower_;
};

}  // namespace palomir::settings
