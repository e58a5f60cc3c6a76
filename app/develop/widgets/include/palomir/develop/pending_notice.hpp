#pragma once

// The notices over the top of the photo while work for it is unfinished: a
// rendering row once a wait for a frame lasts over 0.3 s (on `clock`), and
// one row per line of the latest frame's pending stages, computing with its
// progress, failed with the error, or missing its model with the download
// in place. A download the backend refuses shows that failure on the row,
// never a success. When the last running model installation ends the notice
// asks for a frame again. GUI thread.

#include <QWidget>

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "palomir/client/clock.hpp"
#include "palomir/develop/pending_line.hpp"
#include "palomir/style/frame_ticker.hpp"

class QVBoxLayout;

namespace palomir::client {
class ModelsModel;
}
namespace palomir::develop {

class DevelopModel;
class InspectorLayout;

// What a row names as computing, by its first stage's adjustment.
QString pendingKindText(const palomir::v1::PendingStage& stage, const InspectorLayout& layout);
// The mean of the progress entries found for the line's stages; none when
// no stage has one.
std::optional<double> averageProgress(const PendingLine& line,
                                      const std::map<std::string, double>& progress);
// Whether the row shows the working rim.
bool isWorking(const PendingLine& line, const client::ModelsModel* models);
// The text of a row whose stage misses its model.
QString needsModelText(const palomir::v1::PendingStage& stage, const InspectorLayout& layout,
                       const client::ModelsModel* models);
QString downloadLabel(const std::optional<QString>& sizeText);

class PendingNotice : public QWidget {
    Q_OBJECT
  public:
    PendingNotice(DevelopModel& model, client::Clock& clock, QWidget* parent = nullptr);
    ~PendingNotice() override;

    bool showsRendering() const { return showsRendering_; }
    const std::vector<PendingLine>& lines() const { return lines_; }
    // The texts of the rows shown, top to bottom (for tests).
    std::vector<QString> rowTexts() const;
    // Whether the stage row of the line shows the working rim, and the
    // fraction its bar shows (none: no bar) (for tests).
    bool rowWorking(std::size_t line) const;
    std::optional<double> rowBar(std::size_t line) const;
    // The height of the rows shown, with their spacing (the widget is taller
    // by the room their shadows take).
    int contentHeight() const;
    // The download button of the model's row; none when not shown.
    QWidget* downloadButton(const std::string& modelID) const;
    // Called when the last running installation ends; the model's frame
    // request unless replaced (tests count the calls).
    void setOnRequestFrame(std::function<void()> request) { requestFrame_ = std::move(request); }
    // The failure of the last refused download of the model, if any.
    std::optional<QString> refusal(const std::string& modelID) const;

  protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    void followModels();
    void awaitsChanged();
    void rebuild();
    QWidget* makeRow(const PendingLine& line);
    QWidget* renderingRow();
    void installsChanged();
    void installModel(const std::string& id);
    void modelsFailed();
    void modelsListed();

    DevelopModel& model_;
    client::Clock& clock_;
    style::FrameTicker ticker_;
    QVBoxLayout* rows_ = nullptr;
    bool showsRendering_ = false;
    std::optional<client::Clock::Ticket> renderingWait_;
    std::vector<PendingLine> lines_;
    bool noInstalls_ = true;
    // Installs started here and running; those that ended and whose outcome
    // is not known yet: a failure reported now is theirs.
    std::set<std::string> asked_;
    std::set<std::string> ended_;
    std::map<std::string, QString> refused_;
    std::map<std::string, QWidget*> buttons_;
    std::vector<QString> texts_;
    struct RowState {
        bool working = false;
        std::optional<double> bar;
    };
    std::vector<RowState> states_;
    QMetaObject::Connection installing_, failure_;
    std::function<void()> requestFrame_;
};

}  // namespace palomir::develop
