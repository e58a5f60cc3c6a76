#pragma once
// The content of the About window: on the window's glass, a scroll area of
// exactly 600 × 720 points holding the marked name, the version and build,
// the copyright line, the web site's link, and the acknowledgements grouped
// under "software", "data" and "models", each a disclosure row of its own.
// Its theme follows the application settings live; every name, version,
// licence, source, notice and text is shown verbatim as plain text, and
// links open only through the page opener. GUI thread.
#include <QScrollArea>
#include <QString>
#include <QUrl>
#include <QWidget>
#include <optional>
#include <vector>

#include "palomir/client/acknowledgement.hpp"
#include "palomir/design/labels.hpp"
#include "palomir/settings/acknowledgement_row.hpp"
#include "palomir/settings/app_settings.hpp"
#include "palomir/settings/settings_labels.hpp"
#include "palomir/settings/url_opener.hpp"

namespace palomir::settings {

// What the About window tells besides the acknowledgements.
struct AboutFacts {
    QString version;
    QString build;
    // Empty: no copyright line.
    QString copyright;
    // The application's web site; none: no link.
    std::optional<QUrl> webSite;
    // The acknowledgements file to read; none reads the compiled-in one.
    std::optional<QString> acknowledgementsFile;
};

class AboutView final : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kWidth = 600;
    static constexpr int kHeight = 720;
    // The group identifiers in the order they are shown.
    static const std::vector<QString>& groups();
    // The title key of a group: "data" and "models" their own, any other
    // identifier the software one.
    static const char* groupTitleKey(const QString& group);

    // Reads the acknowledgements once, with the version for their notices.
    AboutView(AppSettings& settings, AboutFacts facts, URLOpener& opener,
              QWidget* parent = nullptr);

    const std::vector<client::Acknowledgement>& acknowledgements() const {
        return acknowledgements_;
    }
    QScrollArea* scrollArea() const { return scroll_; }
    design::TextLabel* versionLine() const { return version_; }
    // None when there is no copyright text.
    design::TextLabel* copyrightLine() const { return copyright_; }
    // None without a web site.
    LinkButton* webSiteLink() const { return webSite_; }
    // The group's title label and its rows, in order; none for an unknown group.
    design::TextLabel* groupTitle(const QString& group) const;
    std::vector<AcknowledgementRow*> rows(const QString& group) const;

  private:
    struct Group {
        QString id;
        design::TextLabel* title;
        std::vector<AcknowledgementRow*> rows;
    };

    std::vector<client::Acknowledgement> acknowledgements_;
    QScrollArea* scroll_;
    design::TextLabel* version_ = nullptr;
    design::TextLabel* copyright_ = nullptr;
    LinkButton* webSite_ = nullptr;
    std::vector<Group> groups_;
};

}  // namespace palomir::settings
