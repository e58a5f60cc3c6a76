#pragma once
// Opening web pages in the user's browser. Only https pages are opened, and
// http ones too for the sources of acknowledged software, many of which are
// served so; any other address is refused before it reaches the system, so an
// address from outside (a feed, a release) can never start another handler.
// Tests record instead of opening. GUI thread.
#include <QUrl>

namespace palomir::settings {

class URLOpener {
  public:
    virtual ~URLOpener() = default;
    // Opens an https page with an address; false for anything else or when
    // the system could not open it.
    bool openPage(const QUrl& page);
    static bool isWebPage(const QUrl& page);
    // The same for an acknowledgement's source: https or http.
    bool openSource(const QUrl& source);
    static bool isSource(const QUrl& source);

  protected:
    virtual bool openChecked(const QUrl& page) = 0;
};

// QDesktopServices::openUrl.
class DesktopURLOpener final : public URLOpener {
  protected:
    bool openChecked(const QUrl& page) override;
};

// The process's opener.
URLOpener& desktopURLOpener();

}  // namespace palomir::settings
