#pragma once

// The body of a hue, saturation and brightness adjustment's block: a band
// picker over eight colour bands that marks the bands already changed, and
// the generic rows of the selected band's hue, saturation and brightness
// parameters ("hue_red", "saturation_red", "brightness_red"), those the
// definition has, in that order. The selected band is the panel's only
// state, "orange" at first; the marks are read again from the develop model
// whenever its document or drafts change, so a slider's draft marks its band
// before it is committed. GUI thread.

#include <QPointer>
#include <QSet>
#include <QString>
#include <array>
#include <string>
#include <vector>

#include "palomir/develop/parts/custom_panel.hpp"

class QVBoxLayout;

namespace palomir::design {
class BandPicker;
}

namespace palomir::develop {

class HSLPanel final : public CustomPanel {
    Q_OBJECT
  public:
    static constexpr double kSpacing = 6;
    // A value counts as changed only above this magnitude.
    static constexpr double kChangedAbove = 1e-9;

    struct Band {
        const char* id;
        double hue;
    };
    static constexpr std::array<Band, 8> kBands = {{{"red", 0.0},
                                                    {"orange", 0.075},
                                                    {"yellow", 0.15},
                                                    {"green", 0.33},
                                                    {"cyan", 0.5},
                                                    {"blue", 0.62},
                                                    {"purple", 0.75},
                                                    {"magenta", 0.88}}};
    static constexpr std::array<const char*, 3> kKinds = {"hue", "saturation", "brightness"};

    HSLPanel(DevelopModel& model, const v1::Adjustment& adjustment, QWidget* parent = nullptr);

    const QString& band() const { return band_; }
    void setBand(const QString& band);
    // The bands with a value above the threshold, drafts included.
    QSet<QString> changedBands() const;
    // The selected band's parameters of the definition, in kind order.
    std::vector<v1::Parameter> bandParameters() const;

    design::BandPicker* picker() const { return picker_; }

  private:
    void refresh();
    void rebuildRows();

    QPointer<DevelopModel> model_;
    v1::Adjustment adjustment_;
    QString band_ = QStringLiteral("orange");
    QVBoxLayout* column_ = nullptr;
    design::BandPicker* picker_ = nullptr;
};

}  // namespace palomir::develop
