#include "palomir/settings/about_view.hpp"

#include <QPainter>
#include <QScrollBar>
#include <QVBoxLayout>

#include "palomir/client/strings.hpp"
#include "palomir/design/glass.hpp"
#include "palomir/design/marked_name.hpp"
#include "palomir/settings/settings_inks.hpp"
#include "palomir/settings/settings_texts.hpp"
#include "palomir/settings/settings_theme.hpp"
#include "palomir/style/typography.hpp"
#include "palomir/style/view_context.hpp"

namespace palomir::settings {

namespace {

// A one-point rule in the theme's hairline, across the column.
class Rule final : public QWidget {
  public:
    Rule() {
        follower_.follow(this);
        setFixedHeight(1);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        // The theme is asked for at each paint, so no colour is kept that could go stale.
        QPainter(this).fillRect(rect(), style::ViewContext::themeOf(this).hairline());
    }

  private:
    design::ContextFollower follower_;
};

// A file named in the facts takes the place of the default source; the version is passed on either
// way.
std::vector<client::Acknowledgement> loadAcknowledgements(const AboutFacts& facts) {
    if (facts.acknowledgementsFile)
        return client::Acknowledgement::load(*facts.acknowledgementsFile, facts.version, {});
    return client::Acknowledgement::load(facts.version, {});
}

}  // namespace

// The order here is the order on the page. The same identifiers name the group widgets, pick the
// titles and are compared with each entry's group, so a new one also needs its case in
// groupTitleKey.
const std::vector<QString>& AboutView::groups() {
    static const std::vector<QString> ids{QStringLiteral("software"), QStringLiteral("data"),
                                          QStringLiteral("models")};
    return ids;
}

const char* AboutView::groupTitleKey(const QString& group) {
    if (group == QLatin1String("data")) return "about.group.data";
    if (group == QLatin1String("models")) return "about.group.models";
    // Also the answer for an identifier that is not known here.
    return "about.group.software";
}

// The link callbacks keep a reference to the opener, so it must outlive this view.
AboutView::AboutView(AppSettings& settings, AboutFacts facts, URLOpener& opener, QWidget* parent)
    : QWidget(parent), acknowledgements_(loadAcknowledgements(facts)) {
    setObjectName(QStringLiteral("AboutView"));
    setFixedSize(kWidth, kHeight);
    wearSettingsTheme(this, settings);

    // Has no parent yet; setWidget below gives it to the scroll area, which then owns it.
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("AboutContent"));
    auto* column = new QVBoxLayout(content);
    // No top margin, because the header brings its own 44 points.
    column->setContentsMargins(48, 0, 48, 44);
    column->setSpacing(0);

    // Header.
    auto* header = new QVBoxLayout;
    header->setContentsMargins(0, 44, 0, 40);
    header->setSpacing(0);
    header->addWidget(new design::MarkedName(2), 0, Qt::AlignHCenter);
    header->addSpacing(26);
    version_ =
        new design::TextLabel(client::Strings::launch().format(settingsText("about.version %@ %@"),
                                                               {facts.version, facts.build}),
                              style::Typography::body(), ink(), false);
    version_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    header->addWidget(version_, 0, Qt::AlignHCenter);
    if (!facts.copyright.isEmpty()) {
        header->addSpacing(8);
        copyright_ =
            new design::TextLabel(facts.copyright, systemFont(10.5), secondaryInk(), false);
        header->addWidget(copyright_, 0, Qt::AlignHCenter);
    }
    if (facts.webSite && URLOpener::isWebPage(*facts.webSite)) {
        header->addSpacing(14);
        // Shows only the host, while the click opens the full address.
        webSite_ = new LinkButton(facts.webSite->host(), *facts.webSite, style::Typography::body(),
                                  [&opener](const QUrl& page) { opener.openPage(page); });
        header->addWidget(webSite_, 0, Qt::AlignHCenter);
    }
    column->addLayout(header);

    column->addWidget(new Rule);

    // Acknowledgements heading.
    column->addSpacing(34);
    auto* heading = new QVBoxLayout;
    heading->setSpacing(10);
    heading->addWidget(new design::TextLabel(settingsText("about.acknowledgements").resolved(),
                                             style::Typography::title(), primaryInk(), false));
    heading->addWidget(new SpacedText(settingsText("about.acknowledgements.note").resolved(),
                                      style::Typography::body(), ink(), 4));
    column->addLayout(heading);

    // Groups: an entry shows only under the group its identifier names exactly.
    column->addSpacing(30);
    auto* groupColumn = new QVBoxLayout;
    groupColumn->setSpacing(30);
    const auto openSource = [&opener](const QUrl& source) { opener.openSource(source); };
    // A group without entries still gets its title. An entry whose group is not in the list gets
    // no row at all.
    for (const QString& id : groups()) {
        auto* group = new QWidget;
        group->setObjectName(QStringLiteral("group.") + id);
        auto* rows = new QVBoxLayout(group);
        rows->setContentsMargins(0, 0, 0, 0);
        rows->setSpacing(10);
        Group shown{
            id, sectionTitle(settingsText(groupTitleKey(id)).resolved(), secondaryInk()), {}};
        rows->addWidget(shown.title);
        for (const client::Acknowledgement& entry : acknowledgements_) {
            if (entry.group != id) continue;
            // The row takes its entry by value, so it does not point into acknowledgements_.
            auto* row = new AcknowledgementRow(entry, openSource);
            rows->addWidget(row);
            // These pointers are for lookup only; the widget tree owns the rows.
            shown.rows.push_back(row);
        }
        groupColumn->addWidget(group);
        // Moved only after the loop has filled in the rows, as nothing can be added through shown
        // afterwards.
        groups_.push_back(std::move(shown));
    }
    column->addLayout(groupColumn);
    // Takes up spare height, so that short content stays at the top.
    column->addStretch(1);

    scroll_ = new QScrollArea;
    scroll_->setFrameShape(QFrame::NoFrame);
    // The content follows the viewport's width, so text wraps to it; there is no sideways
    // scrolling to reach anything wider.
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll_->setWidget(content);
    // The glass shows through the scroll area (setWidget turns the content's
    // own fill on, in the window colour, which is the backdrop's).
    scroll_->setAutoFillBackground(false);
    scroll_->viewport()->setAutoFillBackground(false);
    content->setAutoFillBackground(false);

    auto* glass = design::windowGlass(scroll_);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(glass);
}

design::TextLabel* AboutView::groupTitle(const QString& group) const {
    for (const Group& shown : groups_)
        if (shown.id == group) return shown.title;
    // An identifier without a group gives null, which the caller has to check for.
    return nullptr;
}

// Returns a copy of the list, in the order the entries were loaded. An unknown group and a group
// without entries both give an empty list.
std::vector<AcknowledgementRow*> AboutView::rows(const QString& group) const {
    for (const Group& shown : groups_)
        if (shown.id == group) return shown.rows;
    return {};
}

}  // namespace palomir::settings
