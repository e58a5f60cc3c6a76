/*
 * Shows a running import and the photo counts side by side in one line. Two separate paths feed it
 * from the model's signals: refreshImport() updates the progress widgets in place, while
 * refreshCounts() builds a new FitChooser with alternatives of decreasing content. shownCounts()
 * and shownTexts() read back whichever alternative the chooser has picked, so their answers depend
 * on the width at hand.
 */
#include "palomir/library/status_line.hpp"

#include <QHBoxLayout>
#include <QLabel>

#include "palomir/design/fit_chooser.hpp"
#include "palomir/design/labels.hpp"
#include "palomir/design/standard_widgets.hpp"
#include "palomir/library/library_view_text.hpp"
#include "palomir/style/progress_bars.hpp"
#include "palomir/style/typography.hpp"

namespace palomir::library {

namespace {

// The object name tells the two kinds of count apart. The label has no parent until countsRow()
// adds it to a layout.
design::TextLabel* countText(const QString& text, bool primary) {
    auto* label = new design::TextLabel(
        text, style::Typography::body(),
        primary ? design::InkRole([](const style::Theme& theme) { return theme.primaryInk(); })
                : design::InkRole([](const style::Theme& theme) { return theme.ink(); }),
        false);
    label->setObjectName(primary ? "selectedCount" : "shownCount");
    return label;
}

// A row of labels, 14 points apart, centred vertically.
QWidget* countsRow(const std::vector<design::TextLabel*>& labels) {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(14);
    for (design::TextLabel* label : labels) layout->addWidget(label, 0, Qt::AlignVCenter);
    // The trailing stretch takes the spare width, so the labels stay together at the left.
    layout->addStretch(1);
    return row;
}

}  // namespace

LibraryContext::LibraryContext(LibraryModel& model, style::FrameTicker& ticker, QWidget* parent)
    : QWidget(parent), model_(&model) {
    setObjectName("libraryContext");
    auto* line = new QHBoxLayout(this);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(14);

    import_ = new QWidget(this);
    import_->setObjectName("importProgress");
    // Never squeezed: the counts give way instead.
    import_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    auto* progress = new QHBoxLayout(import_);
    progress->setContentsMargins(0, 0, 0, 0);
    progress->setSpacing(6);
    barFrame_ = new QWidget(import_);
    // Bar and spinner sit in frames of fixed size, since they are placed by geometry and not by a
    // layout. Hiding a frame takes its room out of the row.
    barFrame_->setFixedSize(40, 4);
    bar_ = new style::ProgressBar(0, 1, ticker, barFrame_);
    bar_->setGeometry(0, 0, 40, 4);
    progress->addWidget(barFrame_, 0, Qt::AlignVCenter);
    spinnerFrame_ = new QWidget(import_);
    spinnerFrame_->setFixedSize(design::Spinner::kSize, design::Spinner::kSize);
    spinner_ = new design::Spinner(ticker, spinnerFrame_);
    progress->addWidget(spinnerFrame_, 0, Qt::AlignVCenter);
    importLabel_ = new design::TextLabel(
        QString(), style::Typography::body(), [](const style::Theme& theme) { return theme.ink(); },
        false, import_);
    importLabel_->setObjectName("importText");
    progress->addWidget(importLabel_, 0, Qt::AlignVCenter);
    line->addWidget(import_, 0, Qt::AlignVCenter);

    countsHolder_ = new QWidget(this);
    auto* holder = new QHBoxLayout(countsHolder_);
    holder->setContentsMargins(0, 0, 0, 0);
    countsHolder_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // The stretch gives the counts all the width the import leaves over, and that is the width the
    // alternatives have to fit.
    line->addWidget(countsHolder_, 1);

    connect(&model.imports(), &ImportFollowing::importingChanged, this,
            &LibraryContext::refreshImport);
    connect(&model.pages(), &PhotoPages::loadingChanged, this, &LibraryContext::refreshCounts);
    connect(&model.selection(), &LibrarySelection::changed, this, &LibraryContext::refreshCounts);
    connect(&model, &LibraryModel::sourcesChanged, this, &LibraryContext::refreshCounts);
    // Both run once here, as the signals report later changes only.
    refreshImport();
    refreshCounts();
}

QString LibraryContext::importText() const { return importLabel_->text(); }

void LibraryContext::refreshImport() {
    if (!model_) return;
    const std::optional<palomir::v1::Job>& job = model_->imports().importing();
    import_->setVisible(job.has_value());
    if (!job) return;
    // A total of 0 means the size of the import is not known yet, so the spinner stands in for the
    // bar. With 3 done of 12 the bar shows a quarter and the text gets both numbers.
    const bool counted = job->total() != 0;
    barFrame_->setVisible(counted);
    spinnerFrame_->setVisible(!counted);
    if (counted) {
        bar_->setProgress(double(job->done()), double(job->total()));
        importLabel_->setText(viewString(QStringLiteral("library.context.importing %lld %lld"),
                                         {std::int64_t(job->done()), std::int64_t(job->total())}));
    } else {
        importLabel_->setText(viewString(QStringLiteral("library.context.importingStarted")));
    }
    // The new text can be longer or shorter than the last, so the fixed-size widget is fitted to
    // it again.
    import_->adjustSize();
}

void LibraryContext::refreshCounts() {
    if (!model_) return;
    const PhotoSelection::Mode& mode = model_->selection().value().mode;
    // Choosing all photos counts as a selection even though mode.ids may be empty then.
    const bool selects = mode.kind == PhotoSelection::Mode::Case::all || !mode.ids.isEmpty();
    // A filter or a lens that leaves photos out says of how many.
    const std::int64_t all = model_->sources().total;
    // With 40 photos in view of 100 in the library the text names both numbers; with 100 of 100 it
    // names one.
    const QString shown =
        model_->pages().total() < all
            ? viewString(QStringLiteral("library.context.shownOf %lld %lld"),
                         {model_->pages().total(), all})
            : viewString(QStringLiteral("library.context.shown %lld"), {model_->pages().total()});
    const QString selected = viewString(QStringLiteral("library.context.selected %lld"),
                                        {model_->selection().selectionCount()});
    // Built again with the texts: the chooser compares the alternatives'
    // widths with its own.
    std::vector<design::TextLabel*> first{countText(shown, false)};
    if (selects) first.push_back(countText(selected, true));
    // Ordered from fullest to emptiest: with a selection both counts, then the selected one alone,
    // then nothing. Without a selection the first two are alike. Each row gets labels of its own,
    // because a widget can have only one parent.
    std::vector<QWidget*> alternatives{
        countsRow(first),
        countsRow({selects ? countText(selected, true) : countText(shown, false)}), new QWidget};
    alternatives.back()->setObjectName("noCounts");
    // Takes the old rows and labels with it and removes the chooser from the holder's layout, so
    // pointers to them must not be kept across a refresh.
    delete counts_;
    counts_ = new design::FitChooser(std::move(alternatives), countsHolder_);
    counts_->setObjectName("counts");
    counts_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    countsHolder_->layout()->addWidget(counts_);
    // A child made after its parent is on screen starts out hidden, so it is shown explicitly.
    counts_->show();
    updateGeometry();
}

// Judges by the number of labels in the chosen row: none for the empty widget, one for a single
// count, two for both. Counts::one does not tell which count it is; shownTexts() gives the
// wording.
LibraryContext::Counts LibraryContext::shownCounts() const {
    if (!counts_ || !counts_->chosen()) return Counts::none;
    const QList<QLabel*> labels = counts_->chosen()->findChildren<QLabel*>();
    if (labels.isEmpty()) return Counts::none;
    return labels.size() >= 2 ? Counts::both : Counts::one;
}

QStringList LibraryContext::shownTexts() const {
    QStringList texts;
    if (!counts_ || !counts_->chosen()) return texts;
    for (QLabel* label : counts_->chosen()->findChildren<QLabel*>()) texts.push_back(label->text());
    return texts;
}

}  // namespace palomir::library
