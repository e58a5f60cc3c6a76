#pragma once
// What the application hears from the system: files to open (from the
// command line or a second launch), the main window's showing and the end of
// the process. Files that arrive before the main window has attached the
// application model wait here; afterwards they go straight to the model,
// which queues them until the library exists. At the end it stops the
// backend of the attached model (the event hub, then the host); without a
// model it does nothing. GUI thread only.
#include <QObject>
#include <QUrl>
#include <functional>
#include <vector>

namespace palomir::shell {

class AppModel;

class AppDelegate : public QObject {
    Q_OBJECT
  public:
    // `activate` brings the application to the front; none does nothing.
    explicit AppDelegate(std::function<void()> activate = {});

    AppModel* app() const { return app_; }
    const std::vector<QUrl>& waitingFiles() const { return waitingFiles_; }

    // Activates, then hands the files to the model or keeps them waiting.
    // Nothing is filtered here: the library's import decides.
    void open(std::vector<QUrl> files);
    // Run each time the main window shows: the model is attached (again) and
    // the waiting files go to it.
    void attach(AppModel& app);
    // The process is ending.
    void terminate();

  private:
    std::function<void()> activate_;
    AppModel* app_ = nullptr;
    std::vector<QUrl> waitingFiles_;
};

}  // namespace palomir::shell
