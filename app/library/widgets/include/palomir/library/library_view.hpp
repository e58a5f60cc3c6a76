#pragma once

// The library workspace's screen: the sidebar on the left and the selection
// panel on the right, each on a card, and between them a column with the
// filter bar, the missing-photos card and the content area (the photo grid,
// the empty-library card or the nothing-shown message). It opens and closes
// the timeline and map lenses: while a lens is revealed the side cards blur,
// shrink and move outwards, the lens layer comes in behind the column, and the
// content area moves down below the lens with a faded top and a count label.
// The arrival and error notices lie along the bottom edge.
//
// Layers back to front: the side cards and the lens layer on a LayerStack,
// then the column's pieces placed by geometry (so the gaps between them hold
// nothing and clicks there reach the cards or the lens layer), then the
// notices. The screen keeps only the reveal (animated) and the revealed kind.
// GUI thread.

#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

#include "palomir/library/lens_geometry.hpp"
#include "palomir/library/library_lens.hpp"
#include "palomir/style/animator.hpp"

namespace palomir::client {
class Clock;
}
namespace palomir::style {
class FrameTicker;
}
namespace palomir::design {
class Card;
class ErrorNotice;
class LayerStack;
}  // namespace palomir::design

namespace palomir::library {

class ArrivalNotice;
class ImportNotice;
class FilterBar;
class LensLayer;
class LibraryModel;
class LibrarySidebar;
class MissingPhotos;
class PhotoGrid;
class SelectionPanel;

class LibraryView final : public QWidget {
    Q_OBJECT
  public:
    using OnOpen = std::function<void(const QString& id)>;

    enum class Content { grid, emptyLibrary, nothingShown };

    static constexpr double kPadding = 10;
    static constexpr double kSpacing = 10;
    static constexpr double kSidebarWidth = LensGeometry::kSidebarWidth;
    static constexpr double kPanelWidth = LensGeometry::kPanelWidth;
    static constexpr double kBarHeight = 40;
    static constexpr double kNoticeSpacing = 8;
    static constexpr double kNoticeBottom = 24;
    static constexpr double kBlurPerReveal = 5;

    // `sidebarFoot` (taken over; may be null) sits in the sidebar's foot bar.
    LibraryView(LibraryModel& model, OnOpen onOpen, QWidget* sidebarFoot,
                style::FrameTicker& ticker, client::Clock& clock, QWidget* parent = nullptr);
    ~LibraryView() override;

    // What the content area shows for the model's state now.
    static Content contentFor(const LibraryModel& model);
    Content content() const { return content_; }

    double reveal() const { return reveal_.value().toDouble(); }
    const std::optional<LibraryLens::Kind>& revealed() const { return revealed_; }
    LensGeometry lensGeometry() const { return LensGeometry{QSizeF(size())}; }

    LibrarySidebar* sidebar() const { return sidebar_; }
    SelectionPanel* selectionPanel() const { return panel_; }
    design::Card* sidebarCard() const { return sidebarCard_; }
    design::Card* panelCard() const { return panelCard_; }
    FilterBar* filterBar() const { return filterBar_; }
    PhotoGrid* grid() const { return grid_; }
    QWidget* contentArea() const { return contentArea_; }
    QWidget* contentWidget() const;
    MissingPhotos* missingPhotos() const;
    LensLayer* lensLayer() const;
    ArrivalNotice* arrivalNotice() const;
    ImportNotice* importNotice() const;
    design::ErrorNotice* errorNotice() const;
    // The notice that no file manager could show a folder, while it shows.
    design::ErrorNotice* revealNotice() const;
    // Tells that no file manager could show `folder`, until dismissed.
    void showRevealFailure(const QString& folder);
    // The count label over the content while a lens is revealed, and its text.
    QWidget* countLabel() const;
    QString countText() const;
    // The blur radius the side cards are drawn with now.
    double sideBlur() const { return kBlurPerReveal * reveal(); }
    // The side cards as drawn now: blurred, scaled and moved with the reveal.
    QImage sideImage() const;

  protected:
    // Escape in a text field of the library gives the keyboard back to the
    // photos, so that the library's keys work again.
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

  private:
    class SideCards;
    class SideBlur;
    class CountLabel;
    struct Notice;

    void lensChanged();
    void revealChanged();
    void revealFinished();
    void setRevealed(std::optional<LibraryLens::Kind> kind);
    void chooseContent();
    void refreshMissing();
    void refreshNotices();
    void layOut();
    void layOutNotices();
    void applyContentMask();
    bool reduceMotion() const;

    QPointer<LibraryModel> model_;
    OnOpen onOpen_;
    // The folder no file manager could show, told until dismissed.
    std::optional<QString> revealFailed_;
    style::FrameTicker& ticker_;
    client::Clock& clock_;
    style::Animator reveal_;
    std::optional<LibraryLens::Kind> revealed_;
    bool shownOnce_ = false;

    design::LayerStack* stack_ = nullptr;
    SideCards* sides_ = nullptr;
    LibrarySidebar* sidebar_ = nullptr;
    SelectionPanel* panel_ = nullptr;
    design::Card* sidebarCard_ = nullptr;
    design::Card* panelCard_ = nullptr;
    QPointer<LensLayer> lensLayer_;
    FilterBar* filterBar_ = nullptr;
    QPointer<MissingPhotos> missing_;
    QWidget* contentArea_ = nullptr;
    PhotoGrid* grid_ = nullptr;
    Content content_ = Content::grid;
    std::optional<LibraryLens::Kind> nothingLens_;
    QPointer<QWidget> shown_;
    CountLabel* countLabel_ = nullptr;
    std::vector<std::unique_ptr<Notice>> notices_;
    // The arrival count dismissed on this screen; the notice shows again
    // with the next arrival.
};

}  // namespace palomir::library
