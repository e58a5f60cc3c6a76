#pragma once

// The content of the lens profiles window: a header (title, introduction, a
// working indicator while deletions or assignments run as jobs, the import
// button), two equal columns listing the catalog's profiles and the lenses
// its photos name, each with its count, search field and empty state, and,
// while the model holds a failure, a notice with a dismiss button. Deleting a
// profile and assigning one to a lens are confirmed in cards shown as sheets
// of the window. Everything shown is read from the lens profiles model; the
// view keeps only its two search texts and the two pending confirmations.
// Listing is bound to the view; imports, deletions, previews and assignments
// run in the model's scope and end even when the window closes. GUI thread.

#include <QPointer>
#include <QSize>
#include <QWidget>
#include <memory>
#include <optional>
#include <vector>

#include "palomir/client/task.hpp"
#include "palomir/develop/lens/lens_assignment.hpp"
#include "palomir/v1/lens_profile_service.pb.h"

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace palomir::client {
class LensProfilesModel;
class SystemClock;
}  // namespace palomir::client

namespace palomir::style {
class FrameTicker;
}

namespace palomir::design {
class OpenPanel;
class SecondaryButton;
class TextField;
class TextLabel;
class IconButton;
}  // namespace palomir::design

namespace palomir::develop {

class LensProfileManager final : public QWidget {
    Q_OBJECT
  public:
    // The identifier of the window that shows the manager.
    static constexpr const char* kWindowID = "lens-profiles";
    static constexpr QSize kMinimumSize{820, 520};
    static constexpr double kHeaderHeight = 40;
    static constexpr double kSearchWidth = 170;
    // Below the 44-point band of the window's own buttons.
    static constexpr double kTopMargin = 44;

    // Without a ticker the working indicator turns on a ticker of its own.
    LensProfileManager(client::LensProfilesModel& model, style::FrameTicker* ticker,
                       QWidget* parent = nullptr);
    ~LensProfileManager() override;

    client::LensProfilesModel& model() const { return model_; }
    design::TextField* profileSearchField() const { return profileSearch_; }
    design::TextField* lensSearchField() const { return lensSearch_; }
    design::SecondaryButton* importButton() const { return import_; }
    QWidget* workingIndicator() const { return working_; }
    QWidget* failureNotice() const { return failure_; }
    QString failureText() const;
    design::IconButton* dismissButton() const { return dismiss_; }
    // The header counts and the empty states.
    QString profileCount() const;
    QString lensCount() const;
    QWidget* profileEmptyState() const { return profileEmpty_; }
    QWidget* lensEmptyState() const { return lensEmpty_; }
    std::vector<ProfileRow*> profileRows() const;
    std::vector<LensRow*> lensRows() const;

    const std::optional<v1::LensProfile>& deleting() const { return deleting_; }
    const std::optional<LensAssignment>& assigning() const { return assigning_; }
    // The card the window's sheet shows; null when none.
    QWidget* sheetCard() const;

    // The header's import: asks for profile files and folders, then imports them.
    void importFiles();
    design::OpenPanel* openPanel() const { return panel_; }
    // A row's delete button: the confirmation for that profile.
    void requestDelete(const v1::LensProfile& profile);
    void confirmDelete(const v1::LensProfile& profile);
    // A lens row's choice: none removes the lens's profile at once, a profile
    // asks for the counts and then shows the assignment card.
    void choose(const QString& id, const v1::Lens& lens);
    // Shows the card for a previewed assignment.
    void showAssignment(LensAssignment assignment);
    void confirm(const LensAssignment& assignment, bool replaceOthers);

  protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    struct Column {
        QWidget* frame = nullptr;
        QLabel* count = nullptr;
        design::TextField* search = nullptr;
        QVBoxLayout* rows = nullptr;
        QWidget* empty = nullptr;
    };

    Column makeColumn(const QString& title, const QString& emptyText);
    void refreshProfiles();
    void refreshLenses();
    void refreshWorking();
    void refreshFailure();
    void sheetEnded();
    client::Task<> askForFiles();

    client::LensProfilesModel& model_;
    std::unique_ptr<client::SystemClock> ownClock_;
    std::unique_ptr<style::FrameTicker> ownTicker_;
    design::SecondaryButton* import_ = nullptr;
    QWidget* working_ = nullptr;
    QWidget* failure_ = nullptr;
    design::TextLabel* failureLabel_ = nullptr;
    design::IconButton* dismiss_ = nullptr;
    design::TextField* profileSearch_ = nullptr;
    design::TextField* lensSearch_ = nullptr;
    Column profiles_;
    Column lenses_;
    QWidget* profileEmpty_ = nullptr;
    QWidget* lensEmpty_ = nullptr;
    design::OpenPanel* panel_ = nullptr;
    std::optional<v1::LensProfile> deleting_;
    std::optional<LensAssignment> assigning_;
    // The listing and the open panel, bound to the view.
    client::TaskScope scope_;
};

}  // namespace palomir::develop
