#pragma once

// The pieces the export footer and the export notices share: a failure with
// its reason and the file it names, the line that says a model is needed,
// the model's download control, and showing a run's files in the desktop's
// file manager. Each piece reads the models it is given and follows their
// changes. GUI thread.

#include <QPointer>
#include <QString>
#include <QWidget>
#include <memory>
#include <optional>
#include <string>

#include "palomir/client/models_model.hpp"
#include "palomir/client/palomir_error.hpp"
#include "palomir/design/buttons.hpp"
#include "palomir/design/file_reveal.hpp"
#include "palomir/design/labels.hpp"
#include "palomir/exporting/export_run.hpp"
#include "palomir/style/frame_ticker.hpp"
#include "palomir/style/progress_bars.hpp"

namespace palomir::exporting {

// Shows the run's written files selected in their folders, or its
// destination folder when nothing was written. Paths only go to the reveal
// as data; a reveal that finds nothing to show them with sets the run's
// revealFailed, which the next try clears.
void reveal(ExportRun& run, design::FileReveal& files);

// A failure dot beside a title and, with a reason, a second line with the
// reason's text and the path it names: drawn verbatim, cut in the middle
// when it does not fit, the whole path as an escaped tooltip.
class FailureLine : public QWidget {
    Q_OBJECT
  public:
    FailureLine(const QString& title, const std::optional<client::PalomirError>& reason,
                QWidget* parent = nullptr);
    QString title() const;
    // Empty without a reason.
    QString reasonText() const;
    // Null without a path.
    design::ElidedLabel* pathLabel() const { return path_; }

  private:
    design::ElidedLabel* title_;
    design::TextLabel* reason_ = nullptr;
    design::ElidedLabel* path_ = nullptr;
};

// "export.needsModel %lld %@" with the photos and the model's name when both
// are known, else "export.needsModelPlain".
class ModelNeededLine : public QWidget {
    Q_OBJECT
  public:
    ModelNeededLine(client::ModelsModel& models, std::string id, std::optional<std::int64_t> photos,
                    QWidget* parent = nullptr);
    QString text() const;

  private:
    void refresh();
    QPointer<client::ModelsModel> models_;
    std::string id_;
    std::optional<std::int64_t> photos_;
    design::TextLabel* label_;
};

// The download button, or the 120-wide bar once the model is being installed.
class ModelDownload : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kBarWidth = 120;
    ModelDownload(client::ModelsModel& models, std::string id, style::FrameTicker& ticker,
                  QWidget* parent = nullptr);
    // Exactly one of the two is there.
    design::PrimaryButton* button() const { return button_; }
    style::ProgressBar* bar() const { return bar_; }

  private:
    void refresh();
    QPointer<client::ModelsModel> models_;
    std::string id_;
    style::FrameTicker& ticker_;
    design::PrimaryButton* button_ = nullptr;
    style::ProgressBar* bar_ = nullptr;
};

}  // namespace palomir::exporting
