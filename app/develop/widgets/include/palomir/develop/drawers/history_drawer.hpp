#pragma once

// The history drawer: the open version's named snapshots with a button that
// takes a new one, and under them the version's edit history, one row per
// revision with the current one marked. A click on a snapshot restores it, a
// click on a history row reverts to that revision, and a snapshot's context
// menu deletes it. While shown the drawer runs one loading task keyed by the
// open version and its revision, so both lists reload after every committed
// step and for every other version; taking and deleting a snapshot reload the
// list themselves, in tasks that outlive the drawer. Every change goes through
// the develop model. GUI thread.

#include <QAbstractButton>
#include <QLocale>
#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "palomir/client/task.hpp"
#include "palomir/design/labels.hpp"
#include "palomir/develop/inspector_layout.hpp"
#include "palomir/develop/parts/drawer_panel.hpp"
#include "palomir/v1/document.pb.h"
#include "palomir/v1/edit_service.pb.h"

class QLabel;
class QMenu;
class QScrollArea;
class QVBoxLayout;

namespace palomir::design {
class IconButton;
class PrimaryButton;
class SheetPresenter;
class SecondaryButton;
class TextField;
class TextButton;
}  // namespace palomir::design

namespace palomir::develop {

class SectionLabel;

// The label of a history entry: a single set_parameter of a parameter the
// layout knows gives that parameter's label; a single reset_adjustment of an
// adjustment it knows gives "develop.history.reset %@" with that adjustment's
// label; anything else the backend text of the entry's action key.
QString historyEntryLabel(const v1::HistoryEntry& entry, const InspectorLayout& layout);

// Hour and minute of `time` in `locale`'s own form (the skeleton "jmm": the
// locale's hour cycle, with its day-period marker where it uses one), in the
// time zone named `zone`, or the system's when `zone` is empty.
QString historyTimeText(std::int64_t secondsSinceEpoch, const QLocale& locale,
                        const QString& zone = {});

// The loading task's key: the version's id (empty without one), "/" and the
// revision in decimal.
QString historyTaskKey(const std::optional<std::string>& versionID, std::uint32_t revision);

// `name` without spaces and tabs at either end.
QString trimmedName(const QString& name);

// One row of the history list: the label, a flexible space and the time; the
// current row on the control fill with the accent bar at its leading edge.
class HistoryRow final : public QAbstractButton {
    Q_OBJECT
  public:
    static constexpr double kHeight = 26;
    static constexpr double kInset = 14;
    static constexpr double kBarWidth = 2;

    HistoryRow(std::uint32_t revision, QString label, QString time, bool isCurrent,
               QWidget* parent = nullptr);
    std::uint32_t revision() const { return revision_; }
    QString label() const { return label_; }
    QString time() const { return time_; }
    bool isCurrent() const { return current_; }
    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    std::uint32_t revision_;
    QString label_;
    QString time_;
    bool current_;
    design::ContextFollower follower_;
};

// One snapshot: its name verbatim on one line; its context menu deletes it.
class SnapshotRow final : public QAbstractButton {
    Q_OBJECT
  public:
    static constexpr double kHeight = 26;
    static constexpr double kInset = 14;

    SnapshotRow(v1::Snapshot snapshot, std::function<void()> remove, QWidget* parent = nullptr);
    const v1::Snapshot& snapshot() const { return snapshot_; }
    // The context menu, made for each opening: one destructive item.
    QMenu* makeMenu();
    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent*) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

  private:
    v1::Snapshot snapshot_;
    std::function<void()> remove_;
    design::ContextFollower follower_;
};

// The naming prompt: title, the name field and the save and cancel buttons;
// save stays disabled while the name trimmed of spaces and tabs is empty.
class SnapshotNamingCard final : public QWidget {
    Q_OBJECT
  public:
    static constexpr double kInset = 20;
    static constexpr double kSpacing = 12;

    explicit SnapshotNamingCard(QWidget* parent = nullptr);
    design::TextField* field() const { return field_; }
    design::TextButton* saveButton() const { return save_; }
    design::TextButton* cancelButton() const { return cancel_; }

  private:
    design::TextField* field_;
    design::TextButton* save_;
    design::TextButton* cancel_;
};

// History and snapshots; the develop view passes the kind `history`.
class DrawerView final : public DrawerPanel {
    Q_OBJECT
  public:
    static constexpr double kHeaderHeight = 40;
    static constexpr double kLeadingInset = 14;
    static constexpr double kTrailingInset = 8;
    static constexpr double kGlyphSize = 24;
    static constexpr double kRowSpacing = 1;
    static constexpr double kListPadding = 6;
    static constexpr double kCaptionPoints = 10.5;
    static constexpr double kCaptionTop = 10;

    DrawerView(DevelopModel& model, Drawer kind, QWidget* parent = nullptr);
    ~DrawerView() override;

    Drawer drawer() const { return kind(); }
    const std::vector<v1::Snapshot>& snapshots() const { return snapshots_; }
    bool isNaming() const { return naming_; }
    // The key of the loading task that runs; empty while none does.
    QString runningKey() const { return runningKey_; }

    design::IconButton* takeButton() const { return take_; }
    std::vector<SnapshotRow*> snapshotRows() const;
    std::vector<HistoryRow*> historyRows() const;
    // The kept-steps caption; null while it is not shown.
    QLabel* keptCaption() const { return caption_; }
    QScrollArea* historyList() const { return list_; }
    // The naming prompt while it shows.
    SnapshotNamingCard* namingCard() const { return card_; }

    // The take button's action: an empty name, then the prompt.
    void beginNaming();

    // The time column's locale: the window's context's, else the default.
    QLocale timeLocale() const;

  protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    void followKey();
    void startLoading();
    client::Task<> load();
    void setSnapshots(std::vector<v1::Snapshot> snapshots);
    void refreshSnapshotRows();
    void refreshHistory();
    void endNaming(bool save);
    void sheetEnded();
    void remove(const v1::Snapshot& snapshot);

    std::vector<v1::Snapshot> snapshots_;
    bool naming_ = false;
    QString runningKey_;
    QLocale shownLocale_;
    std::optional<client::TaskHandle> loading_;

    design::IconButton* take_;
    QWidget* snapshotBox_;
    QVBoxLayout* snapshotColumn_;
    QScrollArea* list_;
    QVBoxLayout* historyColumn_;
    QLabel* caption_ = nullptr;
    QPointer<SnapshotNamingCard> card_;
    QPointer<design::SheetPresenter> presenter_;
    // A new locale of the window's context redraws the times.
    design::ContextFollower follower_;
    // Last: goes first, so the loading task never runs on a drawer that is gone.
    client::TaskScope scope_;
};

}  // namespace palomir::develop
