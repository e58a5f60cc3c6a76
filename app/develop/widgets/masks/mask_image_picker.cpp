/*
 * Shows the sheet from which a stored mask picture is chosen, used, imported or deleted. Each row
 * turns mouse input into callbacks; the picker answers them by changing chosen_ or by calling the
 * model, and refresh() then brings rows and buttons in line. Imports and deletions run as
 * coroutines started on scope_, and failures reach the sheet through the model's failureChanged
 * signal. The sheet does not close itself: using a picture or cancelling changes the model's
 * pending part.
 */
#include "palomir/develop/masks/mask_image_picker.hpp"

#include <QContextMenuEvent>
#include <QDir>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QStackedLayout>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>

#include "palomir/client/backend_texts.hpp"
#include "palomir/design/buttons.hpp"
#include "palomir/design/card.hpp"
#include "palomir/design/notices.hpp"
#include "palomir/design/open_panel.hpp"
#include "palomir/develop/develop_model.hpp"
#include "palomir/develop/develop_text.hpp"
#include "palomir/style/glass_painter.hpp"
#include "palomir/style/symbol_catalog.hpp"
#include "palomir/style/typography.hpp"
#include "palomir/style/view_context.hpp"

namespace palomir::develop {

namespace v1 = palomir::v1;
using client::Task;

namespace {

constexpr double kImageRowRadius = 7;
constexpr double kSymbolFrame = 18;
constexpr double kImageSymbolPoints = 11;
constexpr double kImageSpacing = 8;
constexpr int kNoticeBottom = 56;

// The picture box's well: the well fill at half opacity.
class PictureWell final : public QWidget {
  public:
    explicit PictureWell(QWidget* parent) : QWidget(parent) {
        follower_.follow(this, [this] { update(); });
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor fill = style::ViewContext::themeOf(this).wellFill();
        // Scales the theme's own alpha instead of setting 0.5, so a fill that is already
        // translucent stays in proportion.
        fill.setAlphaF(fill.alphaF() * 0.5);
        painter.fillPath(style::continuousRoundedRect(QRectF(rect()), kImageRowRadius), fill);
    }

  private:
    design::ContextFollower follower_;
};

}  // namespace

// Width 640 and height 480 give "640 × 480".
QString maskImageSize(const v1::MaskImage& image) {
    return QString::number(image.width()) + QStringLiteral(" \u00D7 ") +
           QString::number(image.height());
}

// Asks Qt which formats it can read, so the file panel offers what the installed image plugins
// support. Names are put in lower case first, so that spellings differing only in case are listed
// once.
QStringList readablePictureExtensions() {
    QStringList extensions;
    for (const QByteArray& format : QImageReader::supportedImageFormats()) {
        const QString name = QString::fromLatin1(format).toLower();
        if (!extensions.contains(name)) extensions.push_back(name);
    }
    return extensions;
}

// --- MaskImageRow --------------------------------------------------------------

MaskImageRow::MaskImageRow(const v1::MaskImage& image, QWidget* parent)
    : QWidget(parent), image_(image) {
    follower_.follow(this, [this] { update(); });
    setFixedHeight(kHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The file name is data: an escaped tooltip.
    setToolTip(QString::fromStdString(image.file_name()).toHtmlEscaped());
    setAccessibleName(QString::fromStdString(image.name()));
}

QString MaskImageRow::symbolName() const {
    return image_.from_transparency() ? style::symbol("square.dashed")
                                      : style::symbol("square.fill.on.square");
}

void MaskImageRow::setChosen(bool chosen) {
    // refresh() calls this for every row, so an unchanged row returns without a repaint.
    if (chosen_ == chosen) return;
    chosen_ = chosen;
    update();
}

void MaskImageRow::paintEvent(QPaintEvent*) {
    const style::Theme theme = style::ViewContext::themeOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (chosen_)
        painter.fillPath(style::continuousRoundedRect(QRectF(rect()), kImageRowRadius),
                         theme.controlFill());
    const QRectF inner = QRectF(rect()).adjusted(8, 0, -8, 0);
    // Centres the 11 point symbol in its 18 point frame: with the inner edge at 8, it starts at 8
    // + 3.5 = 11.5.
    const QRectF mark(inner.left() + (kSymbolFrame - kImageSymbolPoints) / 2,
                      inner.center().y() - kImageSymbolPoints / 2, kImageSymbolPoints,
                      kImageSymbolPoints);
    style::SymbolCatalog::paint(painter, symbolName(), mark, theme.ink());
    const QString size = maskImageSize(image_);
    const QFontMetricsF numeric(style::Typography::numeric());
    // The size is measured first because it is shown in full, and the name gets what remains. In a
    // row 300 wide with a size text of 70, the name runs from 34 to 214, which is 180 wide.
    const double sizeWidth = numeric.horizontalAdvance(size);
    painter.setFont(style::Typography::numeric());
    painter.setPen(theme.secondaryInk());
    painter.drawText(QRectF(inner.right() - sizeWidth - 1, 0, sizeWidth + 1, height()),
                     Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine, size);
    const double left = inner.left() + kSymbolFrame + kImageSpacing;
    // Held at 0, since a narrow row would otherwise give the name a negative width.
    const QRectF nameBox(left, 0, std::max(0.0, inner.right() - sizeWidth - kImageSpacing - left),
                         height());
    const QFontMetricsF body(style::Typography::body());
    painter.setFont(style::Typography::body());
    painter.setPen(theme.primaryInk());
    // The name is data: plain text on one line.
    painter.drawText(
        nameBox, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
        body.elidedText(QString::fromStdString(image_.name()), Qt::ElideRight, nameBox.width()));
}

void MaskImageRow::mousePressEvent(QMouseEvent* event) {
    // Assigned on every press, so pressing another button cancels a left press that is under way.
    pressed_ = event->button() == Qt::LeftButton;
    event->accept();
}

void MaskImageRow::mouseReleaseEvent(QMouseEvent* event) {
    // A click needs both press and release of the left button on this row; letting go outside it
    // calls the click off.
    const bool click = pressed_ && event->button() == Qt::LeftButton &&
                       rect().contains(event->position().toPoint());
    pressed_ = false;
    if (!click) return;
    // Both a single and a double click choose; the second click within the
    // platform's interval also uses the picture.
    const bool second = timer_.isWithinInterval(lastRelease_);
    // A completed pair clears the time, so a third quick click starts a new pair and does not use
    // the picture again.
    lastRelease_ = second ? std::nullopt : std::optional(timer_.now());
    // Choosing comes before using, so the picker has already marked this picture when it is used.
    if (onChoose) onChoose();
    if (second && onUse) onUse();
}

void MaskImageRow::mouseDoubleClickEvent(QMouseEvent* event) {
    // Timed by the releases instead; the press of the second click counts
    // like any other.
    mousePressEvent(event);
}

QMenu* MaskImageRow::makeMenu() {
    auto* menu = new QMenu(this);
    // popup() returns at once, so the menu has to delete itself when it closes. Otherwise one
    // would gather under the row for each right click.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QAction* remove = menu->addAction(developWord("develop.mask.images.delete"));
    remove->setObjectName(QStringLiteral("deleteMaskImage"));
    connect(remove, &QAction::triggered, this, [this] {
        if (onDelete) onDelete();
    });
    return menu;
}

void MaskImageRow::contextMenuEvent(QContextMenuEvent* event) {
    makeMenu()->popup(event->globalPos());
    event->accept();
}

// --- MaskImagePicker -----------------------------------------------------------

MaskImagePicker::MaskImagePicker(DevelopModel& model, QWidget* parent)
    : QWidget(parent), model_(&model) {
    follower_.follow(this, [this] { update(); });
    setObjectName(QStringLiteral("MaskImagePicker"));
    setFixedWidth(kWidth);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(12);

    auto* heading = new design::TextLabel(
        developWord("develop.mask.images.title"), style::Typography::heading(),
        [](const style::Theme& theme) { return theme.primaryInk(); }, false, this);
    column->addWidget(heading);

    auto* well = new PictureWell(this);
    well->setFixedHeight(kBoxHeight);
    box_ = new QStackedLayout(well);
    empty_ = new design::TextLabel(
        developWord("develop.mask.images.empty"), style::Typography::body(),
        [](const style::Theme& theme) { return theme.ink(); }, true, well);
    empty_->setAlignment(Qt::AlignCenter);
    empty_->setContentsMargins(20, 20, 20, 20);
    box_->addWidget(empty_);
    scroll_ = new QScrollArea(well);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setWidgetResizable(true);
    scroll_->setAutoFillBackground(false);
    scroll_->viewport()->setAutoFillBackground(false);
    auto* holder = new QWidget;
    holder->setAutoFillBackground(false);
    rowsColumn_ = new QVBoxLayout(holder);
    rowsColumn_->setContentsMargins(4, 4, 4, 4);
    rowsColumn_->setSpacing(2);
    // The stretch stays last, since refresh() inserts rows by index in front of it. It keeps a
    // short list packed at the top.
    rowsColumn_->addStretch(1);
    scroll_->setWidget(holder);
    // The scroll area fills what it holds; the well shows through instead.
    holder->setAutoFillBackground(false);
    box_->addWidget(scroll_);
    column->addWidget(well);

    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 0, 0, 0);
    import_ = new design::SecondaryButton(developWord("develop.mask.images.import"), this);
    import_->setObjectName(QStringLiteral("import"));
    cancel_ = new design::SecondaryButton(developWord("develop.cancel"), this);
    cancel_->setObjectName(QStringLiteral("cancel"));
    use_ = new design::PrimaryButton(developWord("develop.mask.images.use"), this);
    use_->setObjectName(QStringLiteral("use"));
    buttons->addWidget(import_);
    buttons->addStretch(1);
    buttons->addWidget(cancel_);
    buttons->addWidget(use_);
    column->addLayout(buttons);
    connect(import_, &QAbstractButton::clicked, this, [this] { startImport(); });
    connect(cancel_, &QAbstractButton::clicked, this, [this] { cancel(); });
    connect(use_, &QAbstractButton::clicked, this, [this] { useChosen(); });

    connect(&model.maskEditing(), &MaskEditing::masksChanged, this, &MaskImagePicker::refresh);
    connect(&model, &DevelopModel::failureChanged, this, &MaskImagePicker::refreshNotice);
    // Both calls come last because they use the buttons, the stack and the rows column built
    // above.
    refresh();
    refreshNotice();
}

// The panel is created with the window and not with this picker, so it is deleted here. Deleting a
// null pointer does nothing, which covers a panel that was never opened or is already gone.
MaskImagePicker::~MaskImagePicker() { delete panel_.data(); }

// The clock is also kept, because refresh() hands it to the rows it creates later.
void MaskImagePicker::setClock(const client::Clock* clock) {
    clock_ = clock;
    for (MaskImageRow* row : rows_) row->setClock(clock);
}

void MaskImagePicker::refresh() {
    if (!model_) return;
    const std::vector<v1::MaskImage>& images = model_->maskEditing().maskImages();
    // The rows are kept when the ids match in number and order. This matters for double clicks:
    // the first click calls choose() and so refresh(), and a rebuilt row would have lost the time
    // of that first release.
    bool same = images.size() == rows_.size();
    for (std::size_t i = 0; same && i < images.size(); ++i)
        same = rows_[i]->image().image_id() == images[i].image_id();
    if (!same) {
        for (MaskImageRow* row : rows_) {
            rowsColumn_->removeWidget(row);
            row->hide();
            // Deleted later, because refresh() can be running inside a callback of this very row,
            // which still goes on after onChoose returns.
            row->deleteLater();
        }
        rows_.clear();
        for (std::size_t i = 0; i < images.size(); ++i) {
            auto* row = new MaskImageRow(images[i], scroll_->widget());
            row->setClock(clock_);
            // The callbacks hold copies of the id and the picture, since a reference into the
            // model's list could dangle once the list changes.
            const std::string id = images[i].image_id();
            row->onChoose = [this, id] { choose(id); };
            row->onUse = [this, image = images[i]] { use(image); };
            row->onDelete = [this, id] { deleteImage(id); };
            rowsColumn_->insertWidget(int(i), row);
            rows_.push_back(row);
        }
    }
    // Runs for kept and new rows alike, so a change of choice alone needs no rebuild.
    for (MaskImageRow* row : rows_) row->setChosen(chosen_ && row->image().image_id() == *chosen_);
    box_->setCurrentWidget(images.empty() ? static_cast<QWidget*>(empty_) : scroll_);
    import_->setEnabled(!importing_);
    // Follows the choice alone; useChosen() checks whether the picture is still in the list.
    use_->setEnabled(chosen_.has_value());
}

void MaskImagePicker::refreshNotice() {
    const std::optional<client::PalomirError> failure = model_ ? model_->failure() : std::nullopt;
    QString key;
    // The key joins code and message, so a repeat of the same failure leaves the notice as it is.
    // The line break also keeps the key of a failure from being empty, which stands for no
    // failure.
    if (failure)
        key = QString::number(failure->code) + QLatin1Char('\n') +
              QString::fromStdString(failure->message);
    // The second test rebuilds the notice if the key matches but the notice is no longer there.
    if (key == noticeKey_ && bool(notice_) == failure.has_value()) return;
    noticeKey_ = key;
    if (notice_) {
        notice_->hide();
        // Deleted later, because clearing the failure from the notice's own callback can lead back
        // here.
        notice_->deleteLater();
    }
    notice_ = nullptr;
    if (!failure) return;
    const QPointer<DevelopModel> weak = model_;
    notice_ = new design::ErrorNotice(
        client::localizedText(*failure).resolved(), client::path(*failure),
        [weak] {
            // Dismissing only clears the failure in the model. The notice itself goes in
            // refreshNotice(), which is connected to failureChanged.
            if (weak) weak->setFailure(std::nullopt);
        },
        this);
    notice_->setObjectName(QStringLiteral("MaskImagePickerNotice"));
    placeNotice();
    notice_->show();
    notice_->raise();
}

void MaskImagePicker::placeNotice() {
    if (!notice_) return;
    const int width = std::min(int(design::ErrorNotice::kMaximumWidth), this->width() - 24);
    // A widget whose height does not depend on its width reports no positive value here, so its
    // size hint is used instead.
    const int height = notice_->heightForWidth(width) > 0 ? notice_->heightForWidth(width)
                                                          : notice_->sizeHint().height();
    // Centred, with its lower edge 56 above the sheet's: in a sheet 420 high, a notice of 40
    // starts at 324.
    notice_->setGeometry((this->width() - width) / 2, this->height() - kNoticeBottom - height,
                         width, height);
}

void MaskImagePicker::paintEvent(QPaintEvent*) {
    // A sheet lies over the photo: its card is opaque, so nothing under it
    // shows through the list.
    const style::Theme theme = style::ViewContext::themeOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = theme.cardFill();
    fill.setAlpha(255);
    const QPainterPath card = style::continuousRoundedRect(
        QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), design::kCardRadius);
    painter.fillPath(card, fill);
    painter.setPen(QPen(theme.hairline(), 1));
    painter.drawPath(card);
}

void MaskImagePicker::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Safe to reach before a notice exists, since placeNotice() returns when there is none.
    placeNotice();
}

void MaskImagePicker::choose(const std::string& imageID) {
    chosen_ = imageID;
    refresh();
}

void MaskImagePicker::useChosen() {
    if (!model_ || !chosen_) return;
    for (const v1::MaskImage& image : model_->maskEditing().maskImages()) {
        if (image.image_id() != *chosen_) continue;
        use(image);
        // Returns straight after use(), because that call goes into the model whose list this loop
        // is walking.
        return;
    }
    // The chosen picture has left the list: the sheet stays.
}

void MaskImagePicker::use(const v1::MaskImage& image) {
    // Placing clears the waiting part, which closes the sheet.
    if (model_) model_->maskEditing().placeMaskImage(image.image_id());
}

void MaskImagePicker::cancel() {
    // Leaves the same way as placing a picture does, by clearing the pending part, but without
    // placing anything.
    if (model_) model_->maskEditing().setPendingPart(std::nullopt);
}

void MaskImagePicker::startImport() {
    if (importing_) return;
    scope_.start(runImport());
}

Task<> MaskImagePicker::runImport() {
    // Created at the first import and reused afterwards; made again if the window has deleted it
    // in the meantime.
    if (!panel_) panel_ = new design::OpenPanel(window());
    design::OpenPanelOptions options;
    options.files = true;
    options.folders = false;
    options.multiple = false;
    options.title = developWord("develop.mask.images.import");
    options.directory = QDir::homePath();
    options.filterLabel = developWord("develop.mask.images.pictures");
    options.extensions = readablePictureExtensions();
    const QStringList paths = co_await panel_->open(options);
    // Any result other than exactly one path, such as an empty list, ends the import before
    // importing_ is raised.
    if (paths.size() != 1) co_return;
    importFile(paths.front());
}

void MaskImagePicker::importFile(const QString& path) {
    if (importing_ || path.isEmpty()) return;
    // Raised before refresh(), which then disables the import button, and before the task starts,
    // so that a further call returns at the guard above.
    importing_ = true;
    refresh();
    scope_.start(importTask(path));
}

// The path is taken by value because the coroutine outlives the call in importFile(); a reference
// could dangle after the first suspension.
Task<> MaskImagePicker::importTask(QString path) {
    const QPointer<DevelopModel> model = model_;
    if (!model) co_return;
    const std::optional<v1::MaskImage> image =
        co_await model->maskEditing().importMaskImage(QUrl::fromLocalFile(path));
    // A failed import keeps the choice; the model shows the failure.
    if (image) chosen_ = image->image_id();
    // Lowered whether or not a picture came back, and before refresh(), which enables the import
    // button from this flag.
    importing_ = false;
    // Needed even if masksChanged has already refreshed the list, since chosen_ was set only after
    // the import returned.
    refresh();
}

void MaskImagePicker::deleteImage(const std::string& imageID) { scope_.start(deleteTask(imageID)); }

// The id is taken by value, because the row that supplied it may be deleted while the model works.
Task<> MaskImagePicker::deleteTask(std::string imageID) {
    const QPointer<DevelopModel> model = model_;
    if (!model) co_return;
    co_await model->maskEditing().deleteMaskImage(imageID);
    // A refused deletion keeps the picture listed, and the choice with it.
    const std::vector<v1::MaskImage>& images = model->maskEditing().maskImages();
    const bool listed = std::any_of(images.begin(), images.end(), [&](const v1::MaskImage& image) {
        return image.image_id() == imageID;
    });
    // Only the deleted picture loses its mark: if another one was chosen during the wait, chosen_
    // no longer equals this id and stays.
    if (chosen_ == imageID && !listed) chosen_.reset();
    // Disables the use button if the choice has just been dropped.
    refresh();
}

}  // namespace palomir::develop
