/*
 * Supplies the composite lines of the export footer and the function that shows exported files. A
 * failure line is fixed once it is built, whereas the line for a needed model and the download
 * control listen to the catalogue and refresh themselves, so their owner need not rebuild them.
 */
#include "palomir/exporting/export_lines.hpp"

#include <QHBoxLayout>
#include <QPointer>
#include <QVBoxLayout>

#include "palomir/client/backend_texts.hpp"
#include "palomir/design/failure_marks.hpp"
#include "palomir/exporting/export_inks.hpp"
#include "palomir/exporting/footer_row.hpp"
#include "palomir/style/symbol_catalog.hpp"
#include "palomir/style/typography.hpp"

namespace palomir::exporting {

namespace {

QColor secondaryInk(const style::Theme& theme) { return theme.secondaryInk(); }

}  // namespace

// Shows the written files, or the destination folder when nothing was written. The flag is cleared
// first, so an old failure does not stand beside a new attempt; it is set again only if the
// request reports failure.
void reveal(ExportRun& run, design::FileReveal& files) {
    run.setRevealFailed(false);
    // The answer may come after the run is gone.
    const QPointer<ExportRun> target(&run);
    const auto failed = [target] {
        if (target) target->setRevealFailed(true);
    };
    if (!run.written().isEmpty()) {
        files.showItems(run.written(), failed);
    } else {
        files.showFolders({run.destination()}, failed);
    }
}

// Without a reason the line is the title alone. With one, a second row holds the reason and, if
// the error names a path, the path beside it.
FailureLine::FailureLine(const QString& title, const std::optional<client::PalomirError>& reason,
                         QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("failureLine"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(9);
    row->addWidget(new design::FailureDot(false, this), 0, Qt::AlignVCenter);
    auto* lines = new QVBoxLayout;
    lines->setSpacing(1);
    row->addLayout(lines, 1);
    title_ =
        new design::ElidedLabel(title, style::Typography::body(), primaryInk, this, Qt::ElideRight);
    // Ignored lets the title become narrower than its text, so a long one is shortened and does
    // not widen the footer.
    title_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    lines->addWidget(title_);
    // reason_ stays null from here on, and reasonText() answers with an empty string.
    if (!reason) return;
    auto* second = new QHBoxLayout;
    second->setSpacing(6);
    lines->addLayout(second);
    reason_ = new design::TextLabel(client::localizedText(*reason).resolved(),
                                    style::Typography::body(), ink, false, this);
    // The reason keeps its room; the path gives way first.
    reason_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    second->addWidget(reason_);
    if (const std::optional<QString> path = client::path(*reason)) {
        path_ = new design::ElidedLabel(*path, style::Typography::body(), secondaryInk, this);
        path_->setObjectName(QStringLiteral("failurePath"));
        // A data text: escaped, so a tooltip never reads it as markup.
        path_->setToolTip(path->toHtmlEscaped());
        path_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        second->addWidget(path_, 1);
    } else {
        // Takes the room a path would have had, so the reason stays at the start of the row.
        second->addStretch(1);
    }
}

QString FailureLine::title() const { return title_->text(); }

QString FailureLine::reasonText() const { return reason_ ? reason_->text() : QString(); }

ModelNeededLine::ModelNeededLine(client::ModelsModel& models, std::string id,
                                 std::optional<std::int64_t> photos, QWidget* parent)
    : QWidget(parent), models_(&models), id_(std::move(id)), photos_(photos) {
    setObjectName(QStringLiteral("modelNeededLine"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(9);
    row->addWidget(new design::SymbolLabel(style::symbol("arrow.down.circle"), 14, ink, this), 0,
                   Qt::AlignVCenter);
    label_ = new design::TextLabel(QString(), style::Typography::body(), primaryInk, false, this);
    row->addWidget(label_, 1);
    // The name may become known only after this line is built, so the text is worked out again at
    // each change of the catalogue.
    connect(&models, &client::ModelsModel::modelsChanged, this, &ModelNeededLine::refresh);
    refresh();
}

QString ModelNeededLine::text() const { return label_->text(); }

// The full sentence needs both the photo count and the model's name. With 12 photos and a known
// name it uses both; if either is missing, the plain sentence stands in. A count of 0 still counts
// as given, because only the presence of the optional is tested.
void ModelNeededLine::refresh() {
    const std::optional<QString> name = models_ ? models_->modelName(id_) : std::nullopt;
    const ExportLine line = photos_ && name
                                ? exportLine("export.needsModel %lld %@", {*photos_, *name})
                                : exportLine("export.needsModelPlain");
    label_->setText(line.resolved());
}

ModelDownload::ModelDownload(client::ModelsModel& models, std::string id,
                             style::FrameTicker& ticker, QWidget* parent)
    : QWidget(parent), models_(&models), id_(std::move(id)), ticker_(ticker) {
    setObjectName(QStringLiteral("modelDownload"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    connect(&models, &client::ModelsModel::installingChanged, this, &ModelDownload::refresh);
    connect(&models, &client::ModelsModel::modelsChanged, this, &ModelDownload::refresh);
    refresh();
}

// Shows either a progress bar or a download button, never both. An engaged progress, even 0.0,
// means that an installation is under way and calls for the bar; an empty one brings the button
// back, whatever the reason the installation is no longer running.
void ModelDownload::refresh() {
    const std::optional<double> progress = models_ ? models_->installProgress(id_) : std::nullopt;
    if (progress) {
        if (button_) {
            delete button_;
            button_ = nullptr;
        }
        // The bar is created once per installation and afterwards only given new values.
        if (!bar_) {
            bar_ = new style::ProgressBar(*progress, 1, ticker_, this);
            bar_->setFixedWidth(kBarWidth);
            layout()->addWidget(bar_);
        }
        bar_->setProgress(*progress, 1);
        return;
    }
    if (bar_) {
        delete bar_;
        bar_ = nullptr;
    }
    // The size may be unknown; the caption then leaves it out.
    const std::optional<QString> size = models_ ? models_->downloadSizeText(id_) : std::nullopt;
    const QString label =
        (size ? exportLine("export.download %@", {*size}) : exportLine("export.downloadPlain"))
            .resolved();
    if (!button_) {
        button_ = new design::PrimaryButton(label, this);
        button_->setObjectName(QStringLiteral("download"));
        button_->setToolTip(exportLine("export.download.help").resolved());
        connect(button_, &QPushButton::clicked, this, [this] {
            // Only asks for the installation. The change from button to bar follows when
            // installingChanged leads back to refresh().
            if (models_) models_->install(id_);
        });
        layout()->addWidget(button_);
    }
    // Set for an existing button too, since the size can become known or change after it was made.
    button_->setText(label);
}

}  // namespace palomir::exporting
