#pragma once
// The pre-release notice card: a title with its symbol, a message, and a
// link to the disclaimer when its address could be formed. A close button
// only when the card is given a close action. GUI thread.
#include <QUrl>
#include <QWidget>
#include <functional>
#include <optional>

#include "palomir/settings/url_opener.hpp"

namespace palomir::design {
class IconButton;
}

namespace palomir::settings {

class LinkButton;

class BetaNoticeCard final : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kSideInset = 28;
    static constexpr int kVerticalInset = 20;
    static constexpr int kSpacing = 12;

    // `disclaimer`: the page the link opens through `opener`; none leaves the
    // link out.
    BetaNoticeCard(std::optional<QUrl> disclaimer, URLOpener& opener,
                   std::optional<std::function<void()>> onClose, QWidget* parent = nullptr);

    design::IconButton* closeButton() const { return close_; }
    LinkButton* disclaimerLink() const { return link_; }

  private:
    design::IconButton* close_ = nullptr;
    LinkButton* link_ = nullptr;
};

}  // namespace palomir::settings
