/*
 * Shows a picker of hue bands and, below it, the controls for the selected band's parameters.
 * Parameter ids are built as a kind, an underscore and a band id, and both the rows and the
 * picker's marks depend on that form. Choosing a band replaces the rows, while a change of the
 * document or the live drafts only renews the marks.
 */
#include "palomir/develop/inspector/hsl_panel.hpp"

#include <QVBoxLayout>
#include <cmath>

#include "palomir/design/band_picker.hpp"
#include "palomir/develop/develop_model.hpp"
#include "palomir/develop/develop_text.hpp"
#include "palomir/develop/parts/parameter_controls.hpp"

namespace palomir::develop {

HSLPanel::HSLPanel(DevelopModel& model, const v1::Adjustment& adjustment, QWidget* parent)
    : CustomPanel(PanelKind::hsl, parent), model_(&model), adjustment_(adjustment) {
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(int(kSpacing));
    std::vector<design::HueBand> bands;
    bands.reserve(std::size(kBands));
    for (const Band& band : kBands)
        bands.emplace_back(
            QString::fromLatin1(band.id), band.hue,
            developText(QStringLiteral("develop.hsl.") + QString::fromLatin1(band.id)));
    picker_ = new design::BandPicker(
        std::move(bands), band_, {}, [this](const QString& id) { setBand(id); }, this);
    column_->addWidget(picker_);
    rebuildRows();
    connect(&model, &DevelopModel::documentChanged, this, &HSLPanel::refresh);
    connect(&model.liveDrafts(), &LiveDrafts::draftChanged, this, &HSLPanel::refresh);
    refresh();
}

void HSLPanel::setBand(const QString& band) {
    // The picker is told before the early return, so it shows the selection even when the band is
    // the current one. The return then keeps the existing rows.
    picker_->setSelection(band);
    if (band == band_) return;
    band_ = band;
    rebuildRows();
}

// A band counts as changed as soon as one of its kinds lies further from 0 than kChangedAbove, in
// either direction. A value that is missing or not a number counts as 0.
QSet<QString> HSLPanel::changedBands() const {
    QSet<QString> changed;
    if (!model_) return changed;
    for (const Band& band : kBands) {
        for (const char* kind : kKinds) {
            const std::optional<v1::ParameterValue> value =
                model_->value(adjustment_.id(), std::string(kind) + "_" + band.id);
            const double number = value && value->has_number() ? value->number() : 0.0;
            if (std::abs(number) > kChangedAbove) {
                changed.insert(QString::fromLatin1(band.id));
                break;
            }
        }
    }
    return changed;
}

// The rows follow the order of kKinds, not that of the adjustment, and a kind the adjustment lacks
// for this band is passed over.
std::vector<v1::Parameter> HSLPanel::bandParameters() const {
    std::vector<v1::Parameter> parameters;
    const std::string band = band_.toStdString();
    for (const char* kind : kKinds) {
        const std::string id = std::string(kind) + "_" + band;
        for (const v1::Parameter& parameter : adjustment_.parameters()) {
            if (parameter.id() == id) {
                parameters.push_back(parameter);
                break;
            }
        }
    }
    return parameters;
}

void HSLPanel::rebuildRows() {
    if (!model_) return;
    // The rows are made for one band's parameters; a new band gets new rows.
    delete controls_;
    controls_ = new ParameterControls(*model_, adjustment_.id(), bandParameters(), false, this);
    // The layout drops a deleted widget by itself, so the new rows take the old ones' place below
    // the picker.
    column_->addWidget(controls_);
}

// Leaves the rows alone, so a control in use is not deleted by the change it causes.
void HSLPanel::refresh() { picker_->setChanged(changedBands()); }

}  // namespace palomir::develop
