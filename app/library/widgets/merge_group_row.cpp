/*
 * Draws one row for a group of frames to be merged: a tick, a preview, a title, a strip of frame
 * thumbnails, the merge kind, its options and notes. The row holds a copy of the group and derives
 * its parts from that copy and from the preview kept by the shared Merging object. A click doesn't
 * edit the copy: it goes to Merging as a change, and the row shows a new value once setGroup hands
 * it in. Both setGroup and previewChanged end in one refresh, which must tolerate being run from
 * inside a click handler. Thumbnails load on their own in cancellable coroutines.
 */
#include "palomir/library/merge_group_row.hpp"

#include <QEvent>
#include <QFontMetricsF>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QPainter>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <stop_token>

#include "palomir/design/card.hpp"
#include "palomir/design/failure_marks.hpp"
#include "palomir/design/segmented_control.hpp"
#include "palomir/design/standard_widgets.hpp"
#include "palomir/design/with_opacity.hpp"
#include "palomir/library/merge_kind_icon.hpp"
#include "palomir/library/merge_kind_picker.hpp"
#include "palomir/library/merge_kind_tile.hpp"
#include "palomir/library/merge_texts.hpp"
#include "palomir/style/glass_painter.hpp"
#include "palomir/style/typography.hpp"
#include "palomir/style/view_context.hpp"

namespace palomir::library {

namespace v1 = palomir::v1;

namespace {

bool isPanorama(v1::MergeKind kind) { return kind == v1::MERGE_KIND_PANORAMA; }
// Names the kinds without the box, so a kind added to the enum shows it until listed here.
// showsRemove works the other way round and names the kinds that have it. Noise passes both tests,
// night sky only the second, focus neither.
bool showsAlign(v1::MergeKind kind) {
    return kind != v1::MERGE_KIND_NIGHT_SKY && kind != v1::MERGE_KIND_FOCUS &&
           kind != v1::MERGE_KIND_PANORAMA;
}
bool showsRemove(v1::MergeKind kind) {
    return kind == v1::MERGE_KIND_NOISE || kind == v1::MERGE_KIND_NIGHT_SKY;
}

// Has no parent yet; the layout it is added to gives it one, and with that an owner.
design::CheckBox* optionBox(const QString& name) {
    auto* box = new design::CheckBox(QString());
    box->setObjectName(name);
    box->setFont(style::Typography::body());
    return box;
}

// A note: a dot whose lower edge sits a point below the text's first
// baseline, and the text wrapping beside it.
QWidget* noteLine(const QString& text, bool failure, double width) {
    auto* line = new QWidget;
    auto* row = new QHBoxLayout(line);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    QWidget* dot =
        failure ? static_cast<QWidget*>(new design::FailureDot(false)) : new design::NoteDot;
    const double ascent = QFontMetricsF(style::Typography::body()).ascent();
    auto* dotHolder = new QWidget;
    auto* dotColumn = new QVBoxLayout(dotHolder);
    // The top margin puts the dot's lower edge at ascent + 1. With an ascent of 12 and a dot 6
    // high the margin is 7, so the dot ends at 13, one below the baseline at 12. A dot taller than
    // that gets no margin, as a negative one would not do.
    dotColumn->setContentsMargins(
        0, std::max(0, int(std::lround(ascent + 1 - dot->sizeHint().height()))), 0, 0);
    dotColumn->addWidget(dot);
    dotColumn->addStretch(1);
    row->addWidget(dotHolder, 0, Qt::AlignTop);
    auto* label = new design::TextLabel(
        text, style::Typography::body(),
        [](const style::Theme& theme) { return theme.primaryInk(); }, true);
    label->setObjectName(QStringLiteral("noteText"));
    // Plain text keeps a message with angle brackets from being read as markup.
    label->setTextFormat(Qt::PlainText);
    // What is left of the width after the dot and the 8 of spacing set above, but at least 40. For
    // a width of 300 and a dot 6 wide the text gets 286.
    const int textWidth = std::max(40, int(width) - dot->sizeHint().width() - 8);
    label->setFixedWidth(textWidth);
    // The height of wrapped text follows from its width, so the width is settled first and the
    // height is then fixed to match.
    label->setFixedHeight(label->heightForWidth(textWidth));
    row->addWidget(label, 0, Qt::AlignTop);
    row->addStretch(1);
    return line;
}

}  // namespace

// --- Thumbnail -----------------------------------------------------------------------

MergeFrameThumbnail::MergeFrameThumbnail(LibraryModel& library, const QString& version,
                                         QWidget* parent)
    : QWidget(parent), library_(&library) {
    follower_.follow(this);
    // The thumbnail covers the whole button it lies on; letting mouse events through is what makes
    // the button clickable.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFixedSize(int(kWidth), int(kHeight));
    setVersion(version);
    // A renewed thumbnail (an edit, a new render) is fetched again.
    connect(&library.thumbnails(), &LibraryThumbnails::generationsChanged, this, [this] {
        // The handler isn't told which version changed, so each thumbnail looks up its own
        // generation and fetches again only when that number differs. A version without an entry
        // counts as generation 0.
        if (!library_) return;
        const auto found = library_->thumbnails().generations().find(version_);
        const std::int64_t generation =
            found == library_->thumbnails().generations().end() ? 0 : found->second;
        if (generation == generation_) return;
        generation_ = generation;
        // The older load is cancelled first, so that a slow earlier answer can't replace the newer
        // image.
        loading_.cancel();
        loading_ = scope_.start(load(version_));
    });
}

// Asking again for the version already shown does nothing. started_ lets the very first call
// through even if its version equals the initial value of version_, which would otherwise never be
// loaded.
void MergeFrameThumbnail::setVersion(const QString& version) {
    if (version == version_ && started_) return;
    started_ = true;
    version_ = version;
    if (library_) {
        // The generation is noted before the load starts, so that the next generationsChanged is
        // compared with what this load was started for and doesn't fetch the same thing twice.
        const auto found = library_->thumbnails().generations().find(version);
        generation_ = found == library_->thumbnails().generations().end() ? 0 : found->second;
    }
    loading_.cancel();
    loading_ = scope_.start(load(version));
}

// The version is taken by value because the coroutine goes on after its caller has returned; a
// reference could dangle once it is suspended.
client::Task<> MergeFrameThumbnail::load(QString version) {
    if (!library_) co_return;
    std::optional<Thumbnail> thumbnail =
        co_await library_->thumbnails().thumbnail(version, kRequestedSize);
    // The token is read after the wait: a load cancelled meanwhile ends here and leaves image_ to
    // the load that took its place.
    const std::stop_token stop = co_await client::currentStopToken();
    if (stop.stop_requested()) co_return;
    // Until this line the former image stays on screen, so a renewed thumbnail doesn't flash
    // empty. A load that yields nothing clears it, and paintEvent falls back to the plain fill.
    image_ = thumbnail ? std::optional<QImage>(thumbnail->image) : std::nullopt;
    update();
}

void MergeFrameThumbnail::setOpacity(double opacity) {
    if (opacity_ == opacity) return;
    opacity_ = opacity;
    update();
}

void MergeFrameThumbnail::paintEvent(QPaintEvent*) {
    const style::Theme theme = style::ViewContext::themeOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setOpacity(opacity_);
    const QRectF frame(rect());
    const QPainterPath shape = style::continuousRoundedRect(frame, kRadius);
    // The clip rounds the corners of the image too, and cuts off what hangs over the frame below.
    painter.setClipPath(shape);
    if (!image_ || image_->isNull()) {
        painter.fillPath(shape, theme.controlFill());
        return;
    }
    // Scaled to fill, centred.
    const QSizeF size = QSizeF(image_->size()).scaled(frame.size(), Qt::KeepAspectRatioByExpanding);
    const QRectF target(frame.center().x() - size.width() / 2,
                        frame.center().y() - size.height() / 2, size.width(), size.height());
    painter.drawImage(target, *image_);
}

// --- Frame button ----------------------------------------------------------------------

// The stroke over a left-out frame: a light diagonal of an 18-point glyph box.
class MergeFrameButton::Strike final : public QWidget {
  public:
    explicit Strike(QWidget* parent) : QWidget(parent) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        const style::Theme theme = style::ViewContext::themeOf(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(theme.primaryInk(), 1.2, Qt::SolidLine, Qt::RoundCap));
        // Half the extent of the stroke: 18 * 0.36 = 6.48, so it spans 12.96 both ways around the
        // centre. As y grows downwards, it runs from lower left to upper right.
        const double half = 18.0 * 0.36;
        const QPointF centre = QRectF(rect()).center();
        painter.drawLine(QPointF(centre.x() - half, centre.y() + half),
                         QPointF(centre.x() + half, centre.y() - half));
    }
};

MergeFrameButton::MergeFrameButton(LibraryModel& library, const QString& version, QWidget* parent)
    : QAbstractButton(parent) {
    // A click on a frame leaves the keyboard focus where it was.
    setFocusPolicy(Qt::NoFocus);
    setFixedSize(int(MergeFrameThumbnail::kWidth), int(MergeFrameThumbnail::kHeight));
    // The order of creation is the stacking order: the thumbnail lies lowest, then the stroke,
    // then the dot.
    thumbnail_ = new MergeFrameThumbnail(library, version, this);
    thumbnail_->move(0, 0);
    strike_ = new Strike(this);
    strike_->setGeometry(rect());
    strike_->hide();
    note_ = new design::NoteDot(this);
    const QSize dot = note_->sizeHint();
    // Sits 3 in from the right and top edges: a dot 6 wide starts at width() - 9.
    note_->setGeometry(width() - 3 - dot.width(), 3, dot.width(), dot.height());
    note_->hide();
    setState(false, false);
}

// A frame the user left out shows the stroke and never the dot, even when notUsed is true as well.
// The dot is for a frame that was meant to take part but that the merge itself did not use.
void MergeFrameButton::setState(bool leftOut, bool notUsed) {
    leftOut_ = leftOut;
    noteShown_ = !leftOut && notUsed;
    thumbnail_->setOpacity(leftOut ? kLeftOutOpacity : 1.0);
    strike_->setVisible(leftOut);
    note_->setVisible(noteShown_);
    // Tool tips may be taken for rich text; escaping makes an angle bracket in the message show as
    // one.
    setToolTip(mergeString(noteShown_ ? QStringLiteral("library.merge.frames.notUsed")
                                      : QStringLiteral("library.merge.frames.help"))
                   .toHtmlEscaped());
}

QSize MergeFrameButton::sizeHint() const {
    return {int(MergeFrameThumbnail::kWidth), int(MergeFrameThumbnail::kHeight)};
}

// QAbstractButton leaves paintEvent pure virtual, so it has to be defined; the child widgets do
// the drawing.
void MergeFrameButton::paintEvent(QPaintEvent*) {}

// --- Frame strip -----------------------------------------------------------------------

MergeFrameStrip::MergeFrameStrip(LibraryModel& library, std::shared_ptr<Merging> merging,
                                 QWidget* parent)
    : QScrollArea(parent), library_(&library), merging_(std::move(merging)) {
    setFrameShape(QFrame::NoFrame);
    // The bars are hidden, but a strip wider than the view can still be scrolled.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setWidgetResizable(false);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    row_ = new QWidget;
    row_->setAutoFillBackground(false);
    layout_ = new QHBoxLayout(row_);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(int(kSpacing));
    // Ties the size of row_ to its layout's size hint. The scroll area doesn't resize the widget
    // itself, so this is what makes the row as wide as its frames.
    layout_->setSizeConstraint(QLayout::SetFixedSize);
    setWidget(row_);
    // The scroll area fills its widget; the strip lies on the row's well.
    row_->setAutoFillBackground(false);
    setFixedHeight(int(kHeight));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// Rebuilds the order of the frames but reuses the button of each version that stays, so its loaded
// thumbnail survives. With buttons a, b, c and a group of b, d, b, the button b is reused, d is
// made, the second b is skipped, and a and c go.
void MergeFrameStrip::setGroup(const Merging::Group& group, const std::set<QString>& notUsed) {
    group_ = group;
    std::map<QString, MergeFrameButton*> kept;
    while (QLayoutItem* item = layout_->takeAt(0)) delete item;
    for (const QString& version : group.versionIDs) {
        // A version listed twice gets one button. Its button has already moved from buttons_ to
        // kept, so without this test a second one would be made and then lost from the map.
        if (kept.contains(version)) continue;
        MergeFrameButton* button = nullptr;
        if (const auto found = buttons_.find(version); found != buttons_.end()) {
            button = found->second;
            // Taken out of the old map, so that what remains there after the loop is exactly what
            // the group no longer has.
            buttons_.erase(found);
        } else {
            button = new MergeFrameButton(*library_, version, row_);
            connect(button, &QAbstractButton::clicked, this, [this, version] {
                // The strip may be rebuilt by the change; the group is read first.
                const Merging::Group group = group_;
                if (merging_) merging_->toggleFrame(version, group);
            });
        }
        button->setState(group.leftOut.contains(version), notUsed.contains(version));
        layout_->addWidget(button);
        kept.emplace(version, button);
    }
    // Deleted later, not at once: this may run inside the clicked signal of one of these very
    // buttons, which must outlive its own handler.
    for (const auto& [version, button] : buttons_) button->deleteLater();
    buttons_ = std::move(kept);
    // Brings the row to its new width now, so that the scroll range fits the new frames.
    row_->adjustSize();
}

// Reads the layout rather than buttons_, because the map is sorted by version while the layout has
// the order in which the frames are shown.
std::vector<MergeFrameButton*> MergeFrameStrip::frames() const {
    std::vector<MergeFrameButton*> out;
    for (int i = 0; i < layout_->count(); ++i)
        if (auto* button = qobject_cast<MergeFrameButton*>(layout_->itemAt(i)->widget()))
            out.push_back(button);
    return out;
}

// As wide as all the frames together. The expanding policy lets a layout give less, and the rest
// is reached by scrolling.
QSize MergeFrameStrip::sizeHint() const { return {row_->sizeHint().width(), int(kHeight)}; }

// --- Preview area ------------------------------------------------------------------------

MergePreviewArea::MergePreviewArea(style::FrameTicker& ticker, QWidget* parent) : QWidget(parent) {
    follower_.follow(this);
    setFixedSize(int(kWidth), int(kHeight));
    spinner_ = new design::Spinner(ticker, this);
    spinner_->hide();
}

// The picture is drawn only for Content::picture; the other states pass none, which also releases
// the one held before.
void MergePreviewArea::setContent(Content content, v1::MergeKind kind,
                                  std::optional<QImage> picture) {
    content_ = content;
    kind_ = kind;
    picture_ = std::move(picture);
    if (content_ == Content::making) {
        // The spinner above the text, the pair centred with a spacing of 8.
        const double line = QFontMetricsF(style::Typography::body()).height();
        const double column = design::Spinner::kSize + 8 + line;
        spinner_->move(int((kWidth - design::Spinner::kSize) / 2),
                       int(std::lround((kHeight - column) / 2)));
        spinner_->show();
    } else {
        spinner_->hide();
    }
    update();
}

void MergePreviewArea::paintEvent(QPaintEvent*) {
    const style::Theme theme = style::ViewContext::themeOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF area(rect());
    const QPainterPath shape = style::continuousRoundedRect(area, kRadius);
    painter.setClipPath(shape);
    const QFont& font = style::Typography::body();
    const double line = QFontMetricsF(font).height();
    switch (content_) {
        case Content::picture: {
            // The faint fill shows beside a picture whose shape differs from the area's, and alone
            // when there is no picture to draw.
            painter.fillPath(shape, design::withOpacity(theme.wellFill(), 0.4));
            if (picture_ && !picture_->isNull()) {
                // Here the whole picture is kept, unlike in the thumbnails, which are cropped. In
                // an area of 200 by 100, a picture of 300 by 300 is drawn 100 by 100, starting at
                // x = 50.
                const QSizeF size =
                    QSizeF(picture_->size()).scaled(area.size(), Qt::KeepAspectRatio);
                painter.drawImage(
                    QRectF(area.center().x() - size.width() / 2,
                           area.center().y() - size.height() / 2, size.width(), size.height()),
                    *picture_);
            }
            return;
        }
        case Content::failed: {
            painter.fillPath(shape, theme.controlFill());
            // Icon, a gap of 6 and one line of text, centred as one block.
            const double column = kIconSize + 6 + line;
            const double top = (kHeight - column) / 2;
            MergeKindIcon(kind_, kIconSize)
                .paint(painter, QPointF((kWidth - kIconSize) / 2, top), theme.secondaryInk());
            painter.setFont(font);
            painter.setPen(theme.secondaryInk());
            // The text has 4 free on each side; the same kWidth - 8 is given to elidedText, so a
            // long message ends in an ellipsis rather than being cut.
            painter.drawText(QRectF(4, top + kIconSize + 6, kWidth - 8, line),
                             Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine,
                             QFontMetricsF(font).elidedText(
                                 mergeString(QStringLiteral("library.merge.previewFailed")),
                                 Qt::ElideRight, kWidth - 8));
            return;
        }
        case Content::making: {
            painter.fillPath(shape, theme.controlFill());
            // With a spinner of 16 and a line of 16 the column is 40 high. In an area 100 high it
            // starts at 30, and the text at 30 + 16 + 8 = 54. The spinner is a child widget and
            // draws itself.
            const double column = design::Spinner::kSize + 8 + line;
            const double top = (kHeight - column) / 2;
            painter.setFont(font);
            painter.setPen(theme.secondaryInk());
            painter.drawText(QRectF(4, top + design::Spinner::kSize + 8, kWidth - 8, line),
                             Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine,
                             QFontMetricsF(font).elidedText(
                                 mergeString(QStringLiteral("library.merge.previewing")),
                                 Qt::ElideRight, kWidth - 8));
            return;
        }
        case Content::kindOnly:
            painter.fillPath(shape, theme.controlFill());
            MergeKindIcon(kind_, kIconSize)
                .paint(painter, QPointF((kWidth - kIconSize) / 2, (kHeight - kIconSize) / 2),
                       theme.secondaryInk());
            return;
    }
}

// --- Row ---------------------------------------------------------------------------------

MergeGroupRow::MergeGroupRow(LibraryModel& library, std::shared_ptr<Merging> merging,
                             const Merging::Group& group, style::FrameTicker& ticker,
                             QWidget* parent)
    : QWidget(parent),
      library_(&library),
      merging_(std::move(merging)),
      group_(group),
      ticker_(ticker) {
    follower_.follow(this);
    setObjectName(QStringLiteral("MergeGroupRow"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(int(kPadding), int(kPadding), int(kPadding), int(kPadding));
    row->setSpacing(int(kSpacing));
    row->setAlignment(Qt::AlignTop);

    auto* tickHolder = new QWidget;
    auto* tickColumn = new QVBoxLayout(tickHolder);
    tickColumn->setContentsMargins(0, 4, 0, 0);
    tick_ = new design::CheckBox(QString());
    tick_->setObjectName(QStringLiteral("tick"));
    // The box has no text of its own, so it takes just the width of the square.
    tick_->setFixedWidth(design::CheckBox::kBox);
    tickColumn->addWidget(tick_);
    tickColumn->addStretch(1);
    row->addWidget(tickHolder, 0, Qt::AlignTop);
    // Connected to clicked, not toggled: clicked isn't sent by setChecked, so refresh can set the
    // boxes without each of them reporting a change back to Merging. The same holds for the option
    // boxes below.
    connect(tick_, &QAbstractButton::clicked, this,
            [this](bool on) { change([on](Merging::Group& g) { g.included = on; }); });

    preview_ = new MergePreviewArea(ticker_);
    row->addWidget(preview_, 0, Qt::AlignTop);

    auto* details = new QWidget;
    details->setObjectName(QStringLiteral("details"));
    details_ = new QVBoxLayout(details);
    details_->setContentsMargins(0, 0, 0, 0);
    details_->setSpacing(int(kDetailsSpacing));
    title_ = new design::TextLabel(
        QString(), style::Typography::label(),
        [](const style::Theme& theme) { return theme.primaryInk(); }, false);
    title_->setObjectName(QStringLiteral("title"));
    title_->setTextFormat(Qt::PlainText);
    details_->addWidget(title_);
    // The member is passed because the parameter of nearly the same name was moved from in the
    // initialiser list and is empty by now.
    strip_ = new MergeFrameStrip(library, merging_);
    details_->addWidget(strip_);
    // Stays empty here; refreshKind fills it with either a picker or a single line, depending on
    // the group.
    kindHolder_ = new QWidget;
    auto* kindRow = new QHBoxLayout(kindHolder_);
    kindRow->setContentsMargins(0, 0, 0, 0);
    details_->addWidget(kindHolder_, 0, Qt::AlignLeft);

    std::vector<design::SegmentOption> options;
    // A segment's id is the enum's number as text. The setter below turns it back with toInt, so 2
    // becomes "2" and then 2 again; the getter must build its id in the same way for a segment to
    // match.
    for (const v1::PanoramaProjection projection : kProjectionOptions)
        options.push_back({QString::number(int(projection)),
                           mergeString(projectionTitleKey(projection)), std::nullopt});
    projection_ = new design::SegmentedControl(
        options, [this] { return QString::number(int(group_.projection)); },
        [this](const QString& id) {
            const auto value = v1::PanoramaProjection(id.toInt());
            change([value](Merging::Group& g) { g.projection = value; });
        },
        false, ticker_);
    projection_->setObjectName(QStringLiteral("projection"));
    details_->addWidget(projection_, 0, Qt::AlignLeft);

    checks_ = new QWidget;
    auto* checkRow = new QHBoxLayout(checks_);
    checkRow->setContentsMargins(0, 0, 0, 0);
    checkRow->setSpacing(16);
    align_ = optionBox(QStringLiteral("align"));
    align_->setText(mergeString(QStringLiteral("library.merge.align")));
    align_->setToolTip(mergeString(QStringLiteral("library.merge.align.help")).toHtmlEscaped());
    // Gets its text in refresh, since the wording depends on the kind.
    remove_ = optionBox(QStringLiteral("remove"));
    keepEdges_ = optionBox(QStringLiteral("keepEdges"));
    keepEdges_->setText(mergeString(QStringLiteral("library.merge.keepEdges")));
    checkRow->addWidget(align_);
    checkRow->addWidget(remove_);
    checkRow->addWidget(keepEdges_);
    checkRow->addStretch(1);
    details_->addWidget(checks_);
    // The box says the opposite of the stored field: ticking it sets tripod to false, and refresh
    // shows it ticked when tripod is false. The two negations must stay paired.
    connect(align_, &QAbstractButton::clicked, this,
            [this](bool on) { change([on](Merging::Group& g) { g.tripod = !on; }); });
    connect(remove_, &QAbstractButton::clicked, this,
            [this](bool on) { change([on](Merging::Group& g) { g.removesMovement = on; }); });
    connect(keepEdges_, &QAbstractButton::clicked, this,
            [this](bool on) { change([on](Merging::Group& g) { g.keepsEdges = on; }); });

    notesHolder_ = new QWidget;
    notesHolder_->setObjectName(QStringLiteral("notes"));
    auto* notesColumn = new QVBoxLayout(notesHolder_);
    notesColumn->setContentsMargins(0, 0, 0, 0);
    notesColumn->setSpacing(4);
    details_->addWidget(notesHolder_);
    row->addWidget(details, 1, Qt::AlignTop);

    // Last, because it touches all the widgets made above.
    refresh();
}

QString MergeGroupRow::title() const { return title_->text(); }

QStringList MergeGroupRow::notes() const { return notes_; }

// Hands Merging the group as this row knows it, with a function that edits it. group_ isn't
// written here; the row takes the outcome through setGroup.
void MergeGroupRow::change(const std::function<void(Merging::Group&)>& change) {
    if (!merging_) return;
    // The row may be handed a new value while the change is told.
    const Merging::Group group = group_;
    merging_->update(group, change);
}

// Null when there is no Merging or no entry for this group yet. The pointer leads into Merging's
// own map, so it is looked up anew for each refresh and must not be kept.
const Merging::Preview* MergeGroupRow::preview() const {
    if (!merging_) return nullptr;
    const auto found = merging_->previews().find(group_.id);
    return found == merging_->previews().end() ? nullptr : &found->second;
}

void MergeGroupRow::setGroup(const Merging::Group& group) {
    group_ = group;
    refresh();
}

void MergeGroupRow::previewChanged() { refresh(); }

// Safe to run any number of times: it sets each part from the current state and leaves widgets in
// place where what they show hasn't changed. refreshKind and refreshNotes do the parts that may
// need new widgets.
void MergeGroupRow::refresh() {
    const bool mergeable = group_.isMergeable();
    const Merging::Preview* shown = preview();

    tick_->setChecked(group_.included);
    // A group that can't be merged keeps its included value, but the user can't alter it until
    // enough frames are back.
    tick_->setEnabled(mergeable);

    // No preview yet means one is expected for a mergeable group, so the spinner shows. A group
    // that can't be merged shows just the icon of its kind.
    if (!shown) {
        preview_->setContent(
            mergeable ? MergePreviewArea::Content::making : MergePreviewArea::Content::kindOnly,
            group_.kind, std::nullopt);
    } else if (shown->kind == Merging::Preview::Kind::made && shown->picture) {
        preview_->setContent(MergePreviewArea::Content::picture, group_.kind,
                             shown->picture->image.image);
    } else if (shown->kind == Merging::Preview::Kind::failed) {
        preview_->setContent(MergePreviewArea::Content::failed, group_.kind, std::nullopt);
    } else {
        // Takes what is left over, which includes a preview marked as made but without a picture.
        preview_->setContent(MergePreviewArea::Content::making, group_.kind, std::nullopt);
    }

    // Counts versionIDs, so frames the user has struck out are still part of the number.
    title_->setText(mergeString(
        QStringLiteral("library.merge.frames %lld %@"),
        {std::int64_t(group_.versionIDs.size()), mergeString(mergeReasonKey(group_.reason))}));
    // The tick's label is hidden; the row's title names it.
    tick_->setAccessibleName(title_->text());

    // Two sets are at work: group_.leftOut is what the user took out, while this one is what the
    // finished merge didn't use. Without a finished preview it is empty and no frame has a dot.
    std::set<QString> notUsed;
    if (shown && shown->kind == Merging::Preview::Kind::made && shown->picture)
        notUsed.insert(shown->picture->leftOut.begin(), shown->picture->leftOut.end());
    strip_->setGroup(group_, notUsed);

    refreshKind();

    projection_->setVisible(isPanorama(group_.kind));
    // The control reads its choice through the getter, so it has to be told that group_ may now
    // hold another projection.
    projection_->selectionChanged();
    align_->setVisible(showsAlign(group_.kind));
    align_->setChecked(!group_.tripod);
    remove_->setVisible(showsRemove(group_.kind));
    remove_->setText(mergeString(group_.kind == v1::MERGE_KIND_NIGHT_SKY
                                     ? QStringLiteral("library.merge.removeTrails")
                                     : QStringLiteral("library.merge.removeMovement")));
    remove_->setChecked(group_.removesMovement);
    // The text may have changed length with the kind, so the layout is asked to measure the box
    // again.
    remove_->updateGeometry();
    keepEdges_->setVisible(isPanorama(group_.kind));
    keepEdges_->setChecked(group_.keepsEdges);
    // Hidden as a whole when none of its boxes applies, as for focus, so that an empty line takes
    // no space among the details.
    checks_->setVisible(showsAlign(group_.kind) || showsRemove(group_.kind) ||
                        isPanorama(group_.kind));

    refreshNotes();

    // Full strength needs both: a ticked group with too few frames is dimmed, and so is a
    // mergeable one that isn't ticked.
    const bool dimmed = !(group_.included && mergeable);
    // The effect is changed only when the state flips, not on each refresh. The widget owns the
    // effect it is given and deletes it when it is replaced.
    if (dimmed != dimmed_) {
        dimmed_ = dimmed;
        if (dimmed) {
            dimming_ = new QGraphicsOpacityEffect(this);
            dimming_->setOpacity(kDimmedOpacity);
            setGraphicsEffect(dimming_);
        } else {
            // The effect goes with it.
            setGraphicsEffect(nullptr);
            // The effect is gone by now; the pointer must not outlive it.
            dimming_ = nullptr;
        }
    }
    update();
}

void MergeGroupRow::refreshKind() {
    const bool picks = group_.kinds.size() >= 2;
    // Rebuilds only for a different list of kinds. Choosing a kind from the same list keeps the
    // picker, so its thumb can slide. kindsShown_ forces the first build, as an empty list would
    // equal the initial one.
    if (!kindsShown_ || shownKinds_ != group_.kinds) {
        kindsShown_ = true;
        shownKinds_ = group_.kinds;
        auto* kindRow = static_cast<QHBoxLayout*>(kindHolder_->layout());
        while (QLayoutItem* item = kindRow->takeAt(0)) {
            // Hidden at once so the old widget doesn't show beside the new one, and deleted later
            // because the click being handled may come from the picker itself. The stretch has no
            // widget, only an item to delete.
            if (QWidget* widget = item->widget()) {
                widget->hide();
                widget->deleteLater();
            }
            delete item;
        }
        // Just one of the two forms is made below. The null pointers tell the end of this method
        // which parts exist, and keep it from using widgets about to be deleted.
        picker_ = nullptr;
        kindLine_ = nullptr;
        kindGlyph_ = nullptr;
        kindTitle_ = nullptr;
        if (picks) {
            picker_ = new MergeKindPicker(
                group_.kinds, [this] { return group_.kind; },
                [this](v1::MergeKind kind) {
                    change([kind](Merging::Group& g) { g.kind = kind; });
                },
                ticker_);
            picker_->setObjectName(QStringLiteral("kindPicker"));
            kindRow->addWidget(picker_);
        } else {
            kindLine_ = new QWidget;
            kindLine_->setObjectName(QStringLiteral("kindLine"));
            auto* line = new QHBoxLayout(kindLine_);
            line->setContentsMargins(0, 0, 0, 0);
            line->setSpacing(7);
            const design::InkRole ink = [](const style::Theme& theme) { return theme.ink(); };
            kindGlyph_ = new MergeKindGlyph(group_.kind, 16, ink);
            kindTitle_ = new design::TextLabel(QString(), style::Typography::body(), ink, false);
            kindTitle_->setTextFormat(Qt::PlainText);
            line->addWidget(kindGlyph_, 0, Qt::AlignVCenter);
            line->addWidget(kindTitle_, 0, Qt::AlignVCenter);
            kindRow->addWidget(kindLine_);
        }
        kindRow->addStretch(1);
        // Shown now, not on a later turn, so the row measures them at once.
        for (int i = 0; i < kindRow->count(); ++i)
            if (QWidget* widget = kindRow->itemAt(i)->widget()) widget->show();
    }
    // Runs on each refresh, rebuilt or not, since the kind can change while the list stays the
    // same.
    if (picker_) picker_->selectionChanged();
    if (kindGlyph_) kindGlyph_->setKind(group_.kind);
    if (kindTitle_) kindTitle_->setText(mergeKindTitle(group_.kind).resolved());
}

void MergeGroupRow::refreshNotes() {
    QStringList notes;
    bool fails = false;
    bool plain = false;
    const Merging::Preview* shown = preview();
    // Too few frames outranks what a preview says: an older result for the group would no longer
    // describe it.
    if (!group_.isMergeable()) {
        notes.append(mergeString(QStringLiteral("library.merge.tooFewLeft")));
        plain = true;
    } else if (shown && shown->kind == Merging::Preview::Kind::made && shown->picture) {
        const Merging::Made& made = *shown->picture;
        // A finished merge can give both notes, one or none. With 2 unused frames and a value from
        // movedPercent there are two lines; a nullopt drops the second.
        if (!made.leftOut.isEmpty())
            notes.append(mergeString(QStringLiteral("library.merge.leftOut %lld"),
                                     {std::int64_t(made.leftOut.size())}));
        if (const std::optional<std::int64_t> percent = movedPercent(made.moved))
            notes.append(mergeString(QStringLiteral("library.merge.moved %lld"), {*percent}));
    } else if (shown && shown->kind == Merging::Preview::Kind::failed) {
        notes.append(mergeFailureText(shown->error));
        fails = true;
    }
    // Refreshes come often, for instance with each preview change; equal notes keep their labels.
    // The failure flag is compared too, as it decides which dot is drawn.
    if (notes == notes_ && fails == notesFail_) return;
    notes_ = notes;
    notesFail_ = fails;
    // The cast relies on the constructor having given the holder a QVBoxLayout.
    auto* column = static_cast<QVBoxLayout*>(notesHolder_->layout());
    while (QLayoutItem* item = column->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    const double width = kDetailsWidth;
    for (const QString& note : notes) {
        // The hint about too few frames has no dot, so it takes the full width and a different ink
        // from the other notes.
        if (plain) {
            auto* label = new design::TextLabel(
                note, style::Typography::body(),
                [](const style::Theme& theme) { return theme.ink(); }, true);
            label->setObjectName(QStringLiteral("noteText"));
            label->setTextFormat(Qt::PlainText);
            label->setFixedWidth(int(width));
            label->setFixedHeight(label->heightForWidth(int(width)));
            column->addWidget(label);
        } else {
            column->addWidget(noteLine(note, fails, width));
        }
    }
    // Shown at once for the same reason as the kind's widgets: a hidden widget isn't counted when
    // the row is measured.
    for (int i = 0; i < column->count(); ++i)
        if (QWidget* widget = column->itemAt(i)->widget()) widget->show();
    notesHolder_->setVisible(!notes.isEmpty());
}

void MergeGroupRow::paintEvent(QPaintEvent*) {
    const style::Theme theme = style::ViewContext::themeOf(this);
    QPainter painter(this);
    design::paintWellBackground(painter, QRectF(rect()), theme);
}

}  // namespace palomir::library
