#pragma once

// The column beside the library grid that shows and changes what the
// library's commands act on: a header, the capture data and place of a single
// detailed photo, the choice for sidecar conflicts, stars and flags, looks,
// merges, tags and two further actions. Every change goes through the library
// model, and the panel redraws itself from the model's state. Its sections lie
// in a plain stack inside a scroll area without visible bars; with nothing to
// act on the stack is disabled and dimmed. GUI thread.

#include <QAbstractButton>
#include <QPointer>
#include <QScrollArea>
#include <QString>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "palomir/client/clock.hpp"
#include "palomir/client/task.hpp"
#include "palomir/library/capture_place.hpp"
#include "palomir/library/library_model.hpp"
#include "palomir/style/frame_ticker.hpp"
#include "palomir/v1/catalog_service.pb.h"

class QGraphicsOpacityEffect;
class QGridLayout;
class QVBoxLayout;

namespace palomir::style {
class MotionModifier;
}

namespace palomir::design {
class RatingControl;
class TextLabel;
}  // namespace palomir::design

namespace palomir::library {

class CapturePlace;
class CaptureTable;
class LookTile;
class MergeButtons;
class TagChips;
class TagField;

// What the panel derives from the model on every change; nothing of it is kept.
struct SelectionFacts {
    // The loaded photos the commands act on, in the model's order.
    std::vector<const palomir::v1::VersionSummary*> actedOn;
    std::int64_t count = 0;
    std::optional<QString> detailID;
    std::uint32_t commonRating = 0;
    // The flag every acted-on loaded photo carries, when they share one.
    std::optional<palomir::v1::Flag> commonFlag;
    // detailID "/" (revision "/" rating of the loaded detailed photo) "/" changes.
    QString detailsKey;
    // The loaded detailed photo, if it is loaded.
    const palomir::v1::VersionSummary* detailed = nullptr;
    bool hasSidecarConflict = false;

    static SelectionFacts of(const LibraryModel& model);
};

class SelectionPanel : public QScrollArea {
    Q_OBJECT
  public:
    static constexpr double kWidth = 284;
    static constexpr double kInset = 14;
    static constexpr double kHeaderHeight = 44;
    static constexpr double kDimmedOpacity = 0.45;
    static constexpr double kButtonHeight = 26;
    static constexpr double kButtonRadius = 7;
    // From the tag entry's start until the field takes the focus.
    static constexpr std::chrono::milliseconds kFocusDelay{80};

    SelectionPanel(LibraryModel& model, style::FrameTicker& ticker, client::Clock& clock,
                   PlaceMap places = {}, QWidget* parent = nullptr);
    ~SelectionPanel() override;

    const SelectionFacts& facts() const { return facts_; }
    const std::optional<palomir::v1::GetVersionResponse>& details() const { return details_; }
    const QString& headerText() const;
    bool typesTag() const { return typesTag_; }

    QWidget* stack() const { return stack_; }
    double stackOpacity() const;
    QWidget* section(const QString& titleKey) const;
    CaptureTable* captureTable() const { return captureTable_; }
    CapturePlace* capturePlace() const { return capturePlace_; }
    design::RatingControl* rating() const { return rating_; }
    QAbstractButton* button(const QString& titleKey) const;
    const std::map<std::string, LookTile*>& lookTiles() const { return tiles_; }
    TagChips* tagChips() const { return chips_; }
    TagField* tagField() const { return field_; }
    MergeButtons* mergeButtons() const { return merge_; }
    // Where the keyboard goes when Escape leaves the tag field (the library
    // screen passes its grid); without one the field only lets it go.
    void setFocusAfterTags(QWidget* widget) { focusAfterTags_ = widget; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    void follow();
    void followLooks();
    void showDetails();
    // A single photo the list does not hold (a lens shows it beyond its
    // narrowing): its name, stars and flag as the catalog holds them.
    void showUnloadedFacts();
    void startFetch();
    client::Task<> fetch(QString id);
    client::Task<> focusField();
    void editsTagChanged();
    void setTypesTag(bool types);
    void submitTag();

    LibraryModel* model_;
    style::FrameTicker& ticker_;
    client::Clock& clock_;
    PlaceMap places_;
    SelectionFacts facts_;
    std::optional<palomir::v1::GetVersionResponse> details_;
    std::optional<QString> fetchedKey_;
    bool typesTag_ = false;
    bool editsTag_ = false;
    QPointer<QWidget> focusAfterTags_;

    QWidget* stack_;
    QVBoxLayout* column_;
    QGraphicsOpacityEffect* dimming_;
    QWidget* header_;
    QWidget* detailsArea_;
    CaptureTable* captureTable_ = nullptr;
    QWidget* placeArea_ = nullptr;
    CapturePlace* capturePlace_ = nullptr;
    std::map<QString, QWidget*> sections_;
    std::map<QString, QAbstractButton*> buttons_;
    design::RatingControl* rating_;
    QWidget* looksGrid_;
    QGridLayout* looksCells_;
    design::TextLabel* noLooks_;
    std::map<std::string, LookTile*> tiles_;
    TagChips* chips_;
    TagField* field_;
    MergeButtons* merge_;
    style::MotionModifier* scrolling_;

    client::TaskHandle fetching_;
    client::TaskHandle loadingLooks_;
    client::TaskScope scope_;
    // The focus task outlives a hidden panel; only the panel's end stops it.
    client::TaskScope focusScope_;
};

}  // namespace palomir::library
