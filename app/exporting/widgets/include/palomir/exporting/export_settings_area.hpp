#pragma once

// The export page's settings area: one card holding the settings panel, a
// hairline and the footer. While the page's run waits or exports, the panel
// is locked and drawn at 0.55 (the change moves with the quick spring, at
// once under reduce motion); the footer stays live. A failure rim lies over
// the card when the run ended with problems, or, with no run in progress,
// when the export model's failure names no missing model. The page that
// holds the area hands it the photos, the footer's actions and, at every
// change, its run and whether it is busy. GUI thread; the page owns the area,
// the models outlive it.

#include <QPointer>
#include <QWidget>
#include <vector>

#include "palomir/client/models_model.hpp"
#include "palomir/design/card.hpp"
#include "palomir/design/failure_marks.hpp"
#include "palomir/exporting/export_footer.hpp"
#include "palomir/exporting/export_model.hpp"
#include "palomir/exporting/export_photo.hpp"
#include "palomir/exporting/export_settings_panel.hpp"
#include "palomir/style/animator.hpp"
#include "palomir/style/frame_ticker.hpp"

namespace palomir::exporting {

class ExportSettingsArea : public QWidget {
    Q_OBJECT
  public:
    static constexpr double kDimmed = 0.55;

    // `photos` are the page's (the first names the preview of the file
    // names), `count` how many it exports.
    ExportSettingsArea(ExportModel& model, client::ModelsModel* models,
                       const std::vector<ExportPhoto>& photos, std::int64_t count,
                       ExportFooter::Actions actions, style::FrameTicker& ticker,
                       QWidget* parent = nullptr);
    ~ExportSettingsArea() override;

    ExportSettingsPanel* panel() const { return panel_; }
    ExportFooter* footer() const { return footer_; }
    design::Card* card() const { return card_; }
    // The panel's opacity now, and where it is going.
    double panelOpacity() const { return dim_.value().toDouble(); }
    double panelTarget() const { return dim_.target().toDouble(); }
    bool hasFailureRim() const { return rimOn_; }

    // The page's run (none before the first start) and whether the page is
    // starting an export or leaving.
    void setState(ExportRun* run, bool busy);

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    void sync();
    void applyDim();
    bool reduceMotion() const;

    QPointer<ExportRun> run_;
    bool busy_ = false;
    QPointer<ExportModel> model_;
    ExportSettingsPanel* panel_;
    ExportFooter* footer_;
    design::Card* card_;
    design::FailureRimModifier rim_;
    style::Animator dim_;
    bool rimOn_ = false;
    std::vector<QMetaObject::Connection> runConnections_;
};

}  // namespace palomir::exporting
