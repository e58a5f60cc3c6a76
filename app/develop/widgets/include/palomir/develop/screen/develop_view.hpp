#pragma once

// The develop screen: the viewport over all of it, and over the viewport a
// row of floating cards, leading to trailing: the tool rail, the drawer the
// rail opened (when one is), the centre column (a clear centre area that
// keeps the photo in view, above the filmstrip card while the filmstrip
// shows) and the inspector. The centre area's frame, in the view's own
// coordinates, is the free rectangle handed to the viewport, so the photo is
// fitted where no card covers it. Over the centre area lie the filmstrip
// toggle (while the filmstrip is hidden; else on the filmstrip card's top
// edge) and the SDR preview badge (while the photo is previewed in standard
// range); near the bottom one failure notice, the develop model's before the
// models model's. Opening and switching drawers, the rail's names and the
// filmstrip move the row with the gentle spring, unless motion is reduced.
// The view holds no keys and starts no tasks. GUI thread; the model, the
// clock and the ticker outlive it.

#include <QAbstractButton>
#include <QPointer>
#include <QRectF>
#include <QWidget>
#include <memory>
#include <optional>

#include "palomir/design/labels.hpp"
#include "palomir/develop/drawer.hpp"

namespace palomir::client {
class Clock;
class ModelsModel;
}  // namespace palomir::client
namespace palomir::design {
class Card;
class ErrorNotice;
}  // namespace palomir::design
namespace palomir::style {
class Animator;
class FrameTicker;
}  // namespace palomir::style

namespace palomir::develop {

class DevelopModel;
class DevelopViewport;
class DrawerPanel;
class Inspector;
class ToolRail;

// Where the develop view's pieces lie for a size and a state of the row.
// The spans are what the drawer and the filmstrip take of the row now (0
// when absent, their size and spacing when present; in between while they
// move).
struct DevelopLayout {
    static constexpr double kPadding = 10;
    static constexpr double kSpacing = 10;
    static constexpr double kInspectorWidth = 328;
    static constexpr double kFilmstripHeight = 78;
    static constexpr double kToggleSide = 24;
    static constexpr double kToggleOffset = 12;
    static constexpr double kBadgeHeight = 26;
    static constexpr double kBadgeInset = 10;
    static constexpr double kNoticeBottom = 110;

    QRectF rail;
    QRectF drawer;
    QRectF centre;
    QRectF filmstrip;
    QRectF inspector;

    // `drawerWidth` is the drawer card's own width; `drawerSpan` is at most
    // that width and the spacing, `filmstripSpan` at most the filmstrip's
    // height and the spacing.
    static DevelopLayout of(QSizeF size, double topInset, double railWidth, double drawerWidth,
                            double drawerSpan, double filmstripSpan);

    // The filmstrip toggle: on the filmstrip card's top edge while it shows,
    // else at the bottom of the centre area.
    QRectF toggle(bool filmstripShown) const;
    // A badge of `width` at the top of the centre area.
    QRectF badge(double width) const;
    // A notice of `size` near the bottom of the whole view of `viewSize`.
    static QRectF notice(QSizeF viewSize, QSizeF size);
};

// A capsule over the photo: the SDR preview's name and a close mark; pressing
// it ends the preview.
class SDRPreviewBadge : public QAbstractButton {
    Q_OBJECT
  public:
    static constexpr double kPadding = 12;
    static constexpr double kSpacing = 7;
    static constexpr double kMarkPoints = 8;
    // Room around the capsule for the glass's shadow, which a widget could
    // not paint past its edge.
    static constexpr int kShadowRoom = 20;

    explicit SDRPreviewBadge(std::function<void()> onClose, QWidget* parent = nullptr);
    bool isHovering() const { return hovering_; }
    // The capsule's size; the widget is kShadowRoom larger on every side.
    QSize capsuleSize() const;
    QRectF capsuleRect() const;
    QSize sizeHint() const override;

  protected:
    bool hitButton(const QPoint& pos) const override;
    void paintEvent(QPaintEvent*) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

  private:
    std::function<void()> onClose_;
    bool hovering_ = false;
    design::ContextFollower follower_;
};

// A 24-point round card with a chevron that shows (pointing up) or hides
// (pointing down) the filmstrip.
class FilmstripToggle : public QAbstractButton {
    Q_OBJECT
  public:
    static constexpr double kSide = 24;
    static constexpr double kChevronPoints = 9;

    FilmstripToggle(bool isShown, std::function<void(bool)> setShown, QWidget* parent = nullptr);
    bool isShown() const { return isShown_; }
    void setShown(bool shown);
    bool isHovering() const { return hovering_; }
    // "chevron.down" while shown, "chevron.up" while hidden.
    QString symbol() const;

  protected:
    bool hitButton(const QPoint& pos) const override;
    void paintEvent(QPaintEvent*) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

  private:
    bool isShown_;
    std::function<void(bool)> setShown_;
    bool hovering_ = false;
    design::ContextFollower follower_;
};

class DevelopView : public QWidget {
    Q_OBJECT
  public:
    // `filmstrip` and `railFoot` (either may be null) are the shell's and
    // taken over; `topInset` points are kept free above the card row.
    // Without a ticker every change shows at once.
    DevelopView(DevelopModel& model, client::Clock& clock, style::FrameTicker* ticker,
                QWidget* filmstrip, QWidget* railFoot, double topInset, QWidget* parent = nullptr);
    ~DevelopView() override;

    // The centre area's last frame in the view's coordinates; the zero
    // rectangle before the first layout.
    QRectF free() const { return free_; }
    double topInset() const { return topInset_; }
    const DevelopLayout& currentLayout() const { return layout_; }

    DevelopViewport* viewport() const { return viewport_; }
    ToolRail* rail() const { return rail_; }
    design::Card* railCard() const { return railCard_; }
    // The open drawer's card and view; none while no drawer is open.
    design::Card* drawerCard() const { return drawerCard_; }
    DrawerPanel* drawer() const;
    design::Card* filmstripCard() const { return filmstripCard_; }
    Inspector* inspector() const { return inspector_; }
    // The toggle shown now: the one at the bottom of the centre area or the
    // one on the filmstrip card.
    FilmstripToggle* filmstripToggle() const { return toggle_; }
    // Present while the photo is previewed in standard range, and while it
    // fades out after the preview ended (taking no clicks then).
    SDRPreviewBadge* sdrBadge() const { return badge_; }
    // The failure notice shown, if any.
    design::ErrorNotice* notice() const { return notice_; }
    // Whether the row is still moving.
    bool isMoving() const;

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    void chromeChanged();
    void refreshDrawer();
    void refreshFilmstrip();
    void refreshBadge();
    void dropLeftBadge();
    void refreshNotice();
    void followModels();
    void moveRow();
    void layOut();
    bool reducesMotion() const;

    QPointer<DevelopModel> model_;
    client::Clock& clock_;
    style::FrameTicker* ticker_;
    double topInset_;
    QRectF free_;
    DevelopLayout layout_;
    DevelopViewport* viewport_ = nullptr;
    ToolRail* rail_ = nullptr;
    design::Card* railCard_ = nullptr;
    design::Card* drawerCard_ = nullptr;
    std::optional<Drawer> shownDrawer_;
    double drawerWidth_ = 236;
    QWidget* filmstrip_ = nullptr;
    design::Card* filmstripCard_ = nullptr;
    Inspector* inspector_ = nullptr;
    FilmstripToggle* toggle_ = nullptr;
    SDRPreviewBadge* badge_ = nullptr;
    bool badgeWanted_ = false;
    design::ErrorNotice* notice_ = nullptr;
    // The failure the notice shows, so that an unchanged one is not made again.
    QString noticeKey_;
    QPointer<client::ModelsModel> models_;
    QMetaObject::Connection modelsConnection_;
    bool showsModelsFailure_ = false;
    // The rail's width, the drawer's span and the filmstrip's span, moving
    // with the gentle spring; plain values without a ticker.
    std::unique_ptr<style::Animator> railWidth_;
    std::unique_ptr<style::Animator> drawerSpan_;
    std::unique_ptr<style::Animator> filmstripSpan_;
    // How far the SDR badge has come in, 0 to 1, with the quick spring: it
    // fades and drops 6 points into place.
    std::unique_ptr<style::Animator> badgeShown_;
    double railTarget_ = 0;
    double drawerTarget_ = 0;
    double filmstripTarget_ = 0;
    design::ContextFollower follower_;
};

}  // namespace palomir::develop
