#pragma once

// How the user has arranged the develop screen: the filmstrip, the open
// drawer, tool names on the rail, the open groups of the inspector and of the
// mask inspector, the folded adjustment blocks and film sections, the last
// custom crop ratio, the user's order of groups and adjustments, and the item
// a drag in the inspector started with. Eight of these live in the preference
// store under "develop." keys: every assignment and every in-place change
// writes its key at once, so there is no save step and the next start reads
// them back.
//
// GUI thread only. Assigning a property signals its group only when the value
// changes; the mutate functions always signal. The store must outlive the
// arrangement.

#include <QObject>
#include <QString>
#include <functional>
#include <optional>
#include <set>
#include <vector>

#include "palomir/client/preference_store.hpp"
#include "palomir/develop/crop_proportion.hpp"
#include "palomir/develop/drawer.hpp"
#include "palomir/develop/inspector_layout.hpp"

namespace palomir::develop {

class DevelopArrangement : public QObject {
    Q_OBJECT

  public:
    // A group (by its wire number) or an adjustment (by its id) being dragged
    // or moved in the inspector.
    class Dragged {
      public:
        enum class Case { group, adjustment };

        static Dragged group(int number) { return Dragged(Case::group, number, {}); }
        static Dragged adjustment(QString id) {
            return Dragged(Case::adjustment, 0, std::move(id));
        }

        Case which() const { return case_; }
        // The group's number; 0 for an adjustment.
        int number() const { return number_; }
        // The adjustment's id; empty for a group.
        const QString& id() const { return id_; }

        // What the drag carries as plain text: "palomir.inspector.group:3",
        // "palomir.inspector.adjustment:tone". A drop acts only when its text
        // equals the drag text of the item that the drag started with.
        QString dragText() const;

        friend bool operator==(const Dragged&, const Dragged&) = default;

      private:
        Dragged(Case which, int number, QString id)
            : case_(which), number_(number), id_(std::move(id)) {}

        Case case_;
        int number_;
        QString id_;
    };

    // The preference keys, as stored.
    static const QString filmstripKey;
    static const QString openGroupsKey;
    static const QString openMaskGroupsKey;
    static const QString foldedAdjustmentsKey;
    static const QString foldedFilmSectionsKey;
    static const QString customCropRatioKey;
    static const QString groupOrderKey;
    static const QString adjustmentOrderKey;

    // Reads the eight keys once; a missing key or a value of another form
    // gives the starting value. Writes nothing.
    explicit DevelopArrangement(client::PreferenceStore& preferences);
    ~DevelopArrangement() override;

    client::PreferenceStore& preferences() const { return preferences_; }

    // The filmstrip, the drawer and the rail's tool names (chromeChanged).
    bool showsFilmstrip() const { return showsFilmstrip_; }
    void setShowsFilmstrip(bool shows);
    const std::optional<Drawer>& drawer() const { return drawer_; }
    void setDrawer(std::optional<Drawer> drawer);
    bool showsToolNames() const { return showsToolNames_; }
    void setShowsToolNames(bool shows);

    // Expanded groups of the inspector and of the mask inspector, by group
    // number (openGroupsChanged).
    const std::set<int>& openGroups() const { return openGroups_; }
    void setOpenGroups(std::set<int> groups);
    void mutateOpenGroups(const std::function<void(std::set<int>&)>& change);
    const std::set<int>& openMaskGroups() const { return openMaskGroups_; }
    void setOpenMaskGroups(std::set<int> groups);
    void mutateOpenMaskGroups(const std::function<void(std::set<int>&)>& change);

    // The open state of one inspector group card, of one mask inspector
    // group and of one adjustment block, as two-way bindings over the sets:
    // writing true inserts the group (or removes the folded id), writing
    // false does the reverse; each write goes through the set's mutation, so
    // it is stored at once.
    bool groupOpen(int group) const { return openGroups_.contains(group); }
    void setGroupOpen(int group, bool open);
    bool maskGroupOpen(int group) const { return openMaskGroups_.contains(group); }
    void setMaskGroupOpen(int group, bool open);
    bool adjustmentUnfolded(const QString& id) const { return !foldedAdjustments_.contains(id); }
    void setAdjustmentUnfolded(const QString& id, bool unfolded);

    // Collapsed adjustment blocks (by adjustment id) and film drawer sections
    // (foldsChanged).
    const std::set<QString>& foldedAdjustments() const { return foldedAdjustments_; }
    void setFoldedAdjustments(std::set<QString> ids);
    void mutateFoldedAdjustments(const std::function<void(std::set<QString>&)>& change);
    const std::set<QString>& foldedFilmSections() const { return foldedFilmSections_; }
    void setFoldedFilmSections(std::set<QString> ids);
    void mutateFoldedFilmSections(const std::function<void(std::set<QString>&)>& change);

    // The last custom ratio the user entered, which the crop tool stores long
    // side first (customCropRatioChanged). Anything but a ratio removes the
    // key.
    const std::optional<CropProportion::Kind>& customCropRatio() const { return customCropRatio_; }
    void setCustomCropRatio(std::optional<CropProportion::Kind> ratio);

    // The user's saved orders, possibly incomplete, possibly naming items that
    // no longer exist (ordersChanged).
    const std::vector<int>& groupOrder() const { return groupOrder_; }
    void setGroupOrder(std::vector<int> order);
    void mutateGroupOrder(const std::function<void(std::vector<int>&)>& change);
    const std::vector<QString>& adjustmentOrder() const { return adjustmentOrder_; }
    void setAdjustmentOrder(std::vector<QString> order);
    void mutateAdjustmentOrder(const std::function<void(std::vector<QString>&)>& change);

    // The item an inspector drag started with; never stored (draggedChanged).
    const std::optional<Dragged>& dragged() const { return dragged_; }
    void setDragged(std::optional<Dragged> dragged);

    // The starting arrangement again, each property assigned as usual (the
    // drawer closed, "hot_pixels" folded), then the eight keys removed, so the
    // next start reads the same. `dragged` stays.
    void reset();

    // The layout's groups in the user's group order, each with its
    // adjustments in the user's adjustment order; the layout is not changed.
    std::vector<InspectorLayout::Group> arranged(const InspectorLayout& layout) const;
    // The groups in the user's group order (each once).
    std::vector<v1::UiGroup> arrangedGroups(const std::vector<v1::UiGroup>& groups) const;

    // The items among which `item` can move, in arranged order: every group
    // for a group; the adjustments of the arranged group holding the id for
    // an adjustment (none when no group holds it).
    std::vector<Dragged> siblings(const Dragged& item, const InspectorLayout& layout) const;
    // The sibling `offset` places from the item; none when the item is not
    // among its siblings or the place lies outside them.
    std::optional<Dragged> neighbour(const Dragged& item, int offset,
                                     const InspectorLayout& layout) const;
    // Moves `item` to the place of `target` and saves the whole resulting
    // order of groups, or of the adjustments of every group. A group onto an
    // adjustment or the reverse, adjustments of different groups, an item onto
    // itself and items not present change nothing and write nothing.
    void move(const Dragged& item, const Dragged& target, const InspectorLayout& layout);

  signals:
    void chromeChanged();
    void openGroupsChanged();
    void foldsChanged();
    void customCropRatioChanged();
    void ordersChanged();
    void draggedChanged();

  private:
    using Write = void (DevelopArrangement::*)();
    using Signal = void (DevelopArrangement::*)();

    // An assignment writes its key (when it has one) every time and signals
    // only on a change; a change in place always does both.
    template <typename T>
    void assign(T& member, T value, Write write, Signal signal) {
        assertGuiThread();
        const bool changed = !(member == value);
        member = std::move(value);
        if (write) (this->*write)();
        if (changed) emit(this->*signal)();
    }
    template <typename T>
    void mutate(T& member, const std::function<void(T&)>& change, Write write, Signal signal) {
        assertGuiThread();
        change(member);
        (this->*write)();
        emit(this->*signal)();
    }
    static void assertGuiThread();

    void writeFilmstrip();
    void writeOpenGroups();
    void writeOpenMaskGroups();
    void writeFoldedAdjustments();
    void writeFoldedFilmSections();
    void writeCustomCropRatio();
    void writeGroupOrder();
    void writeAdjustmentOrder();

    client::PreferenceStore& preferences_;
    bool showsFilmstrip_;
    std::optional<Drawer> drawer_;
    bool showsToolNames_ = false;
    std::set<int> openGroups_;
    std::set<int> openMaskGroups_;
    std::set<QString> foldedAdjustments_;
    std::set<QString> foldedFilmSections_;
    std::optional<CropProportion::Kind> customCropRatio_;
    std::vector<int> groupOrder_;
    std::vector<QString> adjustmentOrder_;
    std::optional<Dragged> dragged_;
};

}  // namespace palomir::develop
