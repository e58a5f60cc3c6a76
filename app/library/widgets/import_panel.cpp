/*
 * Asks the user for pictures or folders to import and gives back the chosen ones as file URLs.
 * Installing ties a panel to the model as its import prompt; a request then fills in the options,
 * opens the dialog and suspends until the choice arrives.
 */
#include "palomir/library/import_panel.hpp"

#include <QDir>
#include <QFileDialog>
#include <QMimeDatabase>
#include <algorithm>

#include "palomir/library/library_model.hpp"
#include "palomir/library/library_view_text.hpp"

namespace palomir::library {

ImportPanel::ImportPanel(QWidget* window) : panel_(new design::OpenPanel(window)) {}

ImportPanel::~ImportPanel() { delete panel_.data(); }

QStringList ImportPanel::pictureExtensions() {
    // Built on the first call and kept, so the MIME database is walked only once.
    static const QStringList extensions = [] {
        QStringList found;
        const QMimeDatabase types;
        for (const QMimeType& type : types.allMimeTypes()) {
            const bool picture = type.name().startsWith(QLatin1String("image/")) ||
                                 type.inherits(QStringLiteral("image/x-dcraw"));
            if (!picture) continue;
            for (const QString& suffix : type.suffixes()) {
                const QString lower = suffix.toLower();
                // Lower case merges suffixes that differ only in case: JPG and jpg would give one
                // entry.
                if (!lower.isEmpty() && !found.contains(lower)) found.push_back(lower);
            }
        }
        std::sort(found.begin(), found.end());
        return found;
    }();
    return extensions;
}

// The texts come by value so that the coroutine holds its own copies, whatever becomes of the
// caller's strings.
client::Task<QList<QUrl>> ImportPanel::choose(QString prompt, QString message) {
    if (!panel_) co_return QList<QUrl>();
    design::OpenPanelOptions options;
    options.files = true;
    options.folders = true;
    options.multiple = true;
    options.title = message;
    options.directory = QDir::homePath();
    options.filterLabel = viewString(QStringLiteral("library.import.pictures"));
    options.extensions = pictureExtensions();
    design::OpenPanel::Choice choice = panel_->open(options);
    // The accept button's text is set on the dialog itself once it is open; without a dialog this
    // step is skipped.
    if (QFileDialog* dialog = panel_->dialog()) dialog->setLabelText(QFileDialog::Accept, prompt);
    const QStringList paths = co_await choice;
    QList<QUrl> urls;
    urls.reserve(paths.size());
    for (const QString& path : paths) urls.push_back(QUrl::fromLocalFile(path));
    co_return urls;
}

std::shared_ptr<ImportPanel> ImportPanel::install(LibraryModel& model, QWidget* window) {
    auto panel = std::make_shared<ImportPanel>(window);
    model.setImportPrompt(panel);
    return panel;
}

}  // namespace palomir::library
