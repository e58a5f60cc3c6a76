/*
 * Shows a file dialog and hands its outcome back through a shared state. open() keeps the new
 * dialog and a fresh state, and returns a Choice on that state; the dialog's finished signal later
 * gives it the selected paths, or an empty list on cancel. A further open(), or the destructor,
 * first answers an outstanding choice with an empty list and then deletes the dialog.
 */
#include "palomir/design/open_panel.hpp"

#include <QFileDialog>

namespace palomir::design {

namespace {

// Accepts what is selected, files and folders alike, instead of entering a
// selected folder.
class FilesAndFoldersDialog : public QFileDialog {
  public:
    using QFileDialog::QFileDialog;

  protected:
    void accept() override {
        if (selectedFiles().isEmpty()) return;
        // Past QFileDialog's own accept, which would enter a selected folder.
        // NOLINTNEXTLINE(bugprone-parent-virtual-call)
        QDialog::accept();
    }
};

}  // namespace

OpenPanel::OpenPanel(QWidget* parent) : QObject(parent), parent_(parent) {}

OpenPanel::~OpenPanel() {
    if (choice_) choice_->give({});
    delete dialog_.data();
}

// Extensions come without a dot. Both cases are listed, so "Images" with jpg and PNG gives "Images
// (*.jpg *.JPG *.png *.PNG)".
QString OpenPanel::nameFilter(const QString& label, const QStringList& extensions) {
    QStringList patterns;
    for (const QString& extension : extensions) {
        for (const QString& cased : {extension.toLower(), extension.toUpper()}) {
            const QString pattern = "*." + cased;
            // An extension without letters, or one given in both cases, would otherwise be listed
            // twice.
            if (!patterns.contains(pattern)) patterns.push_back(pattern);
        }
    }
    if (patterns.isEmpty()) patterns.push_back("*");
    return label + " (" + patterns.join(' ') + ")";
}

OpenPanel::Choice OpenPanel::open(const OpenPanelOptions& options) {
    if (choice_) choice_->give({});
    delete dialog_.data();

    const bool both = options.files && options.folders;
    QFileDialog* dialog = both ? new FilesAndFoldersDialog(parent_) : new QFileDialog(parent_);
    dialog_ = dialog;
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(options.title);
    if (!options.directory.isEmpty()) dialog->setDirectory(options.directory);
    // Folders alone ignore options.multiple; the other combinations pick existing entries.
    if (options.folders && !options.files) {
        dialog->setFileMode(QFileDialog::Directory);
        dialog->setOption(QFileDialog::ShowDirsOnly);
    } else {
        dialog->setFileMode(options.multiple ? QFileDialog::ExistingFiles
                                             : QFileDialog::ExistingFile);
    }
    if (options.files && !options.extensions.isEmpty())
        dialog->setNameFilter(nameFilter(options.filterLabel, options.extensions));

    auto choice = std::make_shared<Choice::State>();
    choice_ = choice;
    connect(dialog, &QDialog::finished, this, [this, choice, dialog](int result) {
        QStringList paths = result == QDialog::Accepted ? dialog->selectedFiles() : QStringList();
        // Cleared before give, so that an open() called in answer finds no outstanding choice. The
        // comparison spares a newer one.
        if (choice_ == choice) choice_ = nullptr;
        choice->give(std::move(paths));
    });
    dialog->open();
    return Choice(choice);
}

}  // namespace palomir::design
