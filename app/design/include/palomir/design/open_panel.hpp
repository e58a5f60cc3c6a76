#pragma once

// Choosing files or folders to open, on Qt's own file dialog (never the
// desktop's), so that it behaves the same everywhere and tests can drive it.
// Name filters list every extension in both letter cases, since file names
// are case-sensitive here. A panel that allows files and folders together
// accepts the selection as it stands, folders included. The choice is
// awaited in a task; cancelling gives no paths. GUI thread.

#include <QFileDialog>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <memory>

#include "palomir/design/answer.hpp"

class QWidget;

namespace palomir::design {

struct OpenPanelOptions {
    bool files = true;
    bool folders = false;
    bool multiple = false;
    QString title;
    QString directory;
    // Shown as "<label> (*.ext …)"; no extensions: every file.
    QString filterLabel;
    QStringList extensions;
};

class OpenPanel : public QObject {
    Q_OBJECT
  public:
    using Choice = Answer<QStringList>;

    explicit OpenPanel(QWidget* parent);
    ~OpenPanel() override;

    // Opens the panel; the awaited answer holds the chosen paths, or none
    // when the panel was cancelled or closed.
    Choice open(const OpenPanelOptions& options);
    // The dialog that shows, for tests to drive.
    QFileDialog* dialog() const { return dialog_; }

    // "Photos (*.nef *.NEF *.jpg *.JPG)": each extension in its lower and
    // upper case, without repeats.
    static QString nameFilter(const QString& label, const QStringList& extensions);

  private:
    QWidget* parent_;
    QPointer<QFileDialog> dialog_;
    std::shared_ptr<Choice::State> choice_;
};

}  // namespace palomir::design
