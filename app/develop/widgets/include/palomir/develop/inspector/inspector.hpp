#pragma once

// The inspector: the column of cards at the trailing edge of the develop
// screen. A header card (title, the SDR preview toggle while the screen shows
// high dynamic range, undo, redo and reset all, then the histogram with the
// capture facts), and under it the panel of the current tool: for the edit
// and crop tools the adjustment list, one collapsible card per group with
// one block per adjustment, every card and block reorderable; for the mask
// and heal tools their lists and inspectors. It keeps no state of its own:
// everything comes from the develop model and its arrangement, and every
// action is a model call. The adjustment list is disabled without a
// document, while comparing with the before picture and in the crop tool;
// the header's buttons never are. All group cards are built at once. GUI
// thread.

#include <QPointer>
#include <QWidget>
#include <map>
#include <memory>
#include <vector>

#include "palomir/client/clock.hpp"
#include "palomir/style/frame_ticker.hpp"

class QScrollArea;
class QVBoxLayout;

namespace palomir::design {
class Card;
class CardSection;
class IconButton;
}  // namespace palomir::design

namespace palomir::develop {

class AdjustmentBlock;
class CaptureColumn;
class CaptureLine;
class DevelopModel;
class HistogramWell;
class OrderedStack;
class Reorderable;

class Inspector : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kWidth = 328;

    Inspector(DevelopModel& model, client::Clock& clock, QWidget* parent = nullptr);
    ~Inspector() override;

    // While the mask or heal tool is chosen.
    bool isCompact() const;

    design::Card* headerCard() const { return headerCard_; }
    // The SDR preview toggle while it shows, else null.
    design::IconButton* sdrToggle() const;
    design::IconButton* undoButton() const { return undo_; }
    design::IconButton* redoButton() const { return redo_; }
    design::IconButton* resetAllButton() const { return resetAll_; }
    HistogramWell* histogram() const { return histogram_; }
    // The capture view shown, if any.
    CaptureColumn* captureColumn() const;
    CaptureLine* captureLine() const;
    // The capture section's bottom padding.
    int captureBottomPadding() const;

    // The edit and crop tools' card and its scroll view; null in the other tools.
    design::Card* listCard() const;
    QScrollArea* adjustmentList() const { return scroll_; }
    // The mask or heal tool's two cards; null in the other tools.
    design::Card* toolListCard() const;
    design::Card* toolInspectorCard() const;

    // The group numbers of the cards, top to bottom.
    std::vector<int> groupOrder() const;
    design::CardSection* groupCard(int group) const;
    Reorderable* groupItem(int group) const;
    // The adjustment ids of a group's blocks, top to bottom.
    std::vector<QString> blockOrder(int group) const;
    AdjustmentBlock* block(const QString& id) const;
    Reorderable* blockItem(const QString& id) const;
    OrderedStack* groupStack() const { return groups_; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    struct Group {
        int number = 0;
        Reorderable* item = nullptr;
        design::CardSection* section = nullptr;
        OrderedStack* blocks = nullptr;
        bool shownOpen = false;
        std::map<QString, Reorderable*> blockItems;
        std::map<QString, AdjustmentBlock*> blockViews;
    };

    QWidget* makeHeaderRow();
    void rebuildCapture();
    void refreshHistogram();
    void refreshScreen();
    void rebuildGroups();
    void reorder();
    void refreshOpenGroups();
    void refreshEnabled();
    void refreshTool();
    bool reduceMotion() const;

    QPointer<DevelopModel> model_;
    style::FrameTicker ticker_;
    QVBoxLayout* column_ = nullptr;
    design::Card* headerCard_ = nullptr;
    QVBoxLayout* headerColumn_ = nullptr;
    QWidget* sdrHolder_ = nullptr;
    design::IconButton* sdr_ = nullptr;
    design::IconButton* undo_ = nullptr;
    design::IconButton* redo_ = nullptr;
    design::IconButton* resetAll_ = nullptr;
    QWidget* capture_ = nullptr;
    HistogramWell* histogram_ = nullptr;
    CaptureColumn* captureColumn_ = nullptr;
    CaptureLine* captureLine_ = nullptr;
    int captureBottom_ = 14;
    design::Card* listCard_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    OrderedStack* groups_ = nullptr;
    std::vector<Group> groupViews_;
    QPointer<design::Card> toolListCard_;
    QPointer<design::Card> toolInspectorCard_;
    bool builtCompact_ = false;
};

}  // namespace palomir::develop
