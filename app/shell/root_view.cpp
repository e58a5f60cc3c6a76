/*
 * Shows the main window as a stack of layers and keeps it in step with the AppModel. The model's
 * signals lead to refresh(), which works out each layer from the present state instead of applying
 * single changes, and rebuilds a layer only when its key, kind or presence differs from what is
 * shown. Overlays come and go through place() and remove(), which keep the slots, and restack()
 * sets their order. Callbacks given to the layers mostly change the model, and the view follows by
 * the signals. Reactions that act on a change, such as opening a photo in develop, are armed by
 * showEvent and rest while the view is hidden.
 */
#include "palomir/shell/root_view.hpp"

#include <QEvent>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QVBoxLayout>
#include <algorithm>
#include <vector>

#include "palomir/design/command_palette.hpp"
#include "palomir/design/notices.hpp"
#include "palomir/design/standard_widgets.hpp"
#include "palomir/design/window_anchor.hpp"
#include "palomir/exporting/jobs_button.hpp"
#include "palomir/library/dropped_import.hpp"
#include "palomir/library/import_panel.hpp"
#include "palomir/library/merge_notices.hpp"
#include "palomir/shell/app_model.hpp"
#include "palomir/shell/import_drop.hpp"
#include "palomir/shell/screens.hpp"
#include "palomir/shell/shell_texts.hpp"
#include "palomir/shell/shortcuts_panel.hpp"
#include "palomir/shell/startup_cards.hpp"
#include "palomir/shell/top_bar.hpp"
#include "palomir/shell/window_buttons.hpp"
#include "palomir/style/motion.hpp"
#include "palomir/style/motion_views.hpp"
#include "palomir/style/view_context.hpp"

namespace palomir::shell {

using Kind = client::Backend::State::Kind;

// --- The layers' own widgets --------------------------------------------------

// Layer 1: the theme's backdrop colour over the whole window; a change of
// colour fades with Motion::backdropFade.
class RootView::Backdrop final : public QWidget {
  public:
    // The motion starts at the parent's theme colour, so the first paint shows that colour and not
    // a fade towards it. The motion repaints this widget at each step of a fade.
    Backdrop(style::FrameTicker& ticker, QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("Backdrop"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        motion_ =
            style::motion(this, ticker, style::Motion::backdropFade(),
                          QVariant::fromValue(style::ViewContext::themeOf(parent).backdropColor()));
        connect(motion_, &style::MotionModifier::presentedChanged, this,
                qOverload<>(&QWidget::update));
    }
    // Every refresh of the window sets the colour again. An equal colour
    // starts nothing, and a new one repaints through presentedChanged: a
    // repaint of this layer is one of the whole window.
    void setColor(const QColor& color) { motion_->setValue(QVariant::fromValue(color)); }
    // The colour as it stands in the middle of a fade, not the one it is heading for.
    QColor shownColor() const { return motion_->presented().value<QColor>(); }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), shownColor());
    }

  private:
    style::MotionModifier* motion_ = nullptr;
};

// Layer 2: holds the content the backend state and the workspace choose, and
// places it (filling the area, below the top bar, or centred at its size).
class RootView::WorkspaceArea final : public QWidget {
  public:
    enum class Placement { fill, belowBar, centred };

    explicit WorkspaceArea(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("WorkspaceArea"));
    }

    QWidget* content() const { return content_; }
    // Takes the widget over by making it a child; null leaves the area empty. The new content is
    // laid out before it is shown, so it never appears at a wrong size, and it needs the show()
    // because setParent hides a widget.
    void setContent(QWidget* content, Placement placement) {
        if (content_) {
            // Later: the old content may be running the callback that led here.
            content_->hide();
            content_->deleteLater();
        }
        content_ = content;
        placement_ = placement;
        if (content_) {
            content_->setParent(this);
            layOut();
            content_->show();
        }
    }

  protected:
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        layOut();
    }
    bool event(QEvent* event) override {
        // This widget has no layout of its own, so Qt sends it the LayoutRequest when the
        // content's size hint changes. A centred card is then measured and centred anew.
        if (event->type() == QEvent::LayoutRequest) layOut();
        return QWidget::event(event);
    }

  private:
    void layOut() {
        if (!content_) return;
        switch (placement_) {
            case Placement::fill:
                content_->setGeometry(rect());
                break;
            case Placement::belowBar:
                content_->setGeometry(rect().adjusted(0, int(kContentTop), 0, 0));
                break;
            case Placement::centred: {
                QSize size = content_->sizeHint().boundedTo(this->size());
                // The height is asked for again at the bounded width. A text card that hints 400
                // wide in an area of 300 wraps into more lines, and the height hinted for 400
                // would cut it off.
                if (content_->hasHeightForWidth())
                    size.setHeight(content_->heightForWidth(size.width()));
                QRect frame(QPoint(0, 0), size);
                frame.moveCenter(rect().center());
                content_->setGeometry(frame);
                break;
            }
        }
    }

    // Becomes null by itself if the content is destroyed elsewhere, which layOut() and
    // setContent() check for.
    QPointer<QWidget> content_;
    Placement placement_ = Placement::fill;
};

// A layer that places one child inside the window's rectangle and takes
// pointer events only over it, so that the layers below stay usable around it.
class RootView::Placed final : public QWidget {
  public:
    using Where = std::function<QRect(const QRect& outer, const QWidget& child)>;

    // Takes the child over and shows it at once. The rectangle is not worked out here, as the
    // layer has no size yet; that happens in layOut(), on a resize or when the owner calls it.
    Placed(QWidget* child, Where where, const QString& name)
        : child_(child), where_(std::move(where)) {
        setObjectName(name);
        child_->setParent(this);
        child_->installEventFilter(this);
        child_->show();
    }
    QWidget* child() const { return child_; }
    // Asks where_ for the child's rectangle and cuts the layer down to it. The mask limits both
    // painting and pointer input to that frame.
    void layOut() {
        if (!child_) return;
        const QRect frame = where_(rect(), *child_);
        child_->setGeometry(frame);
        const bool empty = frame.isEmpty() || child_->isHidden();
        // With an empty frame the old mask stays in place, so it is this attribute that lets the
        // pointer through, for instance while the notices column has no rows.
        setAttribute(Qt::WA_TransparentForMouseEvents, empty);
        if (!empty) setMask(QRegion(frame));
    }

  protected:
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        layOut();
    }
    bool eventFilter(QObject* watched, QEvent* event) override {
        // A child with a layout, like the notices column, gets the LayoutRequest itself and not
        // this parent, hence the filter on the child.
        if (watched == child_ && event->type() == QEvent::LayoutRequest) layOut();
        return QWidget::eventFilter(watched, event);
    }

  private:
    QPointer<QWidget> child_;
    Where where_;
};

// Layers 10 and 11: prompt cards in a prompt stack, centred over a scrim
// that keeps the pointer from what lies below.
class RootView::PromptLayer final : public QWidget {
  public:
    static constexpr double kScrimOpacity = 0.35;

    // The cards go into the stack in the order given. The layer itself fills the window, and the
    // layout keeps the stack at its own size in the middle.
    PromptLayer(const std::vector<QWidget*>& cards, const QString& name) {
        setObjectName(name);
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        stack_ = new design::PromptStack;
        for (QWidget* card : cards) stack_->addPrompt(card);
        column->addWidget(stack_, 0, Qt::AlignCenter);
    }
    design::PromptStack* stack() const { return stack_; }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), QColor::fromRgbF(0, 0, 0, kScrimOpacity));
    }
    // An unaccepted press would travel on to the parent widget.
    void mousePressEvent(QMouseEvent* event) override { event->accept(); }

  private:
    design::PromptStack* stack_;
};

// What the drop target hands the library: each folder imported whole and the
// pictures of each folder together, each import a task of its own.
class RootView::LibraryDrop final : public ImportDrop::Library {
  public:
    explicit LibraryDrop(library::LibraryModel& library) : library_(library) {}
    library::LibraryModel& library() const { return library_; }

    // Two folders and three pictures from one other folder start three tasks. False means that the
    // drop held nothing to import; true means only that the imports were started, not that they
    // succeeded.
    bool importDropped(const QList<QUrl>& urls) override {
        const library::DroppedImport dropped(urls);
        if (dropped.isEmpty()) return false;
        for (const QUrl& folder : dropped.folders) scope_.start(importing(library_, folder, {}));
        for (const auto& [folder, photos] : dropped.photos)
            scope_.start(importing(library_, folder, photos));
        return true;
    }

  private:
    // The folder and the files are taken by value because the coroutine goes on after
    // importDropped has returned and its local lists are gone. The library is held by reference
    // and has to outlive the task.
    static client::Task<> importing(library::LibraryModel& library, QUrl folder,
                                    std::vector<QUrl> files) {
        client::Task<std::optional<QString>> started =
            library.imports().startImport(std::move(folder), std::move(files));
        // The optional text that startImport gives back is dropped here.
        co_await std::move(started);
    }

    library::LibraryModel& library_;
    client::TaskScope scope_;
};

// --- The view -------------------------------------------------------------------

namespace {

// No id stays no id instead of turning into an empty string, so DevelopModel::open can tell the
// two apart.
std::optional<std::string> asVersion(const std::optional<QString>& id) {
    if (!id) return std::nullopt;
    return id->toStdString();
}

client::Task<> starting(AppModel& app) {
    client::Task<> start = app.start();
    co_await std::move(start);
}

}  // namespace

// The order matters. The view context is there before the backdrop reads the theme, and the four
// lasting slots, the drop target and the top bar are filled before the first refresh(), which uses
// most of them without a null check. Those four layers (backdrop, workspace area, top bar,
// notices) are never passed to remove().
RootView::RootView(AppModel& app, Screens& screens, client::Clock& clock,
                   style::FrameTicker& ticker, QWidget* parent)
    : LayerStack(parent), app_(app), screens_(screens), clock_(clock), ticker_(ticker) {
    setObjectName(QStringLiteral("RootView"));
    QWidget* window = parent ? parent->window() : this;
    context_ = style::ViewContext::of(window);
    // A context already on the window is shared; a second one is not installed over it.
    if (!context_) context_ = style::ViewContext::install(window);

    // Behind the stack: the window's buttons and the anchor, neither of
    // which takes the pointer.
    buttons_ = new WindowButtonsPlacement(kButtonsBarHeight, kButtonsLeading, this);
    anchor_ =
        new design::WindowAnchor([this](QWidget* window) { keys_.setWindow(window); },
                                 [this](bool attached) { app_.setShowsSheet(attached); }, this);

    auto* backdrop = new Backdrop(ticker_, this);
    slot(Layer::backdrop) = {backdrop, QStringLiteral("backdrop"), true};
    auto* area = new WorkspaceArea(this);
    slot(Layer::workspaceArea) = {area, QStringLiteral("workspace"), true};

    // The bar starts bare: refreshTopBar() gives it its context, tools and export action once the
    // models are there.
    topBar_ = new TopBar(
        [this] { return app_.workspace(); }, [this](Workspace w) { app_.setWorkspace(w); },
        [this] { app_.setPalettePresented(true); }, std::nullopt, nullptr, nullptr, ticker_);
    // onMarkedName_ is looked up at each call, so setOnMarkedName may set or replace it after the
    // bar was built.
    topBar_->setOnMarkedName([this] {
        if (onMarkedName_) onMarkedName_();
    });
    auto* bar = new Placed(
        topBar_,
        [](const QRect& outer, const QWidget& child) {
            const int inset = int(kBarInset);
            const int height = std::max(child.sizeHint().height(), int(TopBar::kCardHeight));
            // Were the inset 12, a window 1000 wide would give a bar from 12 to 988, thus 976
            // wide. A window narrower than both insets gives width 0 instead of a negative one.
            return QRect(inset, inset, std::max(0, outer.width() - 2 * inset), height);
        },
        QStringLiteral("TopBarLayer"));
    bar->setParent(this);
    slot(Layer::topBar) = {bar, QStringLiteral("topBar"), true};

    auto* notices = new QWidget;
    notices->setObjectName(QStringLiteral("NoticesColumn"));
    auto* column = new QVBoxLayout(notices);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(int(kNoticesSpacing));
    column->setAlignment(Qt::AlignTop | Qt::AlignRight);
    auto* noticesLayer = new Placed(
        notices,
        [](const QRect& outer, const QWidget& child) {
            const QSize size = child.sizeHint();
            // Anchored at the right: a wider notice moves the left edge, while the gap to the
            // window's right edge stays kBarInset.
            return QRect(outer.width() - int(kBarInset) - size.width(), int(kNoticesTop),
                         size.width(), size.height());
        },
        QStringLiteral("NoticesLayer"));
    noticesLayer->setParent(this);
    slot(Layer::notices) = {noticesLayer, QStringLiteral("notices"), true};

    drop_ = new ImportDrop(this, ticker_);

    follow();
    refresh();
}

RootView::~RootView() {
    // Both are stopped while the members are still whole. The QPointers in the key callbacks
    // become null only in the base class's destructor, too late to guard members that are already
    // gone.
    keys_.stop();
    scope_.cancelAll();
}

void RootView::setOnMarkedName(std::function<void()> open) { onMarkedName_ = std::move(open); }

// --- Observation --------------------------------------------------------------------

void RootView::follow() {
    const auto again = [this] { refresh(); };
    connect(&app_, &AppModel::workspaceChanged, this, again);
    connect(&app_, &AppModel::presentationChanged, this, again);
    connect(&app_, &AppModel::commandsChanged, this, again);
    connect(&app_, &AppModel::coverChanged, this, again);
    connect(&app_, &AppModel::exportPhotosChanged, this, again);
    // The library and develop models can arrive after the view was built. followSubModels() goes
    // first, so that the drop handler it makes is there when refresh() sets the drop target.
    connect(&app_, &AppModel::modelsChanged, this, [this] {
        followSubModels();
        refresh();
    });
    connect(&app_.backend(), &client::Backend::stateChanged, this, again);
    connect(&app_.settings(), &settings::AppSettings::appearanceChanged, this, again);
    connect(&app_.usage(), &settings::UsageStatistics::sharingChanged, this, again);
    connect(&app_.updates(), &settings::UpdateModel::cardChanged, this, again);
    connect(&app_.betaNotice(), &settings::BetaNotice::dueChanged, this, again);
    // This does not call refresh(): refreshTheme() writes to the context itself, and a refresh
    // from here could queue another pass for the view's own writes.
    connect(context_, &style::ViewContext::changed, this, [this] {
        // The palette follows the theme; only the drawn layers need a repaint.
        update();
    });

    // The reactions: each compares with the value it saw last, so the
    // initial value never acts.
    connect(&app_, &AppModel::workspaceChanged, this, [this] {
        // Qt runs slots in the order they were connected, so refresh() has already run for this
        // change, unless a pass was under way and it was queued. The develop view is thus normally
        // in place before the photo is opened.
        const Workspace workspace = app_.workspace();
        // While the view is hidden the value is only noted, so showing it later does not replay
        // changes made in the meantime.
        if (!shown_ || workspace == seenWorkspace_) {
            seenWorkspace_ = workspace;
            return;
        }
        seenWorkspace_ = workspace;
        develop::DevelopModel* develop = app_.develop();
        if (!develop) return;
        if (workspace == Workspace::develop) {
            develop->open(asVersion(app_.library() ? app_.library()->currentID() : std::nullopt));
        } else {
            // Leaving develop opens no version, so develop does not keep the last photo open
            // behind the library.
            develop->open(std::nullopt);
        }
    });
    connect(&app_, &AppModel::coverChanged, this, [this] {
        const bool covered = app_.isCovered();
        if (!shown_ || covered == seenCovered_) {
            seenCovered_ = covered;
            return;
        }
        seenCovered_ = covered;
        // Only the step from uncovered to covered acts. Uncovering does not bring the shortcuts
        // panel back.
        if (covered) app_.setShowsShortcuts(false);
    });
}

void RootView::followSubModels() {
    library::LibraryModel* library = app_.library();
    // Runs once, at the first library. modelsChanged may come again, and connecting a second time
    // would make each signal act twice. The code therefore counts on the library staying the same
    // object.
    if (followsSubModels_ || !library) return;
    followsSubModels_ = true;
    seenCurrent_ = library->currentID();
    const auto again = [this] { refresh(); };
    connect(library, &library::LibraryModel::currentChanged, this, [this, library] {
        refresh();
        const std::optional<QString> current = library->currentID();
        // The signal may come with the same id as before; opening it again is spared. A new id is
        // noted even while the view is hidden.
        if (current == seenCurrent_) return;
        seenCurrent_ = current;
        if (!shown_) return;
        develop::DevelopModel* develop = app_.develop();
        // Outside develop the new photo is not opened here: the reaction to workspaceChanged opens
        // the current one when the user goes to develop.
        if (app_.workspace() == Workspace::develop && develop) develop->open(asVersion(current));
    });
    connect(&library->merges(), &library::LibraryMerges::mergingChanged, this, again);
    connect(&library->selection(), &library::LibrarySelection::changed, this, again);
    libraryDrop_ = std::make_unique<LibraryDrop>(*library);
    // The import command's chooser opens over this window.
    if (!library->importPrompt()) library::ImportPanel::install(*library, this);
}

// --- Evaluation ---------------------------------------------------------------------

bool RootView::isCovered() const {
    // Wider than the model's own isCovered(), as the palette and the shortcuts panel count too.
    // Drops and key routing ask this one.
    return app_.isCovered() || app_.isPalettePresented() || app_.showsShortcuts();
}

bool RootView::acceptsDrops() const {
    return app_.backend().state().kind == Kind::ready && !isCovered();
}

bool RootView::isBetaDue() const {
    return app_.betaNotice().isDue() && app_.backend().state().kind == Kind::ready;
}

bool RootView::reduceMotion() const { return context_ && context_->reduceMotion(); }

std::vector<design::Command> RootView::paletteCommands() const {
    // Asks the model's isCovered() and not the view's. The view's is true while the palette is
    // open, so the palette would empty its own list.
    if (app_.isCovered()) return {};
    return app_.commands(app_.workspace());
}

void RootView::refresh() {
    // A layer's callback may change the model while the view is placing
    // layers; the outer pass then runs once more.
    if (refreshing_) {
        // Queued, so it runs from the event loop after the flag is cleared. A plain call would
        // rebuild layers in the middle of the outer pass. With this view as the context object,
        // the call is dropped if the view is destroyed first.
        QMetaObject::invokeMethod(
            this, [this] { refresh(); }, Qt::QueuedConnection);
        return;
    }
    refreshing_ = true;
    app_.setReduceMotion(reduceMotion());
    refreshTheme();
    refreshWorkspaceArea();
    refreshTopBar();
    refreshNotices();
    refreshOverlays();
    refreshDrop();
    // Last, after the steps that can add or take away a layer or change the drop target.
    restack();
    refreshing_ = false;
}

void RootView::refreshTheme() {
    const settings::AppSettings& settings = app_.settings();
    context_->setGroundAndBackdrop(settings.ground(), settings.backdrop());
    context_->setWorkspaceCovered(isCovered());
    if (auto* backdrop = static_cast<Backdrop*>(slot(Layer::backdrop).widget.data())) {
        // Read after the settings went into the context, so the theme already answers for the new
        // ground and backdrop.
        backdrop->setColor(context_->theme().backdropColor());
    }
}

// First picks the kind of content from the backend state, the workspace and the models, then
// builds it only if the kind changed. Ready, in develop, with no current photo gives developEmpty;
// failed without a failure to show gives nothing; states other than ready and failed show the
// spinner.
void RootView::refreshWorkspaceArea() {
    auto* area = static_cast<WorkspaceArea*>(slot(Layer::workspaceArea).widget.data());
    const client::Backend::State& state = app_.backend().state();
    library::LibraryModel* library = app_.library();
    develop::DevelopModel* develop = app_.develop();
    Content content = Content::progress;
    if (state.kind == Kind::failed && state.failure) {
        content = Content::failure;
    } else if (state.kind == Kind::ready) {
        if (app_.workspace() == Workspace::library) {
            content = library ? Content::library : Content::nothing;
        } else {
            content = develop && library && library->currentID() ? Content::develop
                                                                 : Content::developEmpty;
        }
    } else if (state.kind == Kind::failed) {
        content = Content::nothing;
    }
    // hasContent_ marks the first pass, when content_ could happen to equal the wanted kind while
    // nothing has been built. Since only the kind is compared, going from one photo to the next in
    // develop keeps the view, and the photo reaches it through DevelopModel::open.
    if (hasContent_ && content == content_) return;
    hasContent_ = true;
    content_ = content;
    const QPointer<RootView> self(this);
    switch (content) {
        case Content::progress: {
            auto* spinner = new design::Spinner(ticker_);
            spinner->setObjectName(QStringLiteral("StartingProgress"));
            area->setContent(spinner, WorkspaceArea::Placement::centred);
            break;
        }
        case Content::failure: {
            auto* failure = new StartupFailure(*state.failure);
            failure->setObjectName(QStringLiteral("StartupFailure"));
            area->setContent(failure, WorkspaceArea::Placement::centred);
            break;
        }
        case Content::library: {
            QWidget* view = screens_.libraryView(
                *library,
                [self](const QString& id) {
                    if (self) self->app_.open(id);
                },
                screens_.settingsButtons(app_.settings(), app_.updates()));
            // Lets eventFilter() see the first paint of this view.
            view->installEventFilter(this);
            area->setContent(view, WorkspaceArea::Placement::belowBar);
            break;
        }
        case Content::nothing:
            area->setContent(nullptr, WorkspaceArea::Placement::fill);
            break;
        case Content::develop: {
            QWidget* view = screens_.developView(
                *develop, *library, screens_.settingsButtons(app_.settings(), app_.updates()),
                kContentTop);
            // Develop fills the area, also beneath the top bar, which is why the view is told
            // kContentTop.
            area->setContent(view, WorkspaceArea::Placement::fill);
            break;
        }
        case Content::developEmpty: {
            auto* empty = new EmptyWorkspace(appText("app.develop.empty.title"),
                                             appText("app.develop.empty.message"));
            empty->setObjectName(QStringLiteral("EmptyWorkspace"));
            // The holder takes the room below the bar and centres the text in it.
            // Placement::centred would centre it in the whole area, the bar's part included.
            auto* holder = new QWidget;
            holder->setObjectName(QStringLiteral("EmptyWorkspaceArea"));
            auto* centre = new QVBoxLayout(holder);
            centre->setContentsMargins(0, 0, 0, 0);
            centre->addWidget(empty, 0, Qt::AlignCenter);
            area->setContent(holder, WorkspaceArea::Placement::belowBar);
            break;
        }
    }
}

QWidget* RootView::contentWidget() const {
    auto* area = static_cast<WorkspaceArea*>(slot(Layer::workspaceArea).widget.data());
    return area ? area->content() : nullptr;
}

void RootView::refreshTopBar() {
    library::LibraryModel* library = app_.library();
    develop::DevelopModel* develop = app_.develop();
    const Workspace workspace = app_.workspace();
    topBar_->workspaceChanged();

    // The keys stand for what is built: while a key stays the same, the widgets are kept with
    // whatever state they hold. An empty key clears the place with a null widget.
    QString contextKey;
    if (workspace == Workspace::library && library) contextKey = QStringLiteral("library");
    if (workspace == Workspace::develop && develop) contextKey = QStringLiteral("develop");
    if (contextKey != contextKey_) {
        contextKey_ = contextKey;
        QWidget* context = nullptr;
        // The key is set only when its model exists, so neither pointer is null here.
        if (contextKey == QLatin1String("library")) context = screens_.libraryContext(*library);
        if (contextKey == QLatin1String("develop")) context = screens_.developContext(*develop);
        topBar_->setContext(context);
    }

    QString toolsKey;
    // With jobs and develop at hand the key is "jobs+develop" in develop and "jobs" in the
    // library, so a switch of workspace builds the row again.
    if (app_.jobs()) toolsKey += QStringLiteral("jobs");
    if (workspace == Workspace::develop && develop) toolsKey += QStringLiteral("+develop");
    if (toolsKey != toolsKey_) {
        toolsKey_ = toolsKey;
        QWidget* tools = nullptr;
        if (!toolsKey.isEmpty()) {
            tools = new QWidget;
            tools->setObjectName(QStringLiteral("TopBarTools"));
            auto* row = new QHBoxLayout(tools);
            row->setContentsMargins(0, 0, 0, 0);
            row->setSpacing(int(TopBar::kTrailingSpacing));
            if (client::JobsModel* jobs = app_.jobs()) {
                // Merge jobs are titled by their runs' kinds while the library holds them.
                const QPointer<RootView> self(this);
                // The detail function may be called long after this pass, so it holds the view
                // weakly and asks for the library each time instead of keeping a pointer to it.
                const exporting::JobDetail detail =
                    [self](const palomir::v1::Job& job) -> std::optional<QString> {
                    if (!self || !self->app_.library()) return std::nullopt;
                    return library::MergeNotices::jobTitle(*self->app_.library(), job);
                };
                auto* button = new exporting::JobsButton(*jobs, detail, clock_, ticker_);
                button->setObjectName(QStringLiteral("JobsButton"));
                row->addWidget(button);
            }
            if (workspace == Workspace::develop && develop)
                row->addWidget(screens_.developTools(*develop));
        }
        topBar_->setTools(tools);
    }

    const bool canExport = app_.canExport();
    // The bar itself knows whether it has the action, so no key is kept, and the action is set
    // only when the answer changes.
    if (canExport != topBar_->hasExport()) {
        const QPointer<RootView> self(this);
        topBar_->setOnExport(canExport ? std::optional<TopBar::Action>([self] {
            if (self) self->app_.openExport();
        })
                                       : std::nullopt);
    }
    // A new context or new tools can change the bar's size hint, from which its height is taken.
    if (auto* bar = static_cast<Placed*>(slot(Layer::topBar).widget.data())) bar->layOut();
}

void RootView::refreshNotices() {
    auto* layer = static_cast<Placed*>(slot(Layer::notices).widget.data());
    QWidget* column = layer->child();
    library::LibraryModel* library = app_.library();
    exporting::ExportModel* exportModel = app_.exportModel();
    QString key;
    if (library) key += QStringLiteral("merge");
    // Opening the export page turns "merge+export" into "merge", so the export notices leave the
    // column while the page shows, and return when it closes.
    if (exportModel && !app_.showsExport()) key += QStringLiteral("+export");
    if (key == slot(Layer::notices).key) return;
    slot(Layer::notices).key = key;
    auto* rows = static_cast<QVBoxLayout*>(column->layout());
    // takeAt hands over the layout item but not the widget in it, so the two are disposed of
    // separately: the item at once, the widget later.
    while (QLayoutItem* item = rows->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            // Out of the column at once; deleted later, as it may be the
            // caller of what led here.
            widget->setParent(nullptr);
            widget->deleteLater();
        }
        delete item;
    }
    if (library) rows->addWidget(screens_.mergeNotices(*library), 0, Qt::AlignRight);
    if (exportModel && !app_.showsExport())
        rows->addWidget(screens_.exportNotices(*exportModel), 0, Qt::AlignRight);
    // Places the column now instead of waiting for the LayoutRequest to arrive. With no rows its
    // size hint is empty, and the layer lets the pointer through.
    column->adjustSize();
    layer->layOut();
}

void RootView::refreshOverlays() {
    // The export page comes at once; the others fade in and out.
    refreshExportPage();
    style::withMotion(style::Motion::quick(), reduceMotion(), [&] {
        refreshMergeSheet();
        refreshPalette();
        refreshShortcuts();
        refreshCopySettingsSheet();
        refreshCopyQuestion();
        // Read once, so that the prompt and the notice work from the same answer within a pass.
        const bool betaDue = isBetaDue();
        refreshPrompt(betaDue);
        refreshBetaNotice(betaDue);
    });
}

// The export page.
void RootView::refreshExportPage() {
    const QPointer<RootView> self(this);
    library::LibraryModel* library = app_.library();
    exporting::ExportModel* exportModel = app_.exportModel();
    if (app_.showsExport() && exportModel && library) {
        // The page is built once and kept while it shows. Without this check each refresh would
        // replace it and lose the state it holds.
        if (!slot(Layer::exportPage).present) {
            place(Layer::exportPage,
                  screens_.exportPage(app_, *exportModel, *library, kExportHeaderLeading,
                                      [self] {
                                          if (self) self->app_.setShowsExport(false);
                                      }),
                  QStringLiteral("export"), false);
        }
    } else {
        remove(Layer::exportPage, false);
    }
}

// The merge sheet of the open merging.
void RootView::refreshMergeSheet() {
    library::LibraryModel* library = app_.library();
    library::Merging* merging = library ? library->merges().merging().get() : nullptr;
    // The address tells one merging from another: when the model turns to a different merging, the
    // key differs and the sheet is replaced.
    const QString mergeKey = merging ? QString::number(quintptr(merging)) : QString();
    if (merging) {
        if (slot(Layer::mergeSheet).key != mergeKey || !slot(Layer::mergeSheet).present) {
            // place() removes as well, but only after its argument, the new sheet, has been built.
            // Removing here lets the old sheet go before that.
            remove(Layer::mergeSheet, true);
            place(Layer::mergeSheet, screens_.mergeSheet(*library, *merging), mergeKey, true);
        }
    } else {
        remove(Layer::mergeSheet, true);
    }
}

// The command palette; its list follows the model while it shows.
void RootView::refreshPalette() {
    const QPointer<RootView> self(this);
    if (app_.isPalettePresented()) {
        // An open palette is not rebuilt but only given the new list. The cast gives null if the
        // widget is already gone, and the update is then skipped.
        if (!slot(Layer::commandPalette).present) {
            auto* palette = new design::CommandPalette(
                paletteCommands(), appText("app.palette.placeholder").resolved(),
                [self] {
                    if (self) self->app_.setPalettePresented(false);
                },
                this);
            palette->setObjectName(QStringLiteral("CommandPalette"));
            place(Layer::commandPalette, palette, QStringLiteral("palette"), true);
        } else if (auto* palette = qobject_cast<design::CommandPalette*>(
                       slot(Layer::commandPalette).widget.data())) {
            palette->setCommands(paletteCommands());
        }
    } else {
        remove(Layer::commandPalette, true);
    }
}

// The shortcuts panel, starting at the current workspace.
void RootView::refreshShortcuts() {
    const QPointer<RootView> self(this);
    if (app_.showsShortcuts()) {
        // The workspace is read when the panel is built. A later change of workspace leaves an
        // open panel as it is; the commands are asked for by workspace through the callback.
        if (!slot(Layer::shortcutsPanel).present) {
            auto* panel = new ShortcutsPanel(
                [self](Workspace workspace) {
                    return self ? self->app_.commands(workspace) : std::vector<design::Command>{};
                },
                design::KeyEquivalent(U'i'),
                [self] {
                    if (self) self->app_.setShowsShortcuts(false);
                },
                app_.workspace(), ticker_, this);
            panel->setObjectName(QStringLiteral("ShortcutsPanel"));
            place(Layer::shortcutsPanel, panel, QStringLiteral("shortcuts"), true);
        }
    } else {
        remove(Layer::shortcutsPanel, true);
    }
}

// The copy-settings sheet of the clipboard's request.
void RootView::refreshCopySettingsSheet() {
    develop::DevelopModel* develop = app_.develop();
    client::SettingsClipboard* clipboard = app_.clipboard();
    if (clipboard && clipboard->request() && develop) {
        // The version is the key: a request for another version replaces the sheet, while one for
        // the same version leaves the open sheet alone.
        const QString key = QString::fromStdString(clipboard->request()->versionID);
        if (slot(Layer::copySettingsSheet).key != key || !slot(Layer::copySettingsSheet).present) {
            remove(Layer::copySettingsSheet, true);
            place(Layer::copySettingsSheet,
                  screens_.copySettingsSheet(*develop, *clipboard, *clipboard->request()), key,
                  true);
        }
    } else {
        remove(Layer::copySettingsSheet, true);
    }
}

// The copy question of promised photos.
void RootView::refreshCopyQuestion() {
    library::PromisedPhotos* promised = app_.promised();
    if (promised && promised->question()) {
        // Each question is known by its id, so when one answer is followed by the next question, a
        // new card takes the place of the old one.
        const QString key = promised->question()->id.toString();
        if (slot(Layer::copyQuestion).key != key || !slot(Layer::copyQuestion).present) {
            remove(Layer::copyQuestion, true);
            // The callback keeps a bare pointer to the PromisedPhotos, which therefore have to
            // outlive the card.
            QWidget* card = screens_.copyQuestionCard(
                *promised->question(),
                [promised](bool copy, bool remember) { promised->answer(copy, remember); });
            place(Layer::copyQuestion, new PromptLayer({card}, QStringLiteral("CopyQuestionLayer")),
                  key, true);
        }
    } else {
        remove(Layer::copyQuestion, true);
    }
}

// The usage question (with the beta notice when due), else the
// update card.
void RootView::refreshPrompt(bool betaDue) {
    const QPointer<RootView> self(this);
    QString promptKey;
    // The usage question goes before the update card; when both are due, the update waits until
    // the question is no longer due. If the beta notice falls due meanwhile, "usage" becomes
    // "usage+beta" and the cards are built again.
    if (app_.usageQuestionDue()) {
        promptKey = betaDue ? QStringLiteral("usage+beta") : QStringLiteral("usage");
    } else if (app_.updates().presentsCard()) {
        promptKey = QStringLiteral("update");
    }
    if (promptKey.isEmpty()) {
        remove(Layer::prompt, true);
    } else if (promptKey != slot(Layer::prompt).key || !slot(Layer::prompt).present) {
        remove(Layer::prompt, true);
        std::vector<QWidget*> cards;
        if (promptKey.startsWith(QLatin1String("usage"))) {
            cards.push_back(
                screens_.usageQuestion(app_.usage(), [self](settings::UsageSharing sharing) {
                    if (!self) return;
                    // Read before the choice: answering makes the question go.
                    const bool beta = self->isBetaDue();
                    self->app_.usage().setSharing(sharing);
                    if (beta) self->app_.betaNotice().markRead();
                }));
            // Given no action of its own here: answering the usage question above marks the notice
            // read.
            if (betaDue) cards.push_back(screens_.betaNoticeCard(std::nullopt));
        } else {
            cards.push_back(screens_.updatePrompt(app_.updates()));
        }
        place(Layer::prompt, new PromptLayer(cards, QStringLiteral("PromptLayer")), promptKey,
              true);
    }
}

// The beta notice at the bottom, while nothing covers.
void RootView::refreshBetaNotice(bool betaDue) {
    const QPointer<RootView> self(this);
    if (betaDue && !app_.isCovered()) {
        if (!slot(Layer::betaNotice).present) {
            QWidget* card = screens_.betaNoticeCard(std::optional<std::function<void()>>([self] {
                // Marking it read ends isDue(), and the refresh that follows takes the layer away.
                if (self) self->app_.betaNotice().markRead();
            }));
            auto* layer = new Placed(
                card,
                [](const QRect& outer, const QWidget& child) {
                    // Bounded by the window, so a large card is not placed past the side edges. A
                    // card 400 wide in a window of 1000 starts at x = 300.
                    const QSize size = child.sizeHint().boundedTo(outer.size());
                    return QRect((outer.width() - size.width()) / 2,
                                 outer.height() - int(kBetaBottom) - size.height(), size.width(),
                                 size.height());
                },
                QStringLiteral("BetaNoticeLayer"));
            place(Layer::betaNotice, layer, QStringLiteral("beta"), true);
        }
    } else {
        remove(Layer::betaNotice, true);
    }
}

void RootView::refreshDrop() {
    // The target gets a plain pointer, or null while drops are refused. The LibraryDrop stays
    // owned here, and with it the scope of its tasks, so covering the window does not end imports
    // already started.
    drop_->setLibrary(acceptsDrops() && libraryDrop_ ? libraryDrop_.get() : nullptr);
    // No desktop here promises files, so the promised photos take no drop.
    drop_->setPromised(nullptr);
}

// Puts a new, unowned widget into a slot and takes it over by setParent, first removing whatever
// was there. The caller gives the key by which later passes tell whether the layer is still the
// right one.
void RootView::place(Layer layer, QWidget* widget, const QString& key, bool fades) {
    Slot& s = slot(layer);
    remove(layer, fades);
    widget->setParent(this);
    // Placed works out its frame from its own rect(), so the size comes first. Qt holds back the
    // resize event of a hidden widget until it is shown, hence the direct call of layOut() below.
    widget->setGeometry(rect());
    s = {widget, key, true};
    // Done before the widget is shown, so that it does not flash up above a higher layer.
    restack();
    if (auto* placed = dynamic_cast<Placed*>(widget)) placed->layOut();
    if (fades) {
        widget->hide();
        style::motionTransition(widget, ticker_)->insert();
    } else {
        widget->show();
    }
}

// Does nothing for an absent layer, so callers need not check. With a fade, the widget lives on as
// a child of the view until the transition destroys it.
void RootView::remove(Layer layer, bool fades) {
    Slot& s = slot(layer);
    if (!s.present) return;
    QWidget* widget = s.widget;
    // The slot is emptied first, so the layer counts as gone while it is still fading out, and a
    // new one can take the slot meanwhile.
    s = {};
    if (!widget) return;
    if (fades) {
        style::motionTransition(widget, ticker_)->remove(style::MotionTransition::Removal::destroy);
    } else {
        // Later: the layer may be running the callback that led here.
        widget->hide();
        widget->deleteLater();
    }
}

void RootView::restack() {
    std::vector<QWidget*> top;
    // The slots run from the bottom layer to the top one, and so does this list.
    for (const Slot& s : slots_)
        if (s.present && s.widget) top.push_back(s.widget.data());
    // The drop mark lies over everything while a drag hovers.
    if (drop_ && drop_->mark()) top.push_back(drop_->mark());
    // Raising a layer repaints the whole of it, and layers cover the window,
    // while most refreshes (one for every change of the commands: each step
    // of a crop's turn) find the order as it should be: that is left alone.
    std::vector<QWidget*> stacked;
    // Qt keeps child widgets in children() in stacking order, lowest first; raise() and lower()
    // move them within that list.
    for (QObject* child : children())
        if (auto* widget = qobject_cast<QWidget*>(child)) stacked.push_back(widget);
    const bool bottomRight = stacked.size() >= 2 && stacked[0] == anchor_ && stacked[1] == buttons_;
    // The two extra places keep the compared tail from reaching into the anchor and the buttons.
    // Widgets in between are allowed: anchor, buttons, a layer fading out, A, B is in order when
    // the list is A, B.
    if (bottomRight && stacked.size() >= top.size() + 2 &&
        std::equal(top.begin(), top.end(),
                   stacked.end() - static_cast<std::ptrdiff_t>(top.size()))) {
        return;
    }
    // Each lower() goes beneath everything, so the buttons go first and the anchor ends up below
    // them, the order checked for above.
    for (QWidget* child : {static_cast<QWidget*>(buttons_), static_cast<QWidget*>(anchor_)})
        child->lower();
    // Raised from the bottom up, so the last one in the list ends on top.
    for (QWidget* layer : top) layer->raise();
}

void RootView::resizeEvent(QResizeEvent* event) {
    LayerStack::resizeEvent(event);
    layOutPlaced();
}

void RootView::layOutPlaced() {
    // The cast gives null for an empty slot as well as for a layer of another kind, and both are
    // skipped.
    for (const Slot& s : slots_)
        if (auto* placed = dynamic_cast<Placed*>(s.widget.data())) placed->layOut();
}

// --- Showing ------------------------------------------------------------------------

void RootView::showEvent(QShowEvent* event) {
    LayerStack::showEvent(event);
    // A window coming back from being minimised sends another show event. shown_ is still set
    // then, so neither the routing nor the start-up task is started again.
    if (!shown_) {
        shown_ = true;
        // The values seen are brought up to date before anything starts, so changes made while the
        // view was hidden do not count as changes now.
        seenWorkspace_ = app_.workspace();
        seenCovered_ = app_.isCovered();
        if (app_.library()) seenCurrent_ = app_.library()->currentID();
        startRouting();
        // The start-up task, once per showing; a second start creates nothing.
        scope_.start(starting(app_));
    }
    layOutPlaced();
}

void RootView::hideEvent(QHideEvent* event) {
    LayerStack::hideEvent(event);
    // A minimised window hides its widgets with a spontaneous event; the
    // view is still in its window then.
    if (event->spontaneous()) return;
    // The next show counts as a new one and starts the routing and the start-up task again. Tasks
    // already running in scope_ are not cancelled here.
    shown_ = false;
    keys_.stop();
}

void RootView::startRouting() {
    const QPointer<RootView> self(this);
    // Functions and not values are handed over, so commands and cover are read when they are asked
    // for. Once the view is gone they answer with no commands and with covered.
    keys_.start([self] { return self ? self->paletteCommands() : std::vector<design::Command>{}; },
                [self] { return !self || self->isCovered(); });
}

bool RootView::eventFilter(QObject* watched, QEvent* event) {
    // Looks for the first paint of the library view in this view's lifetime. Comparing with
    // contentWidget() leaves out an old view that is still waiting for its deletion.
    if (event->type() == QEvent::Paint && watched == contentWidget() &&
        content_ == Content::library && !libraryPainted_) {
        // Set even when no callback is there, so one given after the first paint is not called for
        // a later paint.
        libraryPainted_ = true;
        if (onLibraryPainted_) {
            // After this paint has reached the screen.
            QMetaObject::invokeMethod(
                this,
                [self = QPointer<RootView>(this)] {
                    if (self && self->onLibraryPainted_) self->onLibraryPainted_();
                },
                Qt::QueuedConnection);
        }
    }
    // The paint event is only watched, not taken: it goes on to the library view.
    return LayerStack::eventFilter(watched, event);
}

// --- Inspection ---------------------------------------------------------------------

bool RootView::isPresent(Layer layer) const { return slot(layer).present; }

// Lists the layers from bottom to top. One that is fading out is no longer in its slot and is left
// out.
std::vector<RootView::Layer> RootView::presentLayers() const {
    std::vector<Layer> present;
    for (std::size_t i = 0; i < kLayerCount; ++i)
        if (slots_[i].present) present.push_back(static_cast<Layer>(i));
    return present;
}

// Null for an absent layer, and also for one whose widget was destroyed from elsewhere.
QWidget* RootView::layer(Layer layer) const {
    return slot(layer).present ? slot(layer).widget.data() : nullptr;
}

QString RootView::layerName(Layer layer) {
    // Indexed by the value of Layer, so the names have to stand in the order of the enum. A new
    // layer needs its name at the same position: a name left out in the middle would shift those
    // after it and leave the last entry null.
    static const std::array<const char*, kLayerCount> names{
        "backdrop",    "workspace area",  "top bar",         "export page",         "notices",
        "merge sheet", "command palette", "shortcuts panel", "copy-settings sheet", "copy question",
        "prompt",      "beta notice"};
    return QString::fromLatin1(names[static_cast<std::size_t>(layer)]);
}

}  // namespace palomir::shell
