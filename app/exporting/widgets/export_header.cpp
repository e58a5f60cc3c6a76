/*
 * Builds the bar at the top of the export page, with title, photo count, presets menu and close
 * button, and the small card that asks for the name of a new preset. The menu is filled from the
 * model's presets whenever they change and again just before it opens; applying and deleting go
 * straight to the model, while saving is handed to a callback. A drag on the bar is passed to the
 * window system as a window move. The card saves nothing itself: it offers the typed name and
 * enables its save button by canSave().
 */
#include "palomir/exporting/export_header.hpp"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>

#include "palomir/client/strings.hpp"
#include "palomir/design/buttons.hpp"
#include "palomir/design/card.hpp"
#include "palomir/design/drag_recognizer.hpp"
#include "palomir/design/icon_button.hpp"
#include "palomir/design/labels.hpp"
#include "palomir/design/standard_widgets.hpp"
#include "palomir/exporting/export_text.hpp"
#include "palomir/style/rim_painter.hpp"
#include "palomir/style/symbol_catalog.hpp"
#include "palomir/style/typography.hpp"

namespace palomir::exporting {

namespace {

// A data text as a menu item's title: an ampersand is no mnemonic.
QString menuTitle(const std::string& name) {
    // Qt reads a single ampersand as the mark of a shortcut letter: "B&W" would show as "BW".
    // Doubled to "B&&W", it shows as "B&W".
    return QString::fromStdString(name).replace(QLatin1Char('&'), QStringLiteral("&&"));
}

// The bar's row: presses between the controls land here and are taken, so
// that a drag on any part of the bar moves the window.
class HeaderRow final : public QWidget {
  public:
    using QWidget::QWidget;

  protected:
    // A plain QWidget ignores a press, which would then pass to its parent. Accepting it makes
    // this row the receiver of the moves and the release that follow, and the drag recognizer is
    // attached to this row.
    void mousePressEvent(QMouseEvent* event) override { event->accept(); }
    void mouseReleaseEvent(QMouseEvent* event) override { event->accept(); }
};

}  // namespace

ExportHeader::ExportHeader(ExportModel& model, std::int64_t count, double leading,
                           std::function<void()> onClose, std::function<void()> onSavePreset,
                           QWidget* parent)
    : QWidget(parent),
      model_(&model),
      onSavePreset_(std::move(onSavePreset)),
      moveHook_([](QWindow* window) {
          // windowHandle() gives null while the top widget has no native window yet; the drag then
          // moves nothing.
          if (window) window->startSystemMove();
      }) {
    setObjectName(QStringLiteral("exportHeader"));
    row_ = new HeaderRow;
    row_->setObjectName(QStringLiteral("headerRow"));
    auto* layout = new QHBoxLayout(row_);
    layout->setContentsMargins(int(leading), 0, int(kTrailing), 0);
    layout->setSpacing(int(kSpacing));

    title_ = new design::TextLabel(
        exportWord("export.page.title"), style::Typography::heading(),
        [](const style::Theme& t) { return t.primaryInk(); }, false);
    title_->setObjectName(QStringLiteral("title"));
    layout->addWidget(title_, 0, Qt::AlignVCenter);
    // The count is written once from the constructor's argument and does not follow later changes.
    count_ = new design::TextLabel(
        exportWord("export.photos %lld", {count}), style::Typography::numeric(),
        [](const style::Theme& t) { return t.ink(); }, false);
    count_->setObjectName(QStringLiteral("count"));
    layout->addWidget(count_, 0, Qt::AlignVCenter);
    layout->addStretch(1);

    presets_ = new QToolButton;
    presets_->setObjectName(QStringLiteral("presets"));
    presets_->setText(exportWord("export.presets"));
    presets_->setFont(style::Typography::body());
    // A click opens the menu straight away; the button has no action of its own.
    presets_->setPopupMode(QToolButton::InstantPopup);
    presets_->setToolButtonStyle(Qt::ToolButtonTextOnly);
    presets_->setAutoRaise(true);
    // Opening the menu by mouse leaves the keyboard focus where it was.
    presets_->setFocusPolicy(Qt::NoFocus);
    presets_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // setMenu() does not take ownership, so the menu gets the button as its parent to be deleted
    // with it.
    menu_ = new QMenu(presets_);
    menu_->setObjectName(QStringLiteral("presetsMenu"));
    presets_->setMenu(menu_);
    // Whatever the model holds when the menu opens.
    connect(menu_, &QMenu::aboutToShow, this, &ExportHeader::rebuildMenu);
    // Keeps a menu that is already open in step with the model as well.
    connect(&model, &ExportModel::presetsChanged, this, &ExportHeader::rebuildMenu);
    layout->addWidget(presets_, 0, Qt::AlignVCenter);

    close_ = new design::IconButton(style::symbol("xmark"), exportWord("export.close"), false,
                                    kCloseSize, [onClose = std::move(onClose)] {
                                        // The callback may be empty, and the button then does
                                        // nothing.
                                        if (onClose) onClose();
                                    });
    close_->setObjectName(QStringLiteral("close"));
    layout->addWidget(close_, 0, Qt::AlignVCenter);

    card_ = new design::Card(row_, style::roundedRectShape(design::kCardRadius));
    card_->setFixedHeight(int(kHeight));
    auto* holder = new QVBoxLayout(this);
    holder->setContentsMargins(0, 0, 0, 0);
    holder->addWidget(card_);
    setFixedHeight(int(kHeight));

    drag_ = new design::DragRecognizer(row_, kMoveDistance);
    drag_->changed = [this](const design::DragRecognizer::Drag&) {
        // The system takes the pointer from here on; once per drag.
        if (moving_) return;
        // Set before the hook is called. changed can come many times in a drag, and a second
        // system move must not be asked for while the first one runs.
        moving_ = true;
        if (QWidget* top = window(); top && moveHook_) moveHook_(top->windowHandle());
    };
    // Both ways out of a drag reset the flag; if either left it set, the next drag would be
    // ignored.
    drag_->ended = [this](const design::DragRecognizer::Drag&) { moving_ = false; };
    drag_->cancelled = [this] { moving_ = false; };
    rebuildMenu();
}

// Disabling the button does not close a menu that is already open, so it is closed as well.
// Otherwise a preset could still be applied or deleted from it during a run.
void ExportHeader::setRunActive(bool active) {
    presets_->setEnabled(!active);
    if (active) menu_->close();
}

// With two presets the menu holds two entries to apply them, a separator, the save entry and a
// submenu with two entries to delete them. With none it holds the save entry alone.
void ExportHeader::rebuildMenu() {
    menu_->clear();
    // Checked after the clearing, so that a model that is gone leaves no old presets on offer.
    if (!model_) return;
    const QPointer<ExportModel> model = model_;
    const std::vector<palomir::v1::ExportPreset>& presets = model->presets();
    for (const palomir::v1::ExportPreset& preset : presets) {
        QAction* apply = menu_->addAction(menuTitle(preset.name()));
        // Named by id, not by title, so two presets with the same name can still be told apart.
        apply->setObjectName(QString::fromStdString("apply:" + preset.export_preset_id()));
        // The preset is captured by value: presets refers to the model's own list, which may have
        // changed by the time the entry is chosen. The model is a QPointer for the same reason.
        connect(apply, &QAction::triggered, this, [model, preset] {
            if (model) model->apply(preset);
        });
    }
    if (!presets.empty()) menu_->addSeparator();
    QAction* save = menu_->addAction(exportWord("export.preset.save"));
    save->setObjectName(QStringLiteral("savePreset"));
    connect(save, &QAction::triggered, this, [this] {
        if (onSavePreset_) onSavePreset_();
    });
    if (presets.empty()) return;
    QMenu* remove = menu_->addMenu(exportWord("export.preset.delete"));
    remove->setObjectName(QStringLiteral("deletePresets"));
    for (const palomir::v1::ExportPreset& preset : presets) {
        QAction* item = remove->addAction(menuTitle(preset.name()));
        item->setObjectName(QString::fromStdString("delete:" + preset.export_preset_id()));
        // At once: nothing is asked.
        connect(item, &QAction::triggered, this, [model, preset] {
            if (model) model->deletePreset(preset);
        });
    }
}

SavePresetCard::SavePresetCard(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("savePresetCard"));
    constexpr int inset = 20;
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(inset, inset, inset, inset);
    column->setSpacing(12);
    auto* title = new design::TextLabel(
        exportWord("export.preset.save"), style::Typography::heading(),
        [](const style::Theme& t) { return t.primaryInk(); }, false);
    column->addWidget(title, 0, Qt::AlignLeft);
    field_ = new design::TextField;
    field_->setObjectName(QStringLiteral("presetName"));
    field_->setPlaceholderText(exportWord("export.preset.name"));
    field_->setAccessibleName(exportWord("export.preset.name"));
    column->addWidget(field_);
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    row->addStretch(1);
    cancel_ = new design::SecondaryButton(exportWord("export.cancel"));
    cancel_->setObjectName(QStringLiteral("cancel"));
    save_ = new design::SecondaryButton(exportWord("export.preset.saveButton"));
    save_->setObjectName(QStringLiteral("save"));
    save_->setDefault(true);
    // The field starts empty and has sent no textChanged yet, so the first state is set by hand.
    save_->setEnabled(false);
    row->addWidget(cancel_);
    row->addWidget(save_);
    column->addLayout(row);
    // Checked at each edit, so deleting the last letter disables the button again.
    connect(field_, &QLineEdit::textChanged, this,
            [this](const QString& typed) { save_->setEnabled(canSave(typed)); });
    auto* holder = new QVBoxLayout(this);
    holder->setContentsMargins(0, 0, 0, 0);
    holder->addWidget(design::promptCard(content));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// Gives the text exactly as typed; spaces at either end are not removed.
QString SavePresetCard::name() const { return field_->text(); }

// Only spaces and tabs count as blank: an empty name or " \t" gives false, and " a" gives true at
// the letter. Any other character, even a no-break space, counts as content.
bool SavePresetCard::canSave(const QString& name) {
    for (const QChar c : name) {
        if (c != QLatin1Char(' ') && c != QLatin1Char('\t')) return true;
    }
    return false;
}

}  // namespace palomir::exporting
