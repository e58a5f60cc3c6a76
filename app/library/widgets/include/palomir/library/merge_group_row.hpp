#pragma once

// One row of the merge sheet: one group of frames the backend proposed (or
// all the chosen photos, for a named kind). A tick, the preview the merging
// model made, the frame count and why the frames belong together, the frame
// strip in which a click leaves a frame out or takes it back, the kind (a
// picker when the group offers several), the options of that kind, and
// notes on the preview. The row keeps no state: every change goes to the
// merging model, and the sheet hands the row the group's new value, which it
// shows in place (so a running thumb or thumbnail load survives). Drawn at
// 0.6 while the group is unticked or has fewer than two frames left.
//
// Previews and thumbnails are drawn as the models decoded them (sRGB). The
// frame thumbnails load in the strip's own scope and go with it. GUI thread;
// the library model and the ticker outlive the row; the merging is held.

#include <QAbstractButton>
#include <QImage>
#include <QPointer>
#include <QScrollArea>
#include <QWidget>
#include <map>
#include <memory>
#include <optional>
#include <set>

#include "palomir/client/task.hpp"
#include "palomir/design/labels.hpp"
#include "palomir/library/library_model.hpp"
#include "palomir/library/merging.hpp"
#include "palomir/style/frame_ticker.hpp"

class QGraphicsOpacityEffect;
class QHBoxLayout;
class QVBoxLayout;

namespace palomir::design {
class CheckBox;
class NoteDot;
class SegmentedControl;
class Spinner;
class TextLabel;
}  // namespace palomir::design

namespace palomir::library {

class MergeKindGlyph;
class MergeKindPicker;

// A frame's thumbnail, 44 × 30 with corners of 4: the picture scaled to fill,
// or the control fill until one comes (or when none can be had). A new
// version, or a renewed thumbnail of the version, keeps the old picture until
// the new one arrives.
class MergeFrameThumbnail final : public QWidget {
    Q_OBJECT
  public:
    static constexpr double kWidth = 44;
    static constexpr double kHeight = 30;
    static constexpr double kRadius = 4;
    static constexpr std::int64_t kRequestedSize = 96;

    MergeFrameThumbnail(LibraryModel& library, const QString& version, QWidget* parent = nullptr);
    const QString& version() const { return version_; }
    void setVersion(const QString& version);
    const std::optional<QImage>& image() const { return image_; }
    void setOpacity(double opacity);
    double opacity() const { return opacity_; }

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    client::Task<> load(QString version);

    QPointer<LibraryModel> library_;
    QString version_;
    std::optional<QImage> image_;
    double opacity_ = 1;
    bool started_ = false;
    std::int64_t generation_ = 0;
    client::TaskHandle loading_;
    design::ContextFollower follower_;
    client::TaskScope scope_;
};

// One frame of the strip: its thumbnail, dimmed under a diagonal stroke when
// the user left it out, or with a note dot when only the preview left it out.
class MergeFrameButton final : public QAbstractButton {
    Q_OBJECT
  public:
    static constexpr double kLeftOutOpacity = 0.35;

    MergeFrameButton(LibraryModel& library, const QString& version, QWidget* parent = nullptr);
    const QString& version() const { return thumbnail_->version(); }
    MergeFrameThumbnail* thumbnail() const { return thumbnail_; }
    void setState(bool leftOut, bool notUsed);
    bool isLeftOut() const { return leftOut_; }
    bool showsNote() const { return noteShown_; }
    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    class Strike;
    MergeFrameThumbnail* thumbnail_;
    Strike* strike_;
    design::NoteDot* note_;
    bool leftOut_ = false;
    bool noteShown_ = false;
};

// The strip: a row of frame buttons, 30 high, scrolled sideways without bars.
class MergeFrameStrip final : public QScrollArea {
    Q_OBJECT
  public:
    static constexpr double kHeight = 30;
    static constexpr double kSpacing = 4;

    MergeFrameStrip(LibraryModel& library, std::shared_ptr<Merging> merging,
                    QWidget* parent = nullptr);
    // Shows the group's frames; `notUsed` are those the made preview left out.
    void setGroup(const Merging::Group& group, const std::set<QString>& notUsed);
    // The frame buttons in order.
    std::vector<MergeFrameButton*> frames() const;
    QSize sizeHint() const override;

  private:
    QPointer<LibraryModel> library_;
    std::shared_ptr<Merging> merging_;
    Merging::Group group_;
    QWidget* row_;
    QHBoxLayout* layout_;
    std::map<QString, MergeFrameButton*> buttons_;
};

// The preview area, 200 × 134 with corners of 7.
class MergePreviewArea final : public QWidget {
    Q_OBJECT
  public:
    static constexpr double kWidth = 200;
    static constexpr double kHeight = 134;
    static constexpr double kRadius = 7;
    static constexpr double kIconSize = 22;

    enum class Content { picture, failed, making, kindOnly };

    MergePreviewArea(style::FrameTicker& ticker, QWidget* parent = nullptr);
    void setContent(Content content, palomir::v1::MergeKind kind, std::optional<QImage> picture);
    Content content() const { return content_; }

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    Content content_ = Content::kindOnly;
    palomir::v1::MergeKind kind_ = palomir::v1::MERGE_KIND_NOISE;
    std::optional<QImage> picture_;
    design::Spinner* spinner_;
    design::ContextFollower follower_;
};

class MergeGroupRow final : public QWidget {
    Q_OBJECT
  public:
    static constexpr double kSpacing = 14;
    static constexpr double kPadding = 12;
    static constexpr double kDetailsSpacing = 10;
    static constexpr double kDimmedOpacity = 0.6;
    // The row's width in the sheet, and what it leaves the details beside
    // the tick and the preview.
    static constexpr double kWidth = 692;
    static constexpr double kDetailsWidth = kWidth - 2 * kPadding - 16 - 2 * kSpacing - 200;

    MergeGroupRow(LibraryModel& library, std::shared_ptr<Merging> merging,
                  const Merging::Group& group, style::FrameTicker& ticker,
                  QWidget* parent = nullptr);

    const Merging::Group& group() const { return group_; }
    // Shows the group's new value and its preview as the model holds it.
    void setGroup(const Merging::Group& group);
    // The model's preview of the group changed.
    void previewChanged();

    // What the row shows, for tests.
    design::CheckBox* tick() const { return tick_; }
    MergePreviewArea* previewArea() const { return preview_; }
    QString title() const;
    MergeFrameStrip* strip() const { return strip_; }
    MergeKindPicker* picker() const { return picker_; }
    // The kind's glyph and title, when no picker shows.
    QWidget* kindLine() const { return kindLine_; }
    design::SegmentedControl* projection() const { return projection_; }
    design::CheckBox* alignBox() const { return align_; }
    design::CheckBox* removeBox() const { return remove_; }
    design::CheckBox* keepEdgesBox() const { return keepEdges_; }
    // The notes' texts, in order, and whether the first is a failure line.
    QStringList notes() const;
    bool notesFail() const { return notesFail_; }
    bool isDimmed() const { return dimmed_; }

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    void change(const std::function<void(Merging::Group&)>& change);
    const Merging::Preview* preview() const;
    void refresh();
    void refreshKind();
    void refreshNotes();

    QPointer<LibraryModel> library_;
    std::shared_ptr<Merging> merging_;
    Merging::Group group_;
    style::FrameTicker& ticker_;
    design::CheckBox* tick_;
    MergePreviewArea* preview_;
    design::TextLabel* title_;
    MergeFrameStrip* strip_;
    QVBoxLayout* details_;
    QWidget* kindHolder_;
    MergeKindPicker* picker_ = nullptr;
    QWidget* kindLine_ = nullptr;
    MergeKindGlyph* kindGlyph_ = nullptr;
    design::TextLabel* kindTitle_ = nullptr;
    std::vector<palomir::v1::MergeKind> shownKinds_;
    bool kindsShown_ = false;
    design::SegmentedControl* projection_;
    QWidget* checks_;
    design::CheckBox* align_;
    design::CheckBox* remove_;
    design::CheckBox* keepEdges_;
    QWidget* notesHolder_;
    QStringList notes_;
    bool notesFail_ = false;
    bool dimmed_ = false;
    QGraphicsOpacityEffect* dimming_ = nullptr;
    design::ContextFollower follower_;
};

}  // namespace palomir::library
