#pragma once
// The models tab: the introduction, one row per listed model (name, task,
// download and memory sizes, and its control: built in, the install's
// progress, remove or install), the removal's confirmation on the window's
// sheet, and the last failure with its dismiss button. Every figure is the
// models model's; the tab holds only the model waiting for its removal to be
// confirmed. GUI thread.
#include <QAbstractButton>
#include <QPointer>
#include <QWidget>
#include <optional>
#include <string>
#include <vector>

#include "palomir/client/models_model.hpp"
#include "palomir/design/notices.hpp"
#include "palomir/design/sheet_presenter.hpp"
#include "palomir/style/frame_ticker.hpp"
#include "palomir/style/progress_bars.hpp"

class QHBoxLayout;
class QScrollArea;

namespace palomir::settings {

// The failure as the tab tells it: what this build lacks, in plain words, when
// the backend refused an install for that (no source to download from, or
// only the models the program carries); else the error's own text.
QString modelsFailureText(const client::PalomirError& failure);

class ModelsSettings final : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kMinimumListHeight = 260;
    static constexpr int kProgressWidth = 90;

    ModelsSettings(client::ModelsModel& model, style::FrameTicker& ticker,
                   QWidget* parent = nullptr);

    // One row's parts, by model id.
    struct Row {
        std::string id;
        QWidget* widget = nullptr;
        // Install or remove, if the row has a button.
        QAbstractButton* button = nullptr;
        style::ProgressBar* progress = nullptr;
        QString task;
        // The download size's text, for downloadable models.
        std::optional<QString> download;
        QString memory;
        // Why a downloadable model that is not installed cannot be: its
        // Install button is then disabled.
        std::optional<QString> blocked;
        bool builtIn = false;
        QHBoxLayout* line = nullptr;
    };
    const std::vector<Row>& rows() const { return rows_; }
    QScrollArea* list() const { return scroll_; }
    // The model waiting for its removal to be confirmed.
    const std::optional<palomir::v1::Model>& removing() const { return removing_; }
    design::ConfirmationCard* card() const { return card_; }
    // The notice's text and dismiss button while a failure shows.
    QString failureText() const;
    QAbstractButton* dismissButton() const { return dismiss_; }

  private:
    void scheduleRebuild();
    void rebuildRows();
    void rebuildFailure();
    // The bar in place of the install button at once, before the rebuild.
    void showProgress(const std::string& id);
    void askRemoval(const palomir::v1::Model& model);
    void closeRemoval();
    void sheetEnded();

    QPointer<client::ModelsModel> model_;
    style::FrameTicker& ticker_;
    QScrollArea* scroll_ = nullptr;
    QWidget* listHolder_ = nullptr;
    QWidget* failureHolder_ = nullptr;
    std::vector<Row> rows_;
    std::optional<palomir::v1::Model> removing_;
    QPointer<design::ConfirmationCard> card_;
    QPointer<design::SheetPresenter> presenter_;
    QPointer<QAbstractButton> dismiss_;
    QString failureText_;
    bool presenting_ = false;
    bool rebuildPending_ = false;
};

}  // namespace palomir::settings
