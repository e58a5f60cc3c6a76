/*
 * Shows the state of the agent connection and lets the user change what agents may do. Controls
 * write to the model only, and the model's four change signals all lead to refresh, which fills
 * every changing part of the tab from the model again. The model is watched only while the tab is
 * shown: showEvent starts that task and hideEvent cancels it. The folder dialog and the copy
 * confirmation run as separate tasks, which end at the latest with the widget.
 */
#include "palomir/settings/agent_settings.hpp"

#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <algorithm>

#include "palomir/client/strings.hpp"
#include "palomir/settings/settings_inks.hpp"
#include "palomir/settings/settings_texts.hpp"
#include "palomir/style/typography.hpp"
#include "palomir/style/view_context.hpp"

namespace palomir::settings {

namespace {

// Hands out a function of the theme and not a colour, so the ink can be worked out again for
// another theme.
design::InkRole bodyInk() {
    return [](const style::Theme& t) { return t.ink(); };
}

// The 8-point status dot.
class StatusDot final : public QWidget {
  public:
    // Takes a function for the colour and calls it at each paint, so a change of state needs only
    // an update.
    explicit StatusDot(std::function<QColor()> color) : color_(std::move(color)) {
        follower_.follow(this, [this] { update(); });
        setFixedSize(8, 8);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(color_());
        painter.drawEllipse(QRectF(rect()));
    }

  private:
    std::function<QColor()> color_;
    design::ContextFollower follower_;
};

// A rule across the tab in the theme's hairline.
class Hairline final : public QWidget {
  public:
    Hairline() {
        follower_.follow(this, [this] { update(); });
        setFixedHeight(1);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter(this).fillRect(rect(), style::ViewContext::themeOf(this).hairline());
    }

  private:
    design::ContextFollower follower_;
};

// One line of text cut at its head when it does not fit.
class HeadElidedText final : public QWidget {
  public:
    HeadElidedText() {
        follower_.follow(this, [this] { update(); });
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }
    void setText(const QString& text) {
        text_ = text;
        // The size hint depends on the text, so the layout has to ask again; the repaint is
        // requested apart, as the size may stay the same.
        updateGeometry();
        update();
    }
    QString text() const { return text_; }
    QSize sizeHint() const override {
        const QFontMetrics metrics(style::Typography::body());
        // One spare point keeps text that just fits from being shortened over a rounding
        // difference.
        return {metrics.horizontalAdvance(text_) + 1, metrics.height()};
    }
    QSize minimumSizeHint() const override {
        // Lets the layout shrink the line to nothing; paintEvent shortens the text to the width it
        // gets.
        return {0, QFontMetrics(style::Typography::body()).height()};
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setFont(style::Typography::body());
        painter.setPen(style::ViewContext::themeOf(this).ink());
        // Cutting at the head keeps the end of a path in view, so a long path still shows its last
        // folder.
        const QString shown =
            QFontMetrics(style::Typography::body()).elidedText(text_, Qt::ElideLeft, width());
        painter.drawText(rect(), Qt::AlignVCenter | Qt::AlignRight, shown);
    }

  private:
    QString text_;
    design::ContextFollower follower_;
};

// The message in a well: at most four lines, fading out over its lower half.
class MessageBox final : public QWidget {
  public:
    static constexpr int kPadding = 10;
    static constexpr int kLines = 4;

    MessageBox() {
        follower_.follow(this, [this] { update(); });
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    // No new layout is needed, because the size depends on the font and the fixed line count, not
    // on the text.
    void setText(const QString& text) {
        text_ = text;
        update();
    }
    QString text() const { return text_; }
    QSize sizeHint() const override {
        const QFontMetrics metrics(style::Typography::body());
        // With a line spacing of 17 the height is 4 * 17 + 2 * 10 = 88.
        return {240, metrics.lineSpacing() * kLines + 2 * kPadding};
    }
    QSize minimumSizeHint() const override { return {80, sizeHint().height()}; }

  protected:
    void paintEvent(QPaintEvent*) override {
        const style::Theme theme = style::ViewContext::themeOf(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath well;
        // The inset of half a point keeps the one-point outline wholly inside the widget.
        well.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
        painter.fillPath(well, theme.wellFill());
        painter.setPen(QPen(theme.hairline(), 1));
        painter.drawPath(well);

        // The text on a layer of its own, masked by the fade.
        const QRect textArea = rect().adjusted(kPadding, kPadding, -kPadding, -kPadding);
        // A box no larger than its padding has no room for text, and an empty image could not be
        // painted on.
        if (textArea.isEmpty()) return;
        const qreal ratio = devicePixelRatioF();
        // Sized in device pixels so text stays sharp: at a ratio of 2 an area of 200 by 68 gets
        // 400 by 136 pixels, while drawing goes on in points. The format needs an alpha channel
        // for the fade.
        QImage layer(textArea.size() * ratio, QImage::Format_ARGB32_Premultiplied);
        layer.setDevicePixelRatio(ratio);
        // A new QImage holds undefined pixels, which would show through around the text.
        layer.fill(Qt::transparent);
        {
            // The inner block ends this painter before the layer is drawn into the widget.
            QPainter text(&layer);
            text.setFont(style::Typography::body());
            text.setPen(theme.ink());
            // A command line can be long and without spaces, so lines may break at any character.
            // What goes past the layer's lower edge is cut off.
            text.drawText(QRect(QPoint(0, 0), textArea.size()),
                          Qt::AlignLeft | Qt::AlignTop | Qt::TextWrapAnywhere, text_);
            // This mode keeps the text already drawn and multiplies it by the alpha of the fade,
            // so the black of the gradient never shows. In a layer 68 high the text is full down
            // to 34, at half strength at 51 and gone at 68. Painted straight onto the widget it
            // would fade the well as well.
            text.setCompositionMode(QPainter::CompositionMode_DestinationIn);
            QLinearGradient fade(0, 0, 0, textArea.height());
            fade.setColorAt(0, Qt::black);
            fade.setColorAt(0.5, Qt::black);
            fade.setColorAt(1, Qt::transparent);
            text.fillRect(QRect(QPoint(0, 0), textArea.size()), fade);
        }
        painter.drawImage(textArea.topLeft(), layer);
    }

  private:
    QString text_;
    design::ContextFollower follower_;
};

}  // namespace

// Shortens a path inside the home folder: with home "/home/u", "/home/u/Photos" becomes "~/Photos"
// and the home folder itself "~". No folder gives a dash.
QString folderText(const std::optional<QString>& folder, QString home) {
    if (!folder) return QStringLiteral("\u2014");
    // Lets a home given with or without a closing slash compare alike. A home of "/" becomes empty
    // here, and the test for that below keeps each absolute path from being taken as inside it.
    if (home.endsWith(QLatin1Char('/'))) home.chop(1);
    if (*folder == home) return QStringLiteral("~");
    // The slash is part of the comparison so that "/home/u2" is not taken for a folder inside
    // "/home/u".
    if (!home.isEmpty() && folder->startsWith(home + QLatin1Char('/'))) {
        return QLatin1Char('~') + folder->mid(home.size());
    }
    return *folder;
}

// The model and the clock are kept by reference and must outlive this widget. Labels that change
// start out empty and get their text from the refresh at the end.
AgentSettings::AgentSettings(AgentConnectionModel& model, client::Clock& clock, QWidget* parent)
    : QWidget(parent), model_(model), clock_(clock) {
    setObjectName(QStringLiteral("AgentSettings"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    column->setSpacing(kPartSpacing);

    // Status.
    auto* statusBlock = new QVBoxLayout;
    statusBlock->setSpacing(6);
    auto* statusRow = new QHBoxLayout;
    statusRow->setSpacing(8);
    dot_ = new StatusDot([this] { return dotColor(); });
    statusRow->addWidget(dot_, 0, Qt::AlignVCenter);
    status_ = new design::TextLabel({}, style::Typography::label(), primaryInk(), false);
    statusRow->addWidget(status_, 0, Qt::AlignVCenter);
    connections_ = new design::TextLabel({}, style::Typography::body(), bodyInk(), false);
    statusRow->addWidget(connections_, 0, Qt::AlignVCenter);
    statusRow->addStretch(1);
    statusBlock->addLayout(statusRow);
    statusBlock->addWidget(new design::TextLabel(settingsText("settings.agents.intro").resolved(),
                                                 style::Typography::body(), bodyInk(), true));
    column->addLayout(statusBlock);

    // Permissions.
    auto* permissions = new QVBoxLayout;
    permissions->setSpacing(8);
    auto* editsRow = new QHBoxLayout;
    editsRow->setSpacing(8);
    edits_ = new design::Switch;
    edits_->setCheckable(true);
    edits_->setAccessibleName(settingsText("settings.agents.edits").resolved());
    editsRow->addWidget(edits_, 0, Qt::AlignVCenter);
    editsRow->addWidget(new design::TextLabel(settingsText("settings.agents.edits").resolved(),
                                              style::Typography::body(), primaryInk(), false),
                        0, Qt::AlignVCenter);
    editsRow->addStretch(1);
    permissions->addLayout(editsRow);
    // The switch says that edits are allowed while the model stores read-only, so the value is
    // turned round here and again in refresh.
    connect(edits_, &QAbstractButton::toggled, this, [this](bool on) { model_.setReadOnly(!on); });

    auto* exportRow = new QHBoxLayout;
    exportRow->setSpacing(8);
    exportRow->addWidget(new design::TextLabel(settingsText("settings.agents.exports").resolved(),
                                               style::Typography::body(), primaryInk(), false),
                         0, Qt::AlignVCenter);
    exportRow->addStretch(0);
    auto* folder = new HeadElidedText;
    folder_ = folder;
    exportRow->addWidget(folder_, 1, Qt::AlignVCenter);
    // Clears the folder in the model; the button itself is shown only while a folder is set.
    clear_ = new design::IconButton(QStringLiteral("xmark.circle"),
                                    settingsText("settings.agents.exports.none").resolved(), false,
                                    28, [this] { model_.setExportFolder(std::nullopt); });
    exportRow->addWidget(clear_, 0, Qt::AlignVCenter);
    choose_ = new design::SecondaryButton(settingsText("settings.agents.choose").resolved());
    exportRow->addWidget(choose_, 0, Qt::AlignVCenter);
    permissions->addLayout(exportRow);
    // The dialog is awaited in a coroutine, so the click returns at once.
    connect(choose_, &QAbstractButton::clicked, this, [this] { tasks_.start(chooseFolder()); });
    column->addLayout(permissions);

    // The message, while there is a command line.
    hairline_ = new Hairline;
    column->addWidget(hairline_);
    // One widget around the whole message, so that refresh can show or hide it in one step.
    messageBlock_ = new QWidget;
    auto* message = new QVBoxLayout(messageBlock_);
    message->setContentsMargins(0, 0, 0, 0);
    message->setSpacing(10);
    message->addWidget(
        new design::TextLabel(settingsText("settings.agents.message.note").resolved(),
                              style::Typography::label(), primaryInk(), true));
    auto* messageRow = new QHBoxLayout;
    messageRow->setSpacing(12);
    messageBox_ = new MessageBox;
    messageRow->addWidget(messageBox_, 1, Qt::AlignVCenter);
    copy_ = new design::PrimaryButton(settingsText("settings.agents.copied").resolved());
    // As wide as its wider title, so the message keeps its width when it confirms.
    const int copiedWidth = copy_->sizeHint().width();
    copy_->setText(settingsText("settings.agents.copy").resolved());
    // If the two titles need 70 and 60 points, the button is at least 70 wide under either.
    copy_->setMinimumWidth(std::max(copiedWidth, copy_->sizeHint().width()));
    messageRow->addWidget(copy_, 0, Qt::AlignVCenter);
    message->addLayout(messageRow);
    column->addWidget(messageBlock_);
    connect(copy_, &QAbstractButton::clicked, this, &AgentSettings::copyMessage);
    column->addStretch(1);

    panel_ = new design::OpenPanel(this);

    // One slot is enough for all four, since refresh reads the whole model whichever part has
    // changed.
    for (auto signal :
         {&AgentConnectionModel::reachableChanged, &AgentConnectionModel::connectionsChanged,
          &AgentConnectionModel::readOnlyChanged, &AgentConnectionModel::exportFolderChanged}) {
        connect(&model_, signal, this, &AgentSettings::refresh);
    }
    refresh();
}

// The tasks work on this object's members, so they are cancelled before those are destroyed.
AgentSettings::~AgentSettings() {
    watching_.cancelAll();
    tasks_.cancelAll();
}

QString AgentSettings::statusText() const { return status_->text(); }
QString AgentSettings::connectionsText() const {
    // isHidden tells whether refresh hid the label. isVisible would also be false whenever the tab
    // itself is not on screen.
    return connections_->isHidden() ? QString() : connections_->text();
}
// The casts here and in refresh rely on the constructor having put exactly these types into the
// plain widget pointers. The text returned is the full one, before any cutting or fading.
QString AgentSettings::shownFolder() const { return static_cast<HeadElidedText*>(folder_)->text(); }
QString AgentSettings::messageText() const { return static_cast<MessageBox*>(messageBox_)->text(); }
bool AgentSettings::showsMessage() const { return !messageBlock_->isHidden(); }

QColor AgentSettings::dotColor() const {
    const style::Theme theme = style::ViewContext::themeOf(this);
    // The system's green.
    if (model_.isReachable() && model_.commandLine()) return QColor(52, 199, 89);
    return theme.secondaryInk();
}

// Can run at any time and any number of times, since it sets everything from the model and keeps
// nothing from the run before.
void AgentSettings::refresh() {
    status_->setText(settingsText(AgentConnectionModel::statusKey(model_.status())).resolved());
    // With no connections the label is hidden, though its text is still set.
    connections_->setVisible(model_.connections() >= 1);
    connections_->setText(client::Strings::launch().format(
        settingsText("settings.agents.connections %lld"), {model_.connections()}));
    dot_->update();
    {
        // setChecked would emit toggled, and the handler would write the value just read back into
        // the model.
        const QSignalBlocker quiet(edits_);
        edits_->setChecked(!model_.readOnly());
    }
    auto* folder = static_cast<HeadElidedText*>(folder_);
    folder->setText(folderText(model_.exportFolder(), QDir::homePath()));
    // The label may show a shortened path, so the tool tip carries the whole one.
    folder->setToolTip(model_.exportFolder().value_or(QString()));
    clear_->setVisible(model_.exportFolder().has_value());
    // Read once, so the rule, the block and the text agree on whether there is a command line.
    const std::optional<AgentConnectionModel::CommandLine> line = model_.commandLine();
    hairline_->setVisible(line.has_value());
    messageBlock_->setVisible(line.has_value());
    static_cast<MessageBox*>(messageBox_)
        ->setText(line ? AgentConnectionModel::message(*line) : QString());
}

void AgentSettings::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Cancelling first keeps a second show event from leaving two watches running.
    watching_.cancelAll();
    watching_.start(model_.watch(clock_));
}

void AgentSettings::hideEvent(QHideEvent* event) {
    // Only the watch stops here. An open folder dialog or a running confirmation belongs to tasks_
    // and goes on while the tab is hidden.
    watching_.cancelAll();
    QWidget::hideEvent(event);
}

void AgentSettings::copyMessage() {
    // Takes the stored message, so the whole text is copied even when the box shows only its first
    // lines.
    QGuiApplication::clipboard()->setText(messageText());
    copied_ = true;
    copy_->setText(settingsText("settings.agents.copied").resolved());
    tasks_.start(endCopiedLater());
}

client::Task<> AgentSettings::endCopiedLater() {
    // Cancelled with the tab only; an earlier wait ends the confirmation first.
    co_await clock_.sleep(kCopyConfirmation);
    copied_ = false;
    copy_->setText(settingsText("settings.agents.copy").resolved());
}

// Starts in the present export folder, or in the home folder when none is set. The options live in
// the coroutine's frame and so stay valid while the dialog is open.
client::Task<> AgentSettings::chooseFolder() {
    design::OpenPanelOptions options;
    options.files = false;
    options.folders = true;
    options.title = settingsText("settings.agents.choose").resolved();
    options.directory = model_.exportFolder().value_or(QDir::homePath());
    const QStringList chosen = co_await panel_->open(options);
    // An empty answer leaves the folder as it was; removing it is left to the clear button.
    if (chosen.isEmpty()) co_return;
    // Only the model is changed here; the shown path follows through exportFolderChanged and
    // refresh.
    model_.setExportFolder(chosen.front());
}

}  // namespace palomir::settings
