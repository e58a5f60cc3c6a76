/*
 * Builds the library panel for the selected photos and keeps it in step with the model.
 * SelectionFacts::of() reduces the model's selection, current photo and loaded pages to one set of
 * facts; follow() takes them anew on the model's change signals and writes them into the header,
 * rating, flag buttons and look tiles. It then starts a fetch of a single photo's details, whose
 * answer reaches the capture table, place and tag chips through showDetails(). Fetches start only
 * while the panel is visible, and hiding it cancels them. The tag entry has its own state, made of
 * the model's editsTag and the field's focus.
 */
#include "palomir/library/selection_panel.hpp"

#include <QEvent>
#include <QFocusEvent>
#include <QGraphicsOpacityEffect>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>

#include "palomir/design/labels.hpp"
#include "palomir/design/rating_control.hpp"
#include "palomir/library/capture_place.hpp"
#include "palomir/library/capture_table.hpp"
#include "palomir/library/library_view_text.hpp"
#include "palomir/library/look_tiles.hpp"
#include "palomir/library/merge_buttons.hpp"
#include "palomir/library/tag_views.hpp"
#include "palomir/style/glass_painter.hpp"
#include "palomir/style/motion.hpp"
#include "palomir/style/motion_views.hpp"
#include "palomir/style/symbol_catalog.hpp"
#include "palomir/style/typography.hpp"
#include "palomir/style/view_context.hpp"

namespace palomir::library {
namespace {

// Used to build the tags section and to find it again in editsTagChanged(), where at() throws for
// a key that was not stored.
const QString kTagsKey = QStringLiteral("library.panel.tags");

// One line of plain text in a theme ink, cut at its end when too long.
class OneLineLabel final : public QWidget {
  public:
    // The ink is a function of the theme that paintEvent() calls, so a repaint is enough to take
    // on new colours.
    OneLineLabel(const QFont& font, design::InkRole ink) : ink_(std::move(ink)) {
        follower_.follow(this, [this] { update(); });
        setFont(font);
        // Ignored keeps a long name from widening the panel: the layout sets the width and
        // paintEvent() cuts the text to it.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        setFixedHeight(QFontMetrics(font).height());
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    const QString& text() const { return text_; }
    void setText(const QString& text) {
        if (text == text_) return;
        text_ = text;
        // The text is painted by hand, so assistive tools can learn it only from the accessible
        // name.
        setAccessibleName(text);
        update();
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setPen(ink_(style::ViewContext::themeOf(this)));
        painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                         fontMetrics().elidedText(text_, Qt::ElideRight, width()));
    }

  private:
    QString text_;
    design::InkRole ink_;
    design::ContextFollower follower_;
};

// A section of the stack: its title in the section-label style over its
// content, inset on all sides, with a hairline rule along its top.
class PanelSection final : public QWidget {
  public:
    PanelSection(const QString& titleKey, int spacing) {
        follower_.follow(this, [this] { update(); });
        // The title key doubles as the object name, which the panel's constructor then uses as the
        // key into sections_.
        setObjectName(titleKey);
        auto* column = new QVBoxLayout(this);
        const int inset = int(SelectionPanel::kInset);
        column->setContentsMargins(inset, inset, inset, inset);
        column->setSpacing(10);
        const style::TextStyle label = style::sectionLabel(QColor());
        auto* title = new design::TextLabel(
            label.apply(viewString(titleKey)), label.font,
            [](const style::Theme& theme) { return theme.secondaryInk(); }, false);
        title->setObjectName(QStringLiteral("sectionTitle"));
        column->addWidget(title);
        // Callers add their widgets to this inner layout. The outer column keeps 10 points between
        // title and content, while the spacing argument applies between the content's own items.
        content = new QVBoxLayout;
        content->setContentsMargins(0, 0, 0, 0);
        content->setSpacing(spacing);
        column->addLayout(content);
    }
    QVBoxLayout* content;

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        const double inset = SelectionPanel::kInset;
        // The rule stops at the inset on both sides: at a width of 300 and an inset of 14, say, it
        // runs from 14 to 286.
        painter.fillRect(QRectF(inset, 0, width() - 2 * inset, 1),
                         style::ViewContext::themeOf(this).hairline());
    }

  private:
    design::ContextFollower follower_;
};

// The choice and flag buttons: a title (and a key letter, only shown) centred
// on a rounded control fill, 26 points tall and as wide as offered.
class ChoiceButton final : public QAbstractButton {
  public:
    ChoiceButton(const QString& titleKey, QString keyLetter = {})
        : keyLetter_(std::move(keyLetter)) {
        follower_.follow(this, [this] { update(); });
        setObjectName(titleKey);
        setText(viewString(titleKey));
        // Without a focus policy a click leaves the keyboard where it was, for instance in the tag
        // field.
        setFocusPolicy(Qt::NoFocus);
        setFixedHeight(int(SelectionPanel::kButtonHeight));
        // The width hint is ignored, so buttons added with equal stretch share their row evenly
        // whatever their titles' lengths.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    }
    QSize sizeHint() const override { return {60, int(SelectionPanel::kButtonHeight)}; }

  protected:
    void paintEvent(QPaintEvent*) override {
        const style::Theme theme = style::ViewContext::themeOf(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QPainterPath shape =
            style::continuousRoundedRect(QRectF(rect()), SelectionPanel::kButtonRadius);
        painter.fillPath(shape, theme.controlFill());
        if (isChecked()) {
            // The flag the photos carry: the accent rim inside the edge.
            const QPainterPath rim = style::continuousRoundedRect(
                QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), SelectionPanel::kButtonRadius);
            // A 1-point pen straddles its path, so the half-point inset above keeps the whole
            // stroke within the widget.
            painter.strokePath(rim, QPen(theme.accentRim(), 1));
        }
        const QFontMetricsF body(style::Typography::body());
        const QFontMetricsF numeric(style::Typography::numeric());
        // The 6 is the gap between title and key letter, counted only when there is a letter;
        // drawing the letter below uses the same gap.
        const double keyWidth =
            keyLetter_.isEmpty() ? 0 : 6 + numeric.horizontalAdvance(keyLetter_);
        // Title and letter are centred as one group, and only the title gives way. At a width of
        // 100 with a letter 8 wide, keyWidth is 14 and the title may take 78; a title 40 wide then
        // starts at 23 and the letter at 69. The max keeps the room from going negative on a very
        // narrow button.
        const double room = std::max(0.0, width() - 8 - keyWidth);
        const QString title = body.elidedText(text(), Qt::ElideRight, room);
        const double titleWidth = body.horizontalAdvance(title);
        const double left = (width() - titleWidth - keyWidth) / 2;
        // Centres the body font's ascent and descent in the height: with a height of 26, an ascent
        // of 12 and a descent of 3 the baseline is at 17.5. The key letter uses the same baseline
        // although its font differs.
        const double baseline = (height() + body.ascent() - body.descent()) / 2;
        painter.setFont(style::Typography::body());
        painter.setPen(theme.primaryInk());
        painter.drawText(QPointF(left, baseline), title);
        if (!keyLetter_.isEmpty()) {
            painter.setFont(style::Typography::numeric());
            painter.setPen(theme.secondaryInk());
            painter.drawText(QPointF(left + titleWidth + 6, baseline), keyLetter_);
        }
    }

  private:
    QString keyLetter_;
    design::ContextFollower follower_;
};

// A further action: its symbol in a 16-point frame, the title on one line,
// the whole 26-point row taking clicks.
class ActionButton final : public QAbstractButton {
  public:
    ActionButton(const QString& titleKey, QString symbol) : symbol_(std::move(symbol)) {
        follower_.follow(this, [this] { update(); });
        setObjectName(titleKey);
        setText(viewString(titleKey));
        setFocusPolicy(Qt::NoFocus);
        setFixedHeight(int(SelectionPanel::kButtonHeight));
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    QSize sizeHint() const override { return {120, int(SelectionPanel::kButtonHeight)}; }

  protected:
    void paintEvent(QPaintEvent*) override {
        const QColor ink = style::ViewContext::themeOf(this).ink();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // An 11-point glyph centred in the 16-point frame: 2.5 on each side, and 7.5 above and
        // below in a 26-point row.
        const QRectF glyph(2.5, (height() - 11) / 2.0, 11, 11);
        if (style::SymbolCatalog::contains(symbol_)) {
            style::SymbolCatalog::paint(painter, symbol_, glyph, ink);
        } else {
            // A circled minus, drawn here where the catalog has none.
            painter.setPen(QPen(ink, 1.1));
            painter.setBrush(Qt::NoBrush);
            // Half the pen's width is taken off each side, so the circle's outer edge meets the
            // glyph frame without passing it.
            painter.drawEllipse(glyph.adjusted(0.55, 0.55, -0.55, -0.55));
            painter.drawLine(QPointF(glyph.left() + 3, glyph.center().y()),
                             QPointF(glyph.right() - 3, glyph.center().y()));
        }
        painter.setFont(style::Typography::body());
        painter.setPen(ink);
        // The title starts 10 points after the symbol's 16-point frame, and the same 26 points
        // come off its width.
        const QRectF title(16 + 10, 0, width() - 26, height());
        painter.drawText(title, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                         fontMetrics().elidedText(text(), Qt::ElideRight, int(title.width())));
    }

  private:
    QString symbol_;
    design::ContextFollower follower_;
};

// Wraps content in a holder with the panel's side margins. Hiding the holder removes the margins
// along with the content, which is why the panel toggles placeArea_ and not the place view itself.
// The holder has no parent until the caller adds it to a layout.
QWidget* inset(QWidget* content, int bottom) {
    auto* holder = new QWidget;
    auto* layout = new QVBoxLayout(holder);
    const int side = int(SelectionPanel::kInset);
    layout->setContentsMargins(side, 0, side, bottom);
    layout->addWidget(content);
    return holder;
}

}  // namespace

// With a selection the facts describe the selected photos, without one the current photo. The
// photo pointers point into the model's loaded pages and hold only until those change, so follow()
// has to take the facts again on photosChanged.
SelectionFacts SelectionFacts::of(const LibraryModel& model) {
    SelectionFacts facts;
    const PhotoSelection& selection = model.selection().value();
    const std::optional<QString>& current = model.currentID();
    const bool selects = !selection.isEmpty();
    for (const palomir::v1::VersionSummary& photo : model.pages().photos()) {
        const QString id = QString::fromStdString(photo.version_id());
        if (selects ? selection.isSelected(id) : (current && id == *current))
            facts.actedOn.push_back(&photo);
    }
    // Counts the whole selection, while actedOn holds just the photos among the loaded pages; the
    // count can therefore be larger than actedOn.
    facts.count = selects ? model.selection().selectionCount() : (current ? 1 : 0);
    // Details belong to exactly one photo: the current one when nothing is selected, or the single
    // selected one. Two or more ids, or a mode that is not explicit, leave detailID empty.
    if (selection.mode.kind == PhotoSelection::Mode::Case::explicit_) {
        if (selection.mode.ids.isEmpty())
            facts.detailID = current;
        else if (selection.mode.ids.size() == 1)
            facts.detailID = *selection.mode.ids.begin();
    }
    if (!facts.actedOn.empty()) {
        const std::uint32_t first = facts.actedOn.front()->rating();
        const bool same = std::all_of(facts.actedOn.begin(), facts.actedOn.end(),
                                      [&](const auto* photo) { return photo->rating() == first; });
        // Mixed ratings read as 0, the same as photos that all carry a rating of 0. Ratings of 3,
        // 3 and 4 give 0; 3, 3 and 3 give 3.
        facts.commonRating = same ? first : 0;
        const palomir::v1::Flag flag = facts.actedOn.front()->flag();
        if (std::all_of(facts.actedOn.begin(), facts.actedOn.end(),
                        [&](const auto* photo) { return photo->flag() == flag; }))
            facts.commonFlag = flag;
    }
    // detailID can name a photo outside the loaded pages. detailed then stays null, and
    // showUnloadedFacts() fills in from the fetched details.
    if (facts.detailID)
        for (const palomir::v1::VersionSummary& photo : model.pages().photos())
            if (QString::fromStdString(photo.version_id()) == *facts.detailID) {
                facts.detailed = &photo;
                break;
            }
    // Any part that changes makes startFetch() ask again. Photo a at revision 3, rating 4 and
    // change count 7 gives "a/3/4/7"; the same photo outside the loaded pages gives "a//7", and no
    // photo gives "//7".
    facts.detailsKey =
        facts.detailID.value_or(QString()) + QLatin1Char('/') +
        (facts.detailed
             ? QStringLiteral("%1/%2").arg(facts.detailed->revision()).arg(facts.detailed->rating())
             : QString()) +
        QLatin1Char('/') + QString::number(model.changes());
    facts.hasSidecarConflict =
        std::any_of(facts.actedOn.begin(), facts.actedOn.end(),
                    [](const auto* photo) { return photo->sidecar_conflict(); });
    return facts;
}

SelectionPanel::SelectionPanel(LibraryModel& model, style::FrameTicker& ticker,
                               client::Clock& clock, PlaceMap places, QWidget* parent)
    : QScrollArea(parent),
      model_(&model),
      ticker_(ticker),
      clock_(clock),
      places_(std::move(places)),
      editsTag_(model.editsTag()) {
    setObjectName(QStringLiteral("SelectionPanel"));
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setWidgetResizable(true);
    viewport()->setAutoFillBackground(false);

    stack_ = new QWidget;
    stack_->setObjectName(QStringLiteral("panelStack"));
    dimming_ = new QGraphicsOpacityEffect(stack_);
    dimming_->setOpacity(1);
    // The effect is switched on only while the panel is dimmed, so a stack at full opacity is
    // painted directly. stackOpacity() relies on this and reports 1 for a disabled effect.
    dimming_->setEnabled(false);
    stack_->setGraphicsEffect(dimming_);
    column_ = new QVBoxLayout(stack_);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(0);

    // Header.
    header_ = new QWidget;
    header_->setObjectName(QStringLiteral("panelHeader"));
    header_->setFixedHeight(int(kHeaderHeight));
    auto* headerRow = new QHBoxLayout(header_);
    headerRow->setContentsMargins(int(kInset), 0, int(kInset), 0);
    auto* headerText = new OneLineLabel(
        style::Typography::heading(), [](const style::Theme& theme) { return theme.primaryInk(); });
    headerText->setObjectName(QStringLiteral("headerText"));
    headerRow->addWidget(headerText, 1, Qt::AlignVCenter);
    column_->addWidget(header_);

    // Details.
    detailsArea_ = new QWidget;
    detailsArea_->setObjectName(QStringLiteral("detailsArea"));
    auto* detailsColumn = new QVBoxLayout(detailsArea_);
    detailsColumn->setContentsMargins(0, 0, 0, 0);
    detailsColumn->setSpacing(0);
    captureTable_ = new CaptureTable(palomir::v1::GetVersionResponse());
    detailsColumn->addWidget(inset(captureTable_, 12));
    capturePlace_ = new CapturePlace(palomir::v1::GeoLocation(), places_);
    placeArea_ = inset(capturePlace_, 12);
    detailsColumn->addWidget(placeArea_);
    // Stays hidden until showDetails() has an answer to show; the table starts from an empty
    // response.
    detailsArea_->hide();
    column_->addWidget(detailsArea_);

    // Sidecar conflicts.
    auto* sidecar = new PanelSection(QStringLiteral("library.panel.sidecar"), 8);
    auto* message = new design::TextLabel(
        viewString(QStringLiteral("library.panel.sidecarMessage")), style::Typography::body(),
        [](const style::Theme& theme) { return theme.ink(); }, true);
    sidecar->content->addWidget(message);
    auto* choices = new QHBoxLayout;
    choices->setSpacing(6);
    for (const auto& [key, takeSidecar] :
         {std::pair{QStringLiteral("library.panel.useSidecar"), true},
          std::pair{QStringLiteral("library.panel.keepLibrary"), false}}) {
        auto* button = new ChoiceButton(key);
        // The capture copies the value, because the binding refers into the loop's list, which is
        // gone by the time of a click.
        connect(button, &QAbstractButton::clicked, this,
                [this, take = takeSidecar] { model_->resolveSidecarConflicts(take); });
        choices->addWidget(button, 1);
        buttons_[key] = button;
    }
    sidecar->content->addLayout(choices);
    sidecar->hide();
    sections_[sidecar->objectName()] = sidecar;
    column_->addWidget(sidecar);

    // Sorting out.
    auto* sortOut = new PanelSection(QStringLiteral("library.panel.sortOut"), 10);
    rating_ = new design::RatingControl(
        0, 14, false, true,
        [this](int rating) { model_->marks().setRating(std::uint32_t(rating), std::nullopt); },
        ticker_);
    sortOut->content->addWidget(rating_, 0, Qt::AlignLeft);
    auto* flags = new QHBoxLayout;
    flags->setSpacing(6);
    for (const auto& [key, letter, flag] :
         {std::tuple{QStringLiteral("library.command.pick"), QStringLiteral("P"),
                     palomir::v1::FLAG_PICKED},
          std::tuple{QStringLiteral("library.command.reject"), QStringLiteral("X"),
                     palomir::v1::FLAG_REJECTED},
          std::tuple{QStringLiteral("library.panel.clear"), QStringLiteral("U"),
                     palomir::v1::FLAG_UNFLAGGED}}) {
        auto* button = new ChoiceButton(key, letter);
        // Pick and Reject show when the photos carry their flag; Clear is an
        // action only, lit by no state.
        button->setCheckable(flag != palomir::v1::FLAG_UNFLAGGED);
        connect(button, &QAbstractButton::clicked, this, [this, f = flag] {
            model_->marks().setFlag(f, std::nullopt);
            // A click toggles a checkable button by itself. follow() sets the checked state back
            // to what the photos' flag says, so a second click on Pick does not leave it unlit
            // while the photos are still picked.
            follow();
        });
        flags->addWidget(button, 1);
        buttons_[key] = button;
    }
    sortOut->content->addLayout(flags);
    sections_[sortOut->objectName()] = sortOut;
    column_->addWidget(sortOut);

    // Looks.
    auto* looks = new PanelSection(QStringLiteral("library.panel.looks"), 0);
    noLooks_ = new design::TextLabel(
        viewString(QStringLiteral("library.panel.noLooks")), style::Typography::body(),
        [](const style::Theme& theme) { return theme.secondaryInk(); }, false);
    noLooks_->setObjectName(QStringLiteral("noLooks"));
    looks->content->addWidget(noLooks_);
    looksGrid_ = new QWidget;
    looksGrid_->setObjectName(QStringLiteral("looksGrid"));
    looksCells_ = new QGridLayout(looksGrid_);
    looksCells_->setContentsMargins(0, 0, 0, 0);
    looksCells_->setHorizontalSpacing(6);
    looksCells_->setVerticalSpacing(6);
    // Equal stretch gives two columns of the same share; followLooks() places the tiles by this
    // number of columns.
    for (int c = 0; c < 2; ++c) {
        looksCells_->setColumnStretch(c, 1);
        looksCells_->setColumnMinimumWidth(c, 10);
    }
    looks->content->addWidget(looksGrid_);
    sections_[looks->objectName()] = looks;
    column_->addWidget(looks);

    // Merges.
    auto* merges = new PanelSection(QStringLiteral("library.panel.merge"), 0);
    merge_ = new MergeButtons(model);
    merges->content->addWidget(merge_);
    sections_[merges->objectName()] = merges;
    column_->addWidget(merges);

    // Tags.
    auto* tags = new PanelSection(kTagsKey, 8);
    chips_ = new TagChips({}, [this](const QString& tag) { model_->removeTag(tag); });
    chips_->hide();
    tags->content->addWidget(chips_);
    field_ = new TagField(ticker_, nullptr, editsTag_);
    // The filter lets the panel see the field's focus changes and Escape before the field handles
    // them.
    field_->installEventFilter(this);
    connect(field_, &QLineEdit::returnPressed, this, [this] { submitTag(); });
    tags->content->addWidget(field_);
    sections_[tags->objectName()] = tags;
    column_->addWidget(tags);

    // Further actions.
    auto* also = new PanelSection(QStringLiteral("library.panel.also"), 1);
    auto* copies = new ActionButton(QStringLiteral("library.panel.virtualCopies"),
                                    QStringLiteral("square.on.square"));
    connect(copies, &QAbstractButton::clicked, this,
            [this] { model_->createVirtualCopies(std::nullopt); });
    auto* remove =
        new ActionButton(QStringLiteral("library.panel.remove"), QStringLiteral("minus.circle"));
    connect(remove, &QAbstractButton::clicked, this,
            [this] { model_->removals().askToRemove(std::nullopt); });
    for (ActionButton* button : {copies, remove}) {
        also->content->addWidget(button);
        buttons_[button->objectName()] = button;
    }
    sections_[also->objectName()] = also;
    column_->addWidget(also);
    column_->addStretch(1);

    setWidget(stack_);
    // setWidget turns the content's own fill on, in the window's colour, which
    // is the backdrop's: on a light backdrop the card's glass would go and its
    // light texts stand on light grey.
    stack_->setAutoFillBackground(false);

    // A resting motion that drives nothing yet; editsTagChanged() replaces it with one that starts
    // at the current scroll position.
    scrolling_ = style::motion(this, ticker_, style::Motion::gentle(), 0.0);

    const auto again = [this] { follow(); };
    // The signals that can alter the facts share one slot, since follow() recomputes everything
    // from the model and may safely run more often than needed.
    connect(&model.selection(), &LibrarySelection::changed, this, again);
    connect(&model, &LibraryModel::currentChanged, this, again);
    connect(&model.pages(), &PhotoPages::photosChanged, this, again);
    connect(&model.pages(), &PhotoPages::loadingChanged, this, again);
    connect(&model, &LibraryModel::changesChanged, this, again);
    connect(&model, &LibraryModel::commandsChanged, this, again);
    connect(&model.looks(), &LibraryLooks::presetsChanged, this, [this] { followLooks(); });
    connect(&model, &LibraryModel::editsTagChanged, this, [this] { editsTagChanged(); });
    follow();
    // Runs after follow(), because the tiles take their preview photo from facts_.
    followLooks();
}

SelectionPanel::~SelectionPanel() {
    // The tile and field pointers die with the stack; nothing must reach them.
    scope_.cancelAll();
    focusScope_.cancelAll();
}

// The header holds a single child widget, which is what lets findChild pick out the label. The
// reference shows the new text after a later setText().
const QString& SelectionPanel::headerText() const {
    return header_->findChild<OneLineLabel*>()->text();
}

double SelectionPanel::stackOpacity() const {
    return dimming_->isEnabled() ? dimming_->opacity() : 1.0;
}

// Gives null for a key without a section; button() does the same for its keys.
QWidget* SelectionPanel::section(const QString& titleKey) const {
    const auto found = sections_.find(titleKey);
    return found == sections_.end() ? nullptr : found->second;
}

QAbstractButton* SelectionPanel::button(const QString& titleKey) const {
    const auto found = buttons_.find(titleKey);
    return found == buttons_.end() ? nullptr : found->second;
}

// Recomputes the facts and shows them. It needs all sections and buttons in place, as the at()
// lookups throw for a missing key, so the constructor calls it last but for followLooks().
void SelectionPanel::follow() {
    facts_ = SelectionFacts::of(*model_);
    const bool any = facts_.count != 0;
    QString header;
    if (!any)
        header = viewString(QStringLiteral("library.panel.nothing"));
    else if (facts_.detailID && facts_.detailed)
        header = QString::fromStdString(facts_.detailed->name());
    else
        header = viewString(QStringLiteral("library.panel.count %lld"), {facts_.count});
    header_->findChild<OneLineLabel*>()->setText(header);
    // Disabling the stack disables everything in it, so no button or field can act while there is
    // no photo to act on.
    stack_->setEnabled(any);
    dimming_->setOpacity(any ? 1.0 : kDimmedOpacity);
    dimming_->setEnabled(!any);
    rating_->setRating(int(facts_.commonRating));
    // Mixed flags leave commonFlag empty, which equals neither value, so both buttons go unlit.
    // Clear is left out because it is not checkable.
    for (const auto& [key, flag] :
         {std::pair{QStringLiteral("library.command.pick"), palomir::v1::FLAG_PICKED},
          std::pair{QStringLiteral("library.command.reject"), palomir::v1::FLAG_REJECTED}})
        buttons_.at(key)->setChecked(facts_.commonFlag == flag);
    sections_.at(QStringLiteral("library.panel.sidecar"))->setVisible(facts_.hasSidecarConflict);
    // With several photos selected there is no detailID, and the tiles preview the current photo
    // instead.
    const std::optional<QString> preview = facts_.detailID ? facts_.detailID : model_->currentID();
    for (auto& [id, tile] : tiles_) tile->setVersion(preview);
    startFetch();
    showUnloadedFacts();
}

// Fills header, rating and flags from the fetched details when the one photo is not among the
// loaded pages. It is called from both follow() and showDetails(), since either the facts or the
// answer may come last.
void SelectionPanel::showUnloadedFacts() {
    if (!facts_.detailID || facts_.detailed || !facts_.actedOn.empty() || !details_) return;
    const palomir::v1::VersionSummary& version = details_->version();
    // details_ still holds the previous photo's answer until the new one arrives. Without this
    // check, going from photo a to photo b would put a's name and rating under b.
    if (version.version_id() != facts_.detailID->toStdString()) return;
    header_->findChild<OneLineLabel*>()->setText(QString::fromStdString(version.name()));
    rating_->setRating(int(version.rating()));
    for (const auto& [key, flag] :
         {std::pair{QStringLiteral("library.command.pick"), palomir::v1::FLAG_PICKED},
          std::pair{QStringLiteral("library.command.reject"), palomir::v1::FLAG_REJECTED}})
        buttons_.at(key)->setChecked(version.flag() == flag);
}

// Rebuilds the grid in the order of the presets, reusing tiles by preset id. The layout is emptied
// first by deleting its items only; the tiles themselves stay alive in looksGrid_.
void SelectionPanel::followLooks() {
    const std::vector<palomir::v1::Preset>& presets = model_->looks().presets();
    noLooks_->setVisible(presets.empty());
    looksGrid_->setVisible(!presets.empty());
    const std::optional<QString> preview = facts_.detailID ? facts_.detailID : model_->currentID();
    std::map<std::string, LookTile*> kept;
    while (looksCells_->count() > 0) delete looksCells_->takeAt(0);
    int index = 0;
    for (const palomir::v1::Preset& preset : presets) {
        // A repeated preset id is shown once, at its first place; a second tile would overwrite
        // the first in the map and be left in the grid untracked.
        if (kept.count(preset.preset_id())) continue;
        LookTile* tile = nullptr;
        // A tile keeps its picture across reloads of the looks.
        if (const auto found = tiles_.find(preset.preset_id()); found != tiles_.end()) {
            tile = found->second;
            // Reused tiles leave the old map, so whatever remains in it after the loop belongs to
            // presets that are gone.
            tiles_.erase(found);
            tile->setPreset(preset);
            tile->setVersion(preview);
        } else {
            tile = new LookTile(*model_, preset, preview);
        }
        kept[preset.preset_id()] = tile;
        // Fills row by row over two columns: index 0 goes to (0, 0), 1 to (0, 1) and 2 to (1, 0).
        // The index counts placed tiles, so skipped duplicates leave no hole.
        looksCells_->addWidget(tile, index / 2, index % 2);
        ++index;
    }
    // Deletion waits for the event loop, so a tile that is still handling an event can finish.
    for (auto& [id, gone] : tiles_) gone->deleteLater();
    tiles_ = std::move(kept);
}

void SelectionPanel::startFetch() {
    // Returns before the key is stored, so that showEvent() still finds the fetch undone and
    // starts it.
    if (!isVisible()) return;
    // follow() runs on many signals, and this check keeps an unchanged key from starting the same
    // fetch again. An empty answer is not asked for again either, until the key changes or the
    // panel is shown anew.
    if (fetchedKey_ == facts_.detailsKey) return;
    fetchedKey_ = facts_.detailsKey;
    // A superseded fetch is cancelled and writes nothing: the previous details
    // stay until the current key's answer.
    fetching_.cancel();
    if (!facts_.detailID) {
        details_.reset();
        showDetails();
        return;
    }
    fetching_ = scope_.start(fetch(*facts_.detailID));
}

// The id is taken by value because the coroutine outlives the call that started it, and with it a
// reference to the facts' id, which follow() may replace meanwhile.
client::Task<> SelectionPanel::fetch(QString id) {
    std::optional<palomir::v1::GetVersionResponse> answer = co_await model_->details(id);
    const std::stop_token stop = co_await client::currentStopToken();
    // Checked after the wait: a fetch cancelled in the meantime must not overwrite details_ with
    // an answer for a photo no longer shown.
    if (stop.stop_requested()) co_return;
    details_ = std::move(answer);
    showDetails();
}

void SelectionPanel::showDetails() {
    // No details means that no single photo is shown or that the fetch gave nothing; both hide the
    // details and the chips, while the tag field stays.
    if (!details_) {
        detailsArea_->hide();
        chips_->hide();
        return;
    }
    captureTable_->setDetails(*details_);
    const bool located = details_->capture().has_location();
    // The place is set only when the photo has one. Otherwise the view keeps its old location,
    // unseen, as placeArea_ is hidden.
    if (located) capturePlace_->setLocation(details_->capture().location());
    placeArea_->setVisible(located);
    detailsArea_->show();
    QStringList tags;
    for (const std::string& tag : details_->tags()) tags << QString::fromStdString(tag);
    chips_->setTags(tags);
    chips_->setVisible(!tags.isEmpty());
    showUnloadedFacts();
}

void SelectionPanel::showEvent(QShowEvent* event) {
    QScrollArea::showEvent(event);
    // Cancelled before the restart, so two shows in a row do not leave two loads running.
    loadingLooks_.cancel();
    loadingLooks_ = scope_.start(model_->looks().loadPresets());
    startFetch();
}

void SelectionPanel::hideEvent(QHideEvent* event) {
    QScrollArea::hideEvent(event);
    // Both tasks end when the panel goes away; a later show starts them again.
    loadingLooks_.cancel();
    fetching_.cancel();
    // Forgetting the key makes the next show fetch again even for the same photo, whose fetch may
    // have been cancelled halfway.
    fetchedKey_.reset();
}

// Follows the model's editsTag. Switching it on lights the field, scrolls the tags section into
// view and moves the focus there; switching it off only updates the light, which stays on while
// the field is being typed in.
void SelectionPanel::editsTagChanged() {
    const bool edits = model_->editsTag();
    if (edits == editsTag_) return;
    editsTag_ = edits;
    field_->setLit(edits || typesTag_);
    if (!edits) return;
    // The tags section scrolls into view at the bottom of the panel.
    QWidget* tags = sections_.at(kTagsKey);
    // Pending layout changes are applied first, as the geometry read below would otherwise be that
    // of the previous layout.
    stack_->layout()->activate();
    // QRect's bottom() is the last row inside, hence the 1. A section from 600 with height 120
    // ends at 720; in a viewport 500 high the target is 220. A section ending at 300 would give
    // -200, which the clamp turns into 0.
    const int bottom = tags->geometry().bottom() + 1 - viewport()->height();
    const int target = std::clamp(bottom, 0, std::max(0, stack_->height() - viewport()->height()));
    const int now = verticalScrollBar()->value();
    if (target != now) {
        // From where the panel stands now, whatever scrolled it last.
        delete scrolling_;
        scrolling_ = style::motion(this, ticker_, style::Motion::gentle(), double(now));
        connect(scrolling_, &style::MotionModifier::presentedChanged, this, [this] {
            verticalScrollBar()->setValue(int(std::lround(scrolling_->presented().toDouble())));
        });
        // Set after the connection, so that the first presented values already reach the scroll
        // bar. The bar is never drawn, but its value still moves the content.
        scrolling_->setValue(double(target));
    }
    focusScope_.start(focusField());
}

client::Task<> SelectionPanel::focusField() {
    // The focus comes after the delay, or as soon as the wait ends early.
    co_await clock_.sleep(kFocusDelay);
    // Set ahead of the focus, so the FocusIn that follows finds the state unchanged and
    // setTypesTag() returns at once.
    setTypesTag(true);
    field_->setFocus(Qt::OtherFocusReason);
}

void SelectionPanel::setTypesTag(bool types) {
    if (types == typesTag_) return;
    // Stored before the calls below, because telling the model can lead back into
    // editsTagChanged(), which reads typesTag_ to decide the light.
    typesTag_ = types;
    field_->setLit(model_->editsTag() || typesTag_);
    // Losing the focus ends the entry in the model too, so editsTag does not stay on with nobody
    // typing.
    if (!types) model_->setEditsTag(false);
}

bool SelectionPanel::eventFilter(QObject* watched, QEvent* event) {
    if (watched == field_) {
        // Focus events are only observed and still go on to the field.
        if (event->type() == QEvent::FocusIn)
            setTypesTag(true);
        else if (event->type() == QEvent::FocusOut)
            setTypesTag(false);
        else if (event->type() == QEvent::KeyPress &&
                 static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
            // Escape ends the entry: the typed text goes and the keyboard
            // returns to the photos.
            field_->clear();
            // Either branch takes the focus from the field. The FocusOut that results runs
            // setTypesTag(false), so Escape needs no state change of its own.
            if (focusAfterTags_)
                focusAfterTags_->setFocus(Qt::OtherFocusReason);
            else
                field_->clearFocus();
            // The key is consumed here and does not reach the field or its parents.
            return true;
        }
    }
    return QScrollArea::eventFilter(watched, event);
}

// Return leads here. The focus is not moved, so several tags can be entered one after the other.
void SelectionPanel::submitTag() {
    // The model trims the text and adds nothing for a blank one; the field is
    // emptied either way.
    model_->addTag(field_->text(), std::nullopt);
    field_->clear();
}

}  // namespace palomir::library
