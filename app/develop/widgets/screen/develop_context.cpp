/*
 * Shows a version's name, format, camera and capture summary on one line, with fewer parts when
 * room is short. rebuild() makes three complete forms, from fullest to shortest, and hands them to
 * a FitChooser that holds the chosen one. Their text is fixed once built, so a change of details
 * or locale discards the chooser and makes a new one. There is no layout on the widget itself:
 * resizeEvent() and rebuild() set the chooser's geometry, and the size hints are derived from it.
 */
#include "palomir/develop/screen/develop_context.hpp"

#include <QEvent>
#include <QHBoxLayout>
#include <QResizeEvent>

#include "palomir/client/message_conveniences.hpp"
#include "palomir/design/fit_chooser.hpp"
#include "palomir/design/marks_and_badges.hpp"
#include "palomir/develop/capture_summary.hpp"
#include "palomir/develop/develop_model.hpp"
#include "palomir/style/typography.hpp"
#include "palomir/style/view_context.hpp"

namespace palomir::develop {

namespace {

// One line of plain text, cut at its end when it does not fit.
design::ElidedLabel* line(const QString& text, const QFont& font, design::InkRole ink) {
    return new design::ElidedLabel(text, font, std::move(ink), nullptr, Qt::ElideRight);
}

// The members arrive without a parent; adding them to the layout makes them children of the
// holder, which then deletes them with itself. Three members get the stretches 0, 0 and 1.
QWidget* row(const std::vector<QWidget*>& members, double spacing) {
    auto* holder = new QWidget;
    auto* layout = new QHBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(int(spacing));
    for (std::size_t i = 0; i < members.size(); ++i) {
        // The last member gives way first; the badge never does.
        layout->addWidget(members[i], i + 1 == members.size() ? 1 : 0, Qt::AlignVCenter);
    }
    return holder;
}

// The name and the format badge.
QWidget* title(const palomir::v1::VersionSummary& version) {
    auto* name = line(QString::fromStdString(version.name()), style::Typography::heading(),
                      [](const style::Theme& theme) { return theme.primaryInk(); });
    name->setObjectName(QStringLiteral("DevelopContextName"));
    name->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* badge = new design::Badge(client::formatLabel(version), false);
    badge->setObjectName(QStringLiteral("DevelopContextFormat"));
    auto* holder = new QWidget;
    auto* layout = new QHBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(int(DevelopContext::kTitleSpacing));
    // The name has the stretch and can be cut at its end, while the badge gets none of the spare
    // width.
    layout->addWidget(name, 1, Qt::AlignVCenter);
    layout->addWidget(badge, 0, Qt::AlignVCenter);
    return holder;
}

QWidget* camera(const palomir::v1::CaptureMetadata& capture) {
    auto* label = line(QString::fromStdString(capture.camera()), style::Typography::body(),
                       [](const style::Theme& theme) { return theme.ink(); });
    label->setObjectName(QStringLiteral("DevelopContextCamera"));
    return label;
}

QWidget* summary(const palomir::v1::CaptureMetadata& capture, const QLocale& locale) {
    auto* label = line(captureSummary(capture, locale), style::Typography::numeric(),
                       [](const style::Theme& theme) { return theme.secondaryInk(); });
    label->setObjectName(QStringLiteral("DevelopContextSummary"));
    return label;
}

}  // namespace

DevelopContext::DevelopContext(DevelopModel& model, QWidget* parent)
    : QWidget(parent), model_(&model) {
    follower_.follow(this, [this] {
        const style::ViewContext* context = style::ViewContext::of(this);
        // Of the context, only the locale goes into the built text, through the summary. Other
        // changes need no new forms.
        if (context && context->locale() != locale_) rebuild();
    });
    setObjectName(QStringLiteral("DevelopContext"));
    // The top bar sizes the line to one line of this font.
    setFont(style::Typography::heading());
    connect(&model, &DevelopModel::detailsChanged, this, &DevelopContext::rebuild);
    rebuild();
}

// Counts only the chooser's widget children, in child order. With a plain object, a first form and
// a chosen second form, the object is skipped and the result is 1. It is empty when there is no
// chooser or nothing is chosen.
std::optional<int> DevelopContext::shownForm() const {
    if (!chooser_ || !chooser_->chosen()) return std::nullopt;
    const QObjectList& forms = chooser_->children();
    int index = 0;
    for (QObject* form : forms) {
        if (!form->isWidgetType()) continue;
        if (form == chooser_->chosen()) return index;
        ++index;
    }
    return std::nullopt;
}

QSize DevelopContext::sizeHint() const { return chooser_ ? chooser_->sizeHint() : QSize(0, 0); }

QSize DevelopContext::minimumSizeHint() const {
    // A minimum width of 0 lets the surroundings squeeze the line freely, so a long name cannot
    // force them wider. The height is still asked for.
    return QSize(0, chooser_ ? chooser_->minimumSizeHint().height() : 0);
}

void DevelopContext::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (chooser_) chooser_->setGeometry(rect());
}

void DevelopContext::rebuild() {
    delete chooser_;
    // Cleared at once because the size hints and resizeEvent() test this pointer, and without
    // details it stays null.
    chooser_ = nullptr;
    const style::ViewContext* context = style::ViewContext::of(this);
    // Stored before the forms are made, since the summaries use it, and kept for the comparison in
    // the follower's callback.
    locale_ = context ? context->locale() : QLocale();
    if (model_ && model_->details()) {
        const palomir::v1::GetVersionResponse& details = *model_->details();
        // An absent message reads as an empty one.
        const palomir::v1::VersionSummary& version = details.version();
        const palomir::v1::CaptureMetadata& capture = details.capture();
        // Each form gets its own title and summary widgets, because a widget can have only one
        // parent.
        std::vector<QWidget*> forms;
        forms.push_back(
            row(std::vector<QWidget*>{title(version), camera(capture), summary(capture, locale_)},
                kSpacing));
        forms.push_back(
            row(std::vector<QWidget*>{title(version), summary(capture, locale_)}, kSpacing));
        forms.push_back(title(version));
        chooser_ = new design::FitChooser(std::move(forms), this);
        // New details bring no resize event, so the chooser must get its size here. A child added
        // to a parent already visible also stays hidden until show() is called.
        chooser_->setGeometry(rect());
        chooser_->show();
    }
    // The hints come from the chooser just replaced or removed, so a surrounding layout has to ask
    // for them again.
    updateGeometry();
    // A holder that sizes itself by this line's hint without a layout of
    // its own is told too.
    if (QWidget* holder = parentWidget(); holder && !holder->layout()) holder->updateGeometry();
}

}  // namespace palomir::develop
