#pragma once

// The copy-settings sheet: over the whole window a backdrop (black at 0.35)
// and, centred on it, a card 420 wide that offers one version's copied
// settings by section (adjustment groups, masks, retouch spots) with a
// three-state box per section and a box per item, how pasted masks combine
// with a target's own while a mask is chosen, Cancel and Copy. Copy fills the
// settings clipboard and clears its request; Cancel, Escape and a click on
// the backdrop only clear the request. The settings load when the sheet comes
// on screen, for the request's version; a failure shows its text, while a
// load cut short (the sheet going) changes nothing. While the same list
// shows, the card keeps its bottom edge where it is when the mask policy row
// comes and goes, so that Copy and Cancel stay under the pointer; a new
// body or a new window size centres it again. GUI thread; the develop
// model, the clipboard and the ticker outlive the sheet.

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>
#include <optional>
#include <set>
#include <vector>

#include "palomir/client/palomir_error.hpp"
#include "palomir/client/settings_clipboard.hpp"
#include "palomir/client/task.hpp"
#include "palomir/design/labels.hpp"
#include "palomir/develop/settings_choice.hpp"
#include "palomir/style/frame_ticker.hpp"
#include "palomir/style/theme.hpp"

class QScrollArea;
class QVBoxLayout;

namespace palomir::design {
class Card;
class PrimaryButton;
class SecondaryButton;
class SegmentedControl;
}  // namespace palomir::design

namespace palomir::develop {

class DevelopModel;

// How pasted masks combine with those of the photos they land on.
enum class MaskPolicy { replace, append };
QString labelKey(MaskPolicy policy);
v1::LocalAdjustmentsPolicy wirePolicy(MaskPolicy policy);

// The sheet's small box: 14 × 14, a rounded rectangle of radius 3.5; empty
// with a hairline edge when off, accent yellow with a check mark or a minus
// when on or mixed.
enum class CheckState { off, on, mixed };
void paintCheckBox(QPainter& painter, const QRectF& frame, CheckState state,
                   const style::Theme& theme);

// A row of the list: a section's header or one of its items. The whole row
// takes the click; a row with nothing available is disabled and dimmed.
class CopyChoiceRow final : public QAbstractButton {
    Q_OBJECT
  public:
    static constexpr double kHeight = 24;
    static constexpr double kBox = 14;
    static constexpr double kSpacing = 8;
    static constexpr double kIndent = 22;
    static constexpr double kDimmed = 0.4;

    enum class Kind { header, item };
    // `tag`: the text after an unavailable item's title.
    CopyChoiceRow(Kind kind, QString id, const QString& title, QString tag = {},
                  QWidget* parent = nullptr);

    Kind kind() const { return kind_; }
    QString id() const { return id_; }
    CheckState state() const { return state_; }
    void setState(CheckState state);
    QString tag() const { return tag_; }
    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    Kind kind_;
    QString id_;
    QString tag_;
    CheckState state_ = CheckState::off;
    design::ContextFollower follower_;
};

class CopySettingsSheet final : public QWidget {
    Q_OBJECT
  public:
    static constexpr double kCardWidth = 420;
    static constexpr double kPadding = 24;
    static constexpr double kSpacing = 16;
    static constexpr double kHeaderSpacing = 6;
    static constexpr double kListHeight = 400;
    static constexpr double kSectionSpacing = 12;
    static constexpr double kRowSpacing = 2;
    static constexpr double kButtonSpacing = 10;

    CopySettingsSheet(DevelopModel& model, client::SettingsClipboard& clipboard,
                      client::SettingsClipboard::Request request, style::FrameTicker& ticker,
                      QWidget* parent = nullptr);

    // The backdrop's colour.
    static QColor backdropColor() { return style::blackAt(0.35); }

    // The state of a section: off when no available item is chosen (and
    // whenever none is available), on when all are, mixed otherwise.
    static CheckState sectionState(const SettingsChoice::Section& section,
                                   const std::set<QString>& chosen);
    // A click on a section's header: an `on` section is cleared, any other
    // filled; unavailable items never change.
    static void toggleSection(const SettingsChoice::Section& section, std::set<QString>& chosen);

    const client::SettingsClipboard::Request& request() const { return request_; }
    const std::optional<SettingsChoice>& choice() const { return choice_; }
    const std::set<QString>& chosen() const { return chosen_; }
    MaskPolicy policy() const { return policy_; }
    void setPolicy(MaskPolicy policy);
    const std::optional<client::PalomirError>& failure() const { return failure_; }

    void clickSection(const QString& sectionID);
    void clickItem(const QString& itemID);
    void copy();
    void cancel();

    // What shows, for tests.
    design::Card* card() const { return card_; }
    design::PrimaryButton* copyButton() const { return copy_; }
    design::SecondaryButton* cancelButton() const { return cancel_; }
    // The content in the card: "failure", "loading", "nothing" or "list".
    QWidget* body() const { return body_; }
    QScrollArea* list() const { return list_; }
    QWidget* policyRow() const { return policyRow_; }
    design::SegmentedControl* policyControl() const { return policyControl_; }
    // An item's row, and a section's header, by id.
    CopyChoiceRow* row(const QString& id) const;
    CopyChoiceRow* header(const QString& sectionID) const;
    std::vector<CopyChoiceRow*> rows() const;

  protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool event(QEvent* event) override;

  private:
    client::Task<> load(std::string versionID);
    bool onBackdrop(const QPoint& point) const;
    void rebuildBody();
    void placeCard();
    void refreshChoices();

    QPointer<DevelopModel> model_;
    QPointer<client::SettingsClipboard> clipboard_;
    client::SettingsClipboard::Request request_;
    style::FrameTicker& ticker_;

    std::optional<SettingsChoice> choice_;
    std::set<QString> chosen_;
    MaskPolicy policy_ = MaskPolicy::replace;
    std::optional<client::PalomirError> failure_;

    design::Card* card_ = nullptr;
    QVBoxLayout* column_ = nullptr;
    QWidget* body_ = nullptr;
    QScrollArea* list_ = nullptr;
    std::vector<CopyChoiceRow*> rows_;
    QWidget* policyRow_ = nullptr;
    design::SegmentedControl* policyControl_ = nullptr;
    design::SecondaryButton* cancel_ = nullptr;
    design::PrimaryButton* copy_ = nullptr;
    bool pressedOnBackdrop_ = false;
    bool loading_ = false;
    // Where the card's bottom edge stays since the mask policy row last came
    // or went; none (centred) for a new body or window size.
    std::optional<int> cardBottom_;
    // The load, bound to the sheet.
    client::TaskScope scope_;
};

}  // namespace palomir::develop
