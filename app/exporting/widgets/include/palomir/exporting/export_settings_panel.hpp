#pragma once

// Where the user sets every export setting before an export: six
// collapsible sections (file, size, frame, watermark, name, place) in three
// columns of equal width, two to a column, each column scrolling on its own
// without visible bars. Which sections are open and whether the user chose
// the custom naming scheme live with the panel only and are never stored:
// every new panel starts with all six open and the custom scheme off, and
// opening or closing a section never changes a setting. The sections'
// fields go into their bodies, which read the panel's model, sample and
// photos. GUI thread; the model outlives the panel.

#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <array>
#include <optional>
#include <set>

#include "palomir/design/card_section.hpp"
#include "palomir/exporting/export_model.hpp"
#include "palomir/exporting/file_naming.hpp"
#include "palomir/style/frame_ticker.hpp"

class QScrollArea;
class QVBoxLayout;

namespace palomir::exporting {

class ExportSettingsPanel : public QWidget {
    Q_OBJECT
  public:
    enum class Section { file, size, frame, watermark, name, place };
    static constexpr std::array<Section, 6> kSections{Section::file,  Section::size,
                                                      Section::frame, Section::watermark,
                                                      Section::name,  Section::place};
    static constexpr int kColumns = 3;
    static constexpr int kPadding = 10;
    static constexpr int kColumnSpacing = 10;
    static constexpr int kSectionSpacing = 8;
    static constexpr int kBodySpacing = 6;

    ExportSettingsPanel(ExportModel& model, std::optional<FileNameSample> sample,
                        QStringList photos, style::FrameTicker& ticker, QWidget* parent = nullptr);

    ExportModel* model() const { return model_.data(); }
    const std::optional<FileNameSample>& sample() const { return sample_; }
    const QStringList& photos() const { return photos_; }

    const std::set<Section>& opened() const { return opened_; }
    bool isOpen(Section section) const { return opened_.contains(section); }
    // Inserting a section already open or removing one that is closed
    // changes nothing.
    void setOpen(Section section, bool open);
    bool customNaming() const { return customNaming_; }
    void setCustomNaming(bool custom) { customNaming_ = custom; }

    // The title key of a section's header.
    static const char* titleKey(Section section);
    design::CardSection* section(Section section) const;
    // The vertical stack (spacing 6) that holds the section's fields.
    QWidget* body(Section section) const;
    QScrollArea* column(int index) const { return columns_[std::size_t(index)]; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QWidget* makeBody(Section section, style::FrameTicker& ticker);

    QPointer<ExportModel> model_;
    std::optional<FileNameSample> sample_;
    QStringList photos_;
    std::set<Section> opened_{kSections.begin(), kSections.end()};
    bool customNaming_ = false;

    // The sections' bodies, each holding its section: ExportFileSection,
    // ExportSizeSection, ExportFrameSection, ExportWatermarkSection,
    // ExportNameSection (which asks and tells the panel's customNaming) and
    // ExportPlaceSection.
    QWidget* fileSection_ = nullptr;
    QWidget* sizeSection_ = nullptr;
    QWidget* frameSection_ = nullptr;
    QWidget* watermarkSection_ = nullptr;
    QWidget* nameSection_ = nullptr;
    QWidget* placeSection_ = nullptr;

    std::array<design::CardSection*, 6> sections_{};
    std::array<QScrollArea*, kColumns> columns_{};
};

}  // namespace palomir::exporting
