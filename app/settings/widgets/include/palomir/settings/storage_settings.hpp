#pragma once
// The storage tab: the total, the usage bar, what can be cleared with its
// button and the freed amount; one row per kind of use and one for the
// copies folder; the library section with its three removals, each asked
// twice on the window's sheet; the last failure. Every figure is the storage
// model's, read again whenever it changes; the tab asks for a fresh report
// each time it comes on screen. GUI thread.
#include <QAbstractButton>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "palomir/client/storage_model.hpp"
#include "palomir/design/file_reveal.hpp"
#include "palomir/design/notices.hpp"
#include "palomir/design/sheet_presenter.hpp"
#include "palomir/settings/storage_removal.hpp"
#include "palomir/style/frame_ticker.hpp"

class QScrollArea;
class QVBoxLayout;

namespace palomir::settings {

class DisclosureButton;
class StorageRow;
class UsageBar;

class StorageSettings final : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kMinimumHeight = 420;

    // `showModels` selects the models tab; `reveal` defaults to the desktop's.
    StorageSettings(client::StorageModel& model, std::function<void()> showModels,
                    style::FrameTicker& ticker, std::shared_ptr<design::FileReveal> reveal = {},
                    QWidget* parent = nullptr);

    StorageRemovals& removals() { return removals_; }
    bool showsLibrary() const;
    DisclosureButton* disclosure() const { return disclosure_; }
    QAbstractButton* clearCachesButton() const { return clearCaches_; }
    UsageBar* usageBar() const { return bar_; }
    // The list's rows in their order.
    std::vector<StorageRow*> rows() const;
    // The removal rows' buttons, by case; none while the section is closed or
    // the row is absent.
    QAbstractButton* removalButton(StorageRemoval::Case which) const;
    // The card on the sheet, while one shows.
    design::ConfirmationCard* card() const { return card_; }
    // The texts of the freed and failure lines; empty while hidden.
    const QString& freedText() const { return freedText_; }
    const QString& failureText() const { return failureText_; }
    // The line telling that no file manager could show a path, until the
    // next try; empty while hidden.
    const QString& revealFailureText() const { return revealFailureText_; }

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void scheduleRebuild();
    // The buttons' enabled states at once, before the rebuild.
    void updateEnabled();
    void enableWhen(QAbstractButton* button, std::function<bool()> condition);
    void rebuild();
    void rebuildHeader();
    void rebuildList();
    void rebuildLibrary();
    void rebuildFailure();
    void addUseRow(palomir::v1::StorageKind kind);
    void addCopiesRow();
    void confirmingChanged();
    void sheetEnded();
    void revealPath(const QString& path);

    QPointer<client::StorageModel> model_;
    std::function<void()> showModels_;
    style::FrameTicker& ticker_;
    std::shared_ptr<design::FileReveal> reveal_;
    StorageRemovals removals_;
    QScrollArea* scroll_ = nullptr;
    QWidget* header_ = nullptr;
    QWidget* list_ = nullptr;
    QWidget* libraryRows_ = nullptr;
    QWidget* failure_ = nullptr;
    UsageBar* bar_ = nullptr;
    DisclosureButton* disclosure_ = nullptr;
    QPointer<design::ConfirmationCard> card_;
    QPointer<design::SheetPresenter> presenter_;
    bool presenting_ = false;
    bool rebuildPending_ = false;
    QAbstractButton* clearCaches_ = nullptr;
    QString freedText_;
    QString failureText_;
    QString revealFailureText_;
    // No file manager could show the path last asked for.
    bool revealFailed_ = false;
    std::vector<QPointer<StorageRow>> rows_;
    std::vector<std::pair<QPointer<QAbstractButton>, std::function<bool()>>> enablers_;
    std::map<StorageRemoval::Case, QPointer<QAbstractButton>> removalButtons_;
};

}  // namespace palomir::settings
