/*
 * Keeps how the develop view is arranged: which groups are open, what is folded, the custom crop
 * ratio, and the order of groups and adjustments. The constructor reads the saved values from the
 * preference store; later changes go through assign or mutate with the field, its writer and its
 * signal. The saved orders are merged with the layout at hand by arranged and arrangedGroups, so
 * the layout decides what exists and the order only where it stands. siblings, neighbour and move
 * work on that merged result. The class is meant for the GUI thread.
 */
#include "palomir/develop/develop_arrangement.hpp"

#include <QCoreApplication>
#include <QThread>
#include <algorithm>
#include <cstdint>
#include <limits>

#include "palomir/develop/order_merge.hpp"

namespace palomir::develop {
namespace {

using client::PreferenceList;
using client::PreferenceValue;

// Used twice: as the fallback when nothing is saved, and as the values that reset returns to.
const std::set<int> kStartingOpenGroups{1, 2};
const std::set<int> kStartingOpenMaskGroups{1, 2, 3};
const std::set<QString> kStartingFoldedAdjustments{QStringLiteral("hot_pixels")};

// A list of integers that all fit a group number; `fallback` otherwise.
std::vector<int> readGroupNumbers(const client::PreferenceStore& store, const QString& key,
                                  const std::vector<int>& fallback) {
    const std::vector<std::int64_t> read =
        store.integerList(key, std::vector<std::int64_t>(fallback.begin(), fallback.end()));
    std::vector<int> numbers;
    for (std::int64_t number : read) {
        // Checked before the cast, which would otherwise change the number. One number out of
        // range rejects the whole list: 1 and 3000000000 give the fallback, not just 1.
        if (number < std::numeric_limits<int>::min() || number > std::numeric_limits<int>::max()) {
            return fallback;
        }
        numbers.push_back(static_cast<int>(number));
    }
    return numbers;
}

// Passing through a set drops repeated numbers and sorts them, so a saved list in a different
// order gives the same set.
std::set<int> readGroupSet(const client::PreferenceStore& store, const QString& key,
                           const std::set<int>& fallback) {
    const std::vector<int> numbers =
        readGroupNumbers(store, key, std::vector<int>(fallback.begin(), fallback.end()));
    return std::set<int>(numbers.begin(), numbers.end());
}

std::set<QString> readTextSet(const client::PreferenceStore& store, const QString& key,
                              const std::set<QString>& fallback) {
    const QStringList texts = store.stringList(key, QStringList(fallback.begin(), fallback.end()));
    return std::set<QString>(texts.begin(), texts.end());
}

std::optional<CropProportion::Kind> readRatio(const client::PreferenceStore& store,
                                              const QString& key) {
    const std::vector<double> sides = store.doubleList(key, {});
    // A ratio is saved as exactly two numbers; a list of another length, the empty default
    // included, means no custom ratio.
    if (sides.size() != 2) return std::nullopt;
    // Both finite and above 0, the longer side first; which was longer is
    // not kept.
    const std::optional<CropProportion> proportion = CropProportion::fromSize(sides[0], sides[1]);
    if (!proportion) return std::nullopt;
    // Only the kind is returned, so saved sides 4 and 5 come back as 5:4 without an orientation.
    return proportion->kind;
}

// Takes sets and vectors alike, and widens each number to the 64-bit type that readGroupNumbers
// asks the store for.
PreferenceValue integerList(const auto& numbers) {
    PreferenceList list;
    for (int number : numbers) list.emplace_back(std::int64_t{number});
    return PreferenceValue(std::move(list));
}

PreferenceValue textList(const auto& texts) {
    PreferenceList list;
    for (const QString& text : texts) list.emplace_back(text);
    return PreferenceValue(std::move(list));
}

// Removes the item at its place and inserts it at the place the target had
// before; false when either is missing or they are the same.
template <typename T>
bool moveWithin(std::vector<T>& order, const T& item, const T& target) {
    const auto from = std::find(order.begin(), order.end(), item);
    const auto to = std::find(order.begin(), order.end(), target);
    if (from == order.end() || to == order.end() || from == to) return false;
    // Kept as an index because the erase invalidates both iterators. In A B C D, moving A to C
    // notes place 2, leaves B C D and gives B C A D; moving D to B gives A D B C. So the item
    // lands behind the target when moved down and before it when moved up. The place is never past
    // the end of the shortened list. The item must not refer to an element of the list itself,
    // since the erase would shift it.
    const auto targetPlace = to - order.begin();
    order.erase(from);
    order.insert(order.begin() + targetPlace, item);
    return true;
}

std::vector<int> groupNumbers(const std::vector<InspectorLayout::Group>& groups) {
    std::vector<int> numbers;
    numbers.reserve(groups.size());
    for (const InspectorLayout::Group& group : groups) numbers.push_back(group.group);
    return numbers;
}

std::vector<QString> adjustmentIDs(const InspectorLayout::Group& group) {
    std::vector<QString> ids;
    for (const v1::Adjustment& adjustment : group.adjustments) {
        ids.push_back(QString::fromStdString(adjustment.id()));
    }
    return ids;
}

}  // namespace

// These keys name the saved values. A renamed key leaves what was saved under the old name unread,
// and the fallback applies.
const QString DevelopArrangement::filmstripKey = QStringLiteral("develop.filmstrip");
const QString DevelopArrangement::openGroupsKey = QStringLiteral("develop.openGroups");
const QString DevelopArrangement::openMaskGroupsKey = QStringLiteral("develop.mask.openGroups");
const QString DevelopArrangement::foldedAdjustmentsKey =
    QStringLiteral("develop.foldedAdjustments");
const QString DevelopArrangement::foldedFilmSectionsKey =
    QStringLiteral("develop.film.foldedSections");
const QString DevelopArrangement::customCropRatioKey = QStringLiteral("develop.crop.customRatio");
const QString DevelopArrangement::groupOrderKey = QStringLiteral("develop.groupOrder");
const QString DevelopArrangement::adjustmentOrderKey = QStringLiteral("develop.adjustmentOrder");

// The prefix keeps the two kinds apart, so group 2 gives "palomir.inspector.group:2" and cannot be
// mistaken for an adjustment whose id is "2".
QString DevelopArrangement::Dragged::dragText() const {
    if (case_ == Case::group)
        return QStringLiteral("palomir.inspector.group:") + QString::number(number_);
    return QStringLiteral("palomir.inspector.adjustment:") + id_;
}

DevelopArrangement::DevelopArrangement(client::PreferenceStore& preferences)
    : preferences_(preferences) {
    assertGuiThread();
    // The fields are filled directly, not through the setters, so loading neither writes the
    // values back nor emits a signal.
    showsFilmstrip_ = preferences_.boolValue(filmstripKey, true);
    openGroups_ = readGroupSet(preferences_, openGroupsKey, kStartingOpenGroups);
    openMaskGroups_ = readGroupSet(preferences_, openMaskGroupsKey, kStartingOpenMaskGroups);
    foldedAdjustments_ =
        readTextSet(preferences_, foldedAdjustmentsKey, kStartingFoldedAdjustments);
    foldedFilmSections_ = readTextSet(preferences_, foldedFilmSectionsKey, {});
    // No fallback is given: an absent or unusable ratio leaves the field empty.
    customCropRatio_ = readRatio(preferences_, customCropRatioKey);
    groupOrder_ = readGroupNumbers(preferences_, groupOrderKey, {});
    const QStringList order = preferences_.stringList(adjustmentOrderKey, {});
    adjustmentOrder_.assign(order.begin(), order.end());
}

DevelopArrangement::~DevelopArrangement() = default;

// Passes when there is no application object, as there is then no GUI thread to compare with.
// Q_ASSERT does nothing in builds that define QT_NO_DEBUG, so there the check is absent.
void DevelopArrangement::assertGuiThread() {
    Q_ASSERT(QCoreApplication::instance() == nullptr ||
             QThread::currentThread() == QCoreApplication::instance()->thread());
}

void DevelopArrangement::writeFilmstrip() {
    preferences_.set(PreferenceValue(showsFilmstrip_), filmstripKey);
}
void DevelopArrangement::writeOpenGroups() {
    preferences_.set(integerList(openGroups_), openGroupsKey);
}
void DevelopArrangement::writeOpenMaskGroups() {
    preferences_.set(integerList(openMaskGroups_), openMaskGroupsKey);
}
void DevelopArrangement::writeFoldedAdjustments() {
    preferences_.set(textList(foldedAdjustments_), foldedAdjustmentsKey);
}
void DevelopArrangement::writeFoldedFilmSections() {
    preferences_.set(textList(foldedFilmSections_), foldedFilmSectionsKey);
}
void DevelopArrangement::writeCustomCropRatio() {
    // Only a ratio has two sides to save. For no value, and for the free and original kinds, the
    // key is removed, which readRatio later reads as no custom ratio.
    if (customCropRatio_ && customCropRatio_->isRatio()) {
        preferences_.set(
            PreferenceValue(PreferenceList{customCropRatio_->width(), customCropRatio_->height()}),
            customCropRatioKey);
    } else {
        preferences_.removeValue(customCropRatioKey);
    }
}
void DevelopArrangement::writeGroupOrder() {
    preferences_.set(integerList(groupOrder_), groupOrderKey);
}
void DevelopArrangement::writeAdjustmentOrder() {
    preferences_.set(textList(adjustmentOrder_), adjustmentOrderKey);
}

void DevelopArrangement::setShowsFilmstrip(bool shows) {
    assign(showsFilmstrip_, shows, &DevelopArrangement::writeFilmstrip,
           &DevelopArrangement::chromeChanged);
}
// The null writer means there is no preference behind this field, so a new DevelopArrangement does
// not restore it. The same holds for the tool names and the dragged item.
void DevelopArrangement::setDrawer(std::optional<Drawer> drawer) {
    assign(drawer_, drawer, nullptr, &DevelopArrangement::chromeChanged);
}
void DevelopArrangement::setShowsToolNames(bool shows) {
    assign(showsToolNames_, shows, nullptr, &DevelopArrangement::chromeChanged);
}

void DevelopArrangement::setOpenGroups(std::set<int> groups) {
    assign(openGroups_, std::move(groups), &DevelopArrangement::writeOpenGroups,
           &DevelopArrangement::openGroupsChanged);
}
// The caller's function edits the set itself, for changes such as opening one group without
// building the whole set. Writer and signal are those of setOpenGroups, and the two must stay the
// same.
void DevelopArrangement::mutateOpenGroups(const std::function<void(std::set<int>&)>& change) {
    mutate(openGroups_, change, &DevelopArrangement::writeOpenGroups,
           &DevelopArrangement::openGroupsChanged);
}
// Saved under its own key but announced by the same signal as the other open groups, so a listener
// must read both sets.
void DevelopArrangement::setOpenMaskGroups(std::set<int> groups) {
    assign(openMaskGroups_, std::move(groups), &DevelopArrangement::writeOpenMaskGroups,
           &DevelopArrangement::openGroupsChanged);
}
void DevelopArrangement::mutateOpenMaskGroups(const std::function<void(std::set<int>&)>& change) {
    mutate(openMaskGroups_, change, &DevelopArrangement::writeOpenMaskGroups,
           &DevelopArrangement::openGroupsChanged);
}

void DevelopArrangement::setFoldedAdjustments(std::set<QString> ids) {
    assign(foldedAdjustments_, std::move(ids), &DevelopArrangement::writeFoldedAdjustments,
           &DevelopArrangement::foldsChanged);
}
void DevelopArrangement::mutateFoldedAdjustments(
    const std::function<void(std::set<QString>&)>& change) {
    mutate(foldedAdjustments_, change, &DevelopArrangement::writeFoldedAdjustments,
           &DevelopArrangement::foldsChanged);
}
// Shares foldsChanged with the folded adjustments, though each is written under its own key.
void DevelopArrangement::setFoldedFilmSections(std::set<QString> ids) {
    assign(foldedFilmSections_, std::move(ids), &DevelopArrangement::writeFoldedFilmSections,
           &DevelopArrangement::foldsChanged);
}
void DevelopArrangement::mutateFoldedFilmSections(
    const std::function<void(std::set<QString>&)>& change) {
    mutate(foldedFilmSections_, change, &DevelopArrangement::writeFoldedFilmSections,
           &DevelopArrangement::foldsChanged);
}

// Takes only the kind, so whether the crop stood in portrait is not remembered here.
void DevelopArrangement::setCustomCropRatio(std::optional<CropProportion::Kind> ratio) {
    assign(customCropRatio_, ratio, &DevelopArrangement::writeCustomCropRatio,
           &DevelopArrangement::customCropRatioChanged);
}

void DevelopArrangement::setGroupOrder(std::vector<int> order) {
    assign(groupOrder_, std::move(order), &DevelopArrangement::writeGroupOrder,
           &DevelopArrangement::ordersChanged);
}
void DevelopArrangement::mutateGroupOrder(const std::function<void(std::vector<int>&)>& change) {
    mutate(groupOrder_, change, &DevelopArrangement::writeGroupOrder,
           &DevelopArrangement::ordersChanged);
}
// One flat list serves the adjustments of all groups; ordersChanged is also the signal for the
// group order.
void DevelopArrangement::setAdjustmentOrder(std::vector<QString> order) {
    assign(adjustmentOrder_, std::move(order), &DevelopArrangement::writeAdjustmentOrder,
           &DevelopArrangement::ordersChanged);
}
void DevelopArrangement::mutateAdjustmentOrder(
    const std::function<void(std::vector<QString>&)>& change) {
    mutate(adjustmentOrder_, change, &DevelopArrangement::writeAdjustmentOrder,
           &DevelopArrangement::ordersChanged);
}

void DevelopArrangement::setDragged(std::optional<Dragged> dragged) {
    assign(dragged_, std::move(dragged), nullptr, &DevelopArrangement::draggedChanged);
}

// Returns the arrangement to its starting values through the setters, so that the signals of the
// changed fields go out. The dragged item is not touched.
void DevelopArrangement::reset() {
    setShowsFilmstrip(true);
    setDrawer(std::nullopt);
    setShowsToolNames(false);
    setOpenGroups(kStartingOpenGroups);
    setOpenMaskGroups(kStartingOpenMaskGroups);
    setFoldedAdjustments(kStartingFoldedAdjustments);
    setFoldedFilmSections({});
    setCustomCropRatio(std::nullopt);
    setGroupOrder({});
    setAdjustmentOrder({});
    // Comes after the setters, because their writers would put the keys back. With the keys gone,
    // the next construction takes the fallbacks.
    for (const QString* key :
         {&filmstripKey, &openGroupsKey, &openMaskGroupsKey, &groupOrderKey, &adjustmentOrderKey,
          &foldedAdjustmentsKey, &foldedFilmSectionsKey, &customCropRatioKey}) {
        preferences_.removeValue(*key);
    }
}

// Builds a new list and leaves the layout as it is. Groups are merged with groupOrder_ first, then
// each group's adjustments with adjustmentOrder_. An adjustment stays in the group the layout
// gives it, whatever the saved order says.
std::vector<InspectorLayout::Group> DevelopArrangement::arranged(
    const InspectorLayout& layout) const {
    assertGuiThread();
    std::vector<InspectorLayout::Group> arranged;
    for (int number : mergedOrder(groupNumbers(layout.groups()), groupOrder_)) {
        // The result is used without a check for the end, here and for the adjustments below, so
        // mergedOrder must return only values from its first argument.
        const auto group = std::find_if(
            layout.groups().begin(), layout.groups().end(),
            [number](const InspectorLayout::Group& g) { return int(g.group) == number; });
        InspectorLayout::Group ordered{group->group, {}};
        for (const QString& id : mergedOrder(adjustmentIDs(*group), adjustmentOrder_)) {
            const auto adjustment = std::find_if(
                group->adjustments.begin(), group->adjustments.end(),
                [&id](const v1::Adjustment& a) { return QString::fromStdString(a.id()) == id; });
            ordered.adjustments.push_back(*adjustment);
        }
        arranged.push_back(std::move(ordered));
    }
    return arranged;
}

// Uses the same merge and the same saved order as arranged, for callers that have group numbers
// but no layout. The cast back to the enum relies on the merge returning only the numbers passed
// in.
std::vector<v1::UiGroup> DevelopArrangement::arrangedGroups(
    const std::vector<v1::UiGroup>& groups) const {
    assertGuiThread();
    std::vector<int> numbers;
    numbers.reserve(groups.size());
    for (v1::UiGroup group : groups) numbers.push_back(group);
    std::vector<v1::UiGroup> arranged;
    for (int number : mergedOrder(numbers, groupOrder_)) {
        arranged.push_back(static_cast<v1::UiGroup>(number));
    }
    return arranged;
}

// Lists what an item can change places with, in the order shown: all groups for a group, or the
// adjustments of its own group for an adjustment. The item itself is included. An adjustment found
// in no group gives an empty list.
std::vector<DevelopArrangement::Dragged> DevelopArrangement::siblings(
    const Dragged& item, const InspectorLayout& layout) const {
    std::vector<Dragged> siblings;
    const std::vector<InspectorLayout::Group> groups = arranged(layout);
    if (item.which() == Dragged::Case::group) {
        for (const InspectorLayout::Group& group : groups) {
            siblings.push_back(Dragged::group(group.group));
        }
        return siblings;
    }
    for (const InspectorLayout::Group& group : groups) {
        const std::vector<QString> ids = adjustmentIDs(group);
        if (std::find(ids.begin(), ids.end(), item.id()) == ids.end()) continue;
        for (const QString& id : ids) siblings.push_back(Dragged::adjustment(id));
        break;
    }
    return siblings;
}

std::optional<DevelopArrangement::Dragged> DevelopArrangement::neighbour(
    const Dragged& item, int offset, const InspectorLayout& layout) const {
    const std::vector<Dragged> list = siblings(item, layout);
    const auto found = std::find(list.begin(), list.end(), item);
    if (found == list.end()) return std::nullopt;
    // Added in 64 bits so that a large offset cannot overflow. For the first item an offset of -1
    // gives place -1, and for the last of three an offset of 1 gives 3; both are outside the list
    // and yield no neighbour.
    const std::int64_t place = std::int64_t(found - list.begin()) + offset;
    if (place < 0 || place >= std::int64_t(list.size())) return std::nullopt;
    return list[static_cast<std::size_t>(place)];
}

void DevelopArrangement::move(const Dragged& item, const Dragged& target,
                              const InspectorLayout& layout) {
    assertGuiThread();
    // A group and an adjustment cannot change places, so a mixed pair is ignored.
    if (item.which() != target.which()) return;
    const std::vector<InspectorLayout::Group> groups = arranged(layout);
    if (item.which() == Dragged::Case::group) {
        // Starts from the order as shown, not from groupOrder_, which may be empty or lack groups
        // of this layout. After a successful move every group of the layout is named in the saved
        // order.
        std::vector<int> order = groupNumbers(groups);
        if (moveWithin(order, item.number(), target.number())) setGroupOrder(std::move(order));
        return;
    }
    // Only within one group; the saved order names the adjustments of every
    // group, group after group.
    const bool oneGroup = std::any_of(groups.begin(), groups.end(), [&](const auto& group) {
        const std::vector<QString> ids = adjustmentIDs(group);
        return std::find(ids.begin(), ids.end(), item.id()) != ids.end() &&
               std::find(ids.begin(), ids.end(), target.id()) != ids.end();
    });
    if (!oneGroup) return;
    // With groups a b and c d, moving d onto c turns a b c d into a b d c. Both ids lie in one
    // group, so the shift stays inside that group's stretch of the list and the others keep their
    // order.
    std::vector<QString> order;
    for (const InspectorLayout::Group& group : groups) {
        const std::vector<QString> ids = adjustmentIDs(group);
        order.insert(order.end(), ids.begin(), ids.end());
    }
    // When moveWithin finds nothing to move, as when an item is dropped on itself, the saved order
    // stays untouched.
    if (moveWithin(order, item.id(), target.id())) setAdjustmentOrder(std::move(order));
}

}  // namespace palomir::develop
