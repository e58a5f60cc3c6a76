/*
 * Spreads the export sections over equal columns that scroll separately, two sections to a column.
 * For each section makeBody builds the content, and a CardSection wraps it with a title and asks
 * the panel whether it is open. The panel keeps that open state, and also the custom naming flag,
 * outside the widgets that show them. An event filter on the bodies lets a section follow its
 * content when rows appear or vanish.
 */
#include "palomir/exporting/export_settings_panel.hpp"

#include <QEvent>
#include <QHBoxLayout>
#include <QScrollArea>
#include <QVBoxLayout>

#include "palomir/client/strings.hpp"
#include "palomir/exporting/export_file_section.hpp"
#include "palomir/exporting/export_frame_section.hpp"
#include "palomir/exporting/export_name_section.hpp"
#include "palomir/exporting/export_place_section.hpp"
#include "palomir/exporting/export_size_section.hpp"
#include "palomir/exporting/export_text.hpp"
#include "palomir/exporting/export_watermark_section.hpp"

namespace palomir::exporting {

namespace {

// A column's content: its sections from the top, the rest empty.
class ColumnContent final : public QWidget {
  public:
    ColumnContent() {
        setAttribute(Qt::WA_NoSystemBackground);
        setAutoFillBackground(false);
    }
};

}  // namespace

// The sample and the photo ids are moved into members first, because makeBody reads them from
// there while the columns are being built.
ExportSettingsPanel::ExportSettingsPanel(ExportModel& model, std::optional<FileNameSample> sample,
                                         QStringList photos, style::FrameTicker& ticker,
                                         QWidget* parent)
    : QWidget(parent), model_(&model), sample_(std::move(sample)), photos_(std::move(photos)) {
    setObjectName(QStringLiteral("exportSettingsPanel"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    row->setSpacing(kColumnSpacing);
    for (int c = 0; c < kColumns; ++c) {
        auto* area = new QScrollArea(this);
        area->setObjectName(QStringLiteral("settingsColumn%1").arg(c));
        area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // Shown only while the column holds more than fits: scroll bars here
        // do not come and go with the scrolling, and a column cut off at the
        // bottom (at a large text scale) would give no sign that it goes on.
        area->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        area->setFrameShape(QFrame::NoFrame);
        // The content takes the width of the viewport, which is why the horizontal bar can stay
        // off.
        area->setWidgetResizable(true);
        area->viewport()->setAutoFillBackground(false);
        area->setAutoFillBackground(false);
        auto* content = new ColumnContent;
        auto* stack = new QVBoxLayout(content);
        stack->setContentsMargins(0, 0, 0, 0);
        stack->setSpacing(kSectionSpacing);
        for (int s = 0; s < 2; ++s) {
            // Sections are taken in pairs: column 0 gets entries 0 and 1, column 1 gets entries 2
            // and 3. kSections must therefore hold two entries for every column.
            const Section which = kSections[std::size_t(2 * c + s)];
            QWidget* body = makeBody(which, ticker);
            // The callbacks capture the section by value, since the loop variable is gone by the
            // time the user opens or closes anything.
            auto* section = new design::CardSection(
                client::Strings::launch().text(exportText(QString::fromLatin1(titleKey(which)))),
                [this, which] { return isOpen(which); },
                [this, which](bool open) { setOpen(which, open); }, {}, nullptr, body, ticker,
                content);
            section->setObjectName(QString::fromLatin1(titleKey(which)));
            // Stored under the section's own number, not its place on screen, so reordering
            // kSections does not disturb section().
            sections_[std::size_t(which)] = section;
            // Installed after the entry is stored, because eventFilter finds the section by
            // searching sections_ for this body.
            body->installEventFilter(this);
            stack->addWidget(section);
        }
        // Takes up the spare height, so short sections stay at the top instead of being spread
        // out.
        stack->addStretch(1);
        area->setWidget(content);
        // setWidget turns the content's fill on; the card shows through.
        content->setAutoFillBackground(false);
        columns_[std::size_t(c)] = area;
        // Equal shares of the width, whatever the sections hold.
        area->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Expanding);
        row->addWidget(area, 1);
    }
}

// Returns a body without a parent, which the constructor passes on to the CardSection. The body is
// also remembered in the member for its section, where body() finds it. The settings widget inside
// is a child of the body and goes with it.
QWidget* ExportSettingsPanel::makeBody(Section section, style::FrameTicker& ticker) {
    auto* body = new QWidget;
    body->setObjectName(QStringLiteral("body.%1").arg(QString::fromLatin1(titleKey(section))));
    auto* stack = new QVBoxLayout(body);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(kBodySpacing);
    stack->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    switch (section) {
        case Section::file:
            fileSection_ = body;
            stack->addWidget(new ExportFileSection(*model_, photos_, ticker, body));
            break;
        case Section::size:
            sizeSection_ = body;
            stack->addWidget(new ExportSizeSection(*model_, ticker, body));
            break;
        case Section::frame:
            frameSection_ = body;
            stack->addWidget(new ExportFrameSection(*model_, ticker, body));
            break;
        case Section::watermark:
            watermarkSection_ = body;
            stack->addWidget(new ExportWatermarkSection(*model_, ticker, body));
            break;
        case Section::name:
            nameSection_ = body;
            // The name section reads and sets customNaming_ through these two callbacks, so the
            // flag belongs to the panel and is not part of the export settings written here.
            stack->addWidget(new ExportNameSection(
                *model_, sample_, [this] { return customNaming_; },
                [this](bool custom) { customNaming_ = custom; }, body));
            break;
        case Section::place:
            placeSection_ = body;
            stack->addWidget(new ExportPlaceSection(*model_, body));
            break;
    }
    return body;
}

// Qt sends a LayoutRequest to a body when its layout has become invalid, for example after a
// watermark row is hidden. The event is only observed: it is passed on, so the body still lays
// itself out.
bool ExportSettingsPanel::eventFilter(QObject* watched, QEvent* event) {
    // A body whose fields change asks its section for a new height.
    if (event->type() == QEvent::LayoutRequest) {
        for (design::CardSection* section : sections_) {
            // The null test matters during construction, when the sections of later columns have
            // not been stored yet.
            if (section && section->content() == watched) {
                // updateGeometry tells the column's layout that the size hint has changed, while
                // the resize applies the new height at once and keeps the width.
                section->updateGeometry();
                section->resize(section->width(), section->sizeHint().height());
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Only records the state for isOpen and moves no widget. Opening an open section or closing a
// closed one changes nothing.
void ExportSettingsPanel::setOpen(Section section, bool open) {
    if (open) {
        opened_.insert(section);
    } else {
        opened_.erase(section);
    }
}

// The same key gives the section its title and its object name, and with a "body." prefix the name
// of its body.
const char* ExportSettingsPanel::titleKey(Section section) {
    switch (section) {
        case Section::file:
            return "export.section.file";
        case Section::size:
            return "export.section.size";
        case Section::frame:
            return "export.section.frame";
        case Section::watermark:
            return "export.section.watermark";
        case Section::name:
            return "export.section.name";
        case Section::place:
            return "export.section.place";
    }
    return "";
}

// The index is not checked, so the argument must be one of the enum's values.
design::CardSection* ExportSettingsPanel::section(Section section) const {
    return sections_[std::size_t(section)];
}

// Gives the wrapper made by makeBody, not the settings widget inside it.
QWidget* ExportSettingsPanel::body(Section section) const {
    switch (section) {
        case Section::file:
            return fileSection_;
        case Section::size:
            return sizeSection_;
        case Section::frame:
            return frameSection_;
        case Section::watermark:
            return watermarkSection_;
        case Section::name:
            return nameSection_;
        case Section::place:
            return placeSection_;
    }
    return nullptr;
}

}  // namespace palomir::exporting
