#pragma once
// The library tab: the open catalog's own settings (adding new files,
// sidecars, history steps), shown only while they are loaded and written
// through the catalog settings model as a whole record, a smaller count of
// history steps asked first on the window's sheet; whether the program opens
// camera RAW files, read again each time the application becomes active; the
// user's choice of being asked before dropped photos are copied; and the
// model's last failure. GUI thread.
#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "palomir/client/catalog_settings_model.hpp"
#include "palomir/client/preference_store.hpp"
#include "palomir/design/notices.hpp"
#include "palomir/design/pop_up_button.hpp"
#include "palomir/design/sheet_presenter.hpp"
#include "palomir/design/standard_widgets.hpp"
#include "palomir/settings/raw_files_opener.hpp"

class QAbstractButton;
class QVBoxLayout;

namespace palomir::settings {

// Every key of the table that the library tab shows.
inline constexpr std::array<const char*, 18> kLibraryTextKeys{
    "settings.library.addNewFiles",
    "settings.library.addNewFiles.note",
    "settings.library.sidecars",
    "settings.library.sidecars.note",
    "settings.library.historySteps",
    "settings.library.historySteps.value %lld",
    "settings.library.historySteps.note",
    "settings.library.historySteps.confirm.title %lld",
    "settings.library.historySteps.confirm.message",
    "settings.library.historySteps.confirm.remove",
    "settings.library.historySteps.confirm.keep",
    "settings.library.rawFiles",
    "settings.library.rawFiles.done",
    "settings.library.rawFiles.use",
    "settings.library.rawFiles.note",
    "settings.library.rawFiles.failed",
    "settings.library.asksBeforeCopying",
    "settings.library.asksBeforeCopying.note"};

// The counts of history steps to choose from: the fixed ones and `current`,
// once each, ascending.
std::vector<std::uint32_t> historyStepChoices(std::uint32_t current);

class LibrarySettings final : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kPadding = 20;
    static constexpr int kRowSpacing = 18;
    static constexpr int kNoteSpacing = 5;
    static constexpr int kWidth = 520;
    static constexpr std::array<std::uint32_t, 7> kFixedHistorySteps{50,   100,  200, 500,
                                                                     1000, 2000, 5000};

    // `opener` defaults to one over the process's XDG folders.
    LibrarySettings(client::CatalogSettingsModel& model, client::PreferenceStore& preferences,
                    std::unique_ptr<RawFilesOpener> opener = {}, QWidget* parent = nullptr);
    ~LibrarySettings() override;

    RawFilesOpener& opener() const { return *opener_; }
    // Whether the catalog's rows show (only while its settings are loaded).
    bool showsCatalogRows() const;
    design::Switch* addNewFilesSwitch() const { return addNewFiles_; }
    design::Switch* sidecarsSwitch() const { return sidecars_; }
    design::PopUpButton* historyStepsPicker() const { return historySteps_; }
    design::Switch* asksBeforeCopyingSwitch() const { return asksBeforeCopying_; }
    // The RAW row's button; none while the program opens RAW files.
    QAbstractButton* useForRawFilesButton() const { return useForRawFiles_; }
    // The RAW row's done text and note as shown.
    const QString& rawFilesStatus() const { return rawFilesStatus_; }
    const QString& rawFilesNote() const { return rawFilesNote_; }
    // The failure's text; empty while there is none.
    const QString& failureText() const { return failureText_; }
    // One text for each folder that refused sidecar files, in the order told.
    const QStringList& sidecarRefusalTexts() const { return refusalTexts_; }

    // The count that waits for confirmation, and the card asking it.
    std::optional<std::uint32_t> fewerSteps() const { return fewerSteps_; }
    design::ConfirmationCard* card() const { return card_; }
    // What picking a count in the history-steps menu does.
    void chooseHistorySteps(std::uint32_t count);

  protected:
    bool event(QEvent* event) override;

  private:
    QWidget* buildCatalogRows();
    QWidget* buildCopyingRow();
    void followSettings();
    void followAsksBeforeCopying();
    void rebuildRawFiles();
    void rebuildFailure();
    void rebuildRefusals();
    void setFewerSteps(std::optional<std::uint32_t> count);
    void sheetEnded();

    QPointer<client::CatalogSettingsModel> model_;
    client::PreferenceStore& preferences_;
    std::unique_ptr<RawFilesOpener> opener_;
    QWidget* catalogRows_ = nullptr;
    QWidget* rawFiles_ = nullptr;
    QWidget* failure_ = nullptr;
    QWidget* refusals_ = nullptr;
    design::Switch* addNewFiles_ = nullptr;
    design::Switch* sidecars_ = nullptr;
    design::PopUpButton* historySteps_ = nullptr;
    design::Switch* asksBeforeCopying_ = nullptr;
    QPointer<QAbstractButton> useForRawFiles_;
    QString rawFilesStatus_;
    QString rawFilesNote_;
    QString failureText_;
    QStringList refusalTexts_;
    std::optional<std::uint32_t> fewerSteps_;
    QPointer<design::ConfirmationCard> card_;
    QPointer<design::SheetPresenter> presenter_;
};

}  // namespace palomir::settings
