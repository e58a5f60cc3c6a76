#pragma once

// The import chooser on Qt's own file dialog: files and folders together,
// several at once, pictures listed by name filters in both letter cases, the
// library's prompt on the confirming button. It opens with open() and is
// awaited; it never runs a nested event loop. GUI thread.

#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <memory>

#include "palomir/design/open_panel.hpp"
#include "palomir/library/import_prompt.hpp"

namespace palomir::library {

class LibraryModel;

class ImportPanel final : public ImportPrompt {
  public:
    // Dialogs open over `window`, which owns the panel's dialogs.
    explicit ImportPanel(QWidget* window);
    ~ImportPanel() override;

    client::Task<QList<QUrl>> choose(QString prompt, QString message) override;

    // The open panel, for tests to drive; none once the window is gone.
    design::OpenPanel* panel() const { return panel_; }

    // The extensions of every picture type the system knows (RAW types
    // included), lower case, sorted.
    static QStringList pictureExtensions();

    // Gives the model an import panel over `window`; returns it.
    static std::shared_ptr<ImportPanel> install(LibraryModel& model, QWidget* window);

  private:
    QPointer<design::OpenPanel> panel_;
};

}  // namespace palomir::library
