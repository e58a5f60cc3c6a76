#pragma once
// One acknowledged piece of software, data or model in the About window: a
// disclosure row, collapsed when made, whose header shows the name, the
// version and the licence and whose click opens or closes it by itself.
// Open, it shows the source as a link (when it is a web address), the
// notice, and every titled text, all as plain text the user can select and
// copy. The content is built the first time the row opens: licence texts
// are long, and most rows are never opened. GUI thread.
#include <QAbstractButton>
#include <QWidget>
#include <functional>
#include <optional>

#include "palomir/client/acknowledgement.hpp"
#include "palomir/design/labels.hpp"
#include "palomir/settings/settings_labels.hpp"

namespace palomir::settings {

class AcknowledgementRow;

// The row's header: the one hit area that opens and closes the row.
class AcknowledgementHeader final : public QAbstractButton {
    Q_OBJECT
  public:
    static constexpr double kChevron = 9;
    static constexpr double kSpacing = 8;
    static constexpr double kPadding = 2;

    explicit AcknowledgementHeader(AcknowledgementRow* row);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    AcknowledgementRow* row_;
    design::ContextFollower follower_;
};

class AcknowledgementRow final : public QWidget {
    Q_OBJECT
  public:
    using Open = std::function<void(const QUrl&)>;

    AcknowledgementRow(client::Acknowledgement entry, Open openSource, QWidget* parent = nullptr);

    const client::Acknowledgement& entry() const { return entry_; }
    AcknowledgementHeader* header() const { return header_; }
    bool isExpanded() const { return expanded_; }
    void setExpanded(bool expanded);
    // None until the row has first opened.
    QWidget* content() const { return content_; }
    // The source's link, when the source is a web address (after opening).
    LinkButton* sourceLink() const { return sourceLink_; }
    // The source as a web address (http or https with a host), if it is one.
    static std::optional<QUrl> sourceAddress(const QString& source);

  private:
    void buildContent();

    client::Acknowledgement entry_;
    Open open_;
    AcknowledgementHeader* header_;
    QWidget* content_ = nullptr;
    LinkButton* sourceLink_ = nullptr;
    bool expanded_ = false;
};

}  // namespace palomir::settings
