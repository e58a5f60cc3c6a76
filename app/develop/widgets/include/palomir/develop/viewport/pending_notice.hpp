#pragma once

// The notices over the top of the photo while work for it is unfinished: a
// rendering row once a wait for a frame lasts over 0.3 s (on `clock`), and
// one row per line of the latest frame's pending stages, computing with its
// progress, failed with the error, or missing its model with the download
// in place. A download the backend refuses shows that failure on the row,
// never a success. When the last running model installation ends the notice
// asks for a frame again. Rows are known by their line (the rendering row by
// itself): a row comes in from above its place while it fades in and leaves
// the same way, and the rows that stay slide to their new places, all with
// the gentle spring whenever the stages' models or the rendering row change
// (at once under reduce motion, and at once for any other change). GUI
// thread.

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

namespace palomir::client {
class ModelsModel;
}
namespace palomir::develop {

class DevelopModel;
class InspectorLayout;
class PendingRow;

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
    // The rows shown (leaving ones apart), top to bottom, in the notice's
    // coordinates, with how far each has come in (0 to 1: its opacity, and
    // the share of its height it stands above its place is the rest).
    std::vector<QRect> rowRects() const;
    std::vector<double> rowPresences() const;
    // Rows on their way out.
    std::size_t leavingRows() const;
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
    void resizeEvent(QResizeEvent* event) override;

  private:
    void followModels();
    void awaitsChanged();
    void rebuild();
    void arrange();
    void placeRows();
    void fitHeight();
    void drop(PendingRow* row);
    bool reduceMotion() const;
    QWidget* lineContent(const PendingLine& line, PendingRow* row);
    QWidget* renderingContent(PendingRow* row);
    void installsChanged();
    void installModel(const std::string& id);
    void modelsFailed();
    void modelsListed();

    DevelopModel& model_;
    client::Clock& clock_;
    style::FrameTicker ticker_;
    // Shown rows top to bottom, then the leaving ones.
    std::vector<PendingRow*> rows_;
    bool showsRendering_ = false;
    // What the last arrangement showed: the stages' models and the rendering row.
    std::vector<std::string> shownModels_;
    bool shownRendering_ = false;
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
