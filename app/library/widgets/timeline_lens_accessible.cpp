/*
 * Makes the timeline's piles available to assistive technology through Qt's accessibility
 * interfaces. An element remembers only its unit and bin index and looks its pile up in the lens's
 * current piles() for each query, so one whose pile has left the view becomes invalid instead of
 * giving old data. The lens's own element supplies these children on request, and their actions
 * call the same select() and expand() as the mouse does. A factory links the elements to
 * TimelineLens objects and has to be installed before Qt first asks for one.
 */
#include "timeline_lens_accessible.hpp"

#include <QAccessible>
#include <algorithm>

#include "palomir/design/accessible_children.hpp"
#include "palomir/design/lazy_tiles_accessible.hpp"
#include "palomir/library/library_model.hpp"
#include "palomir/library/library_view_text.hpp"
#include "palomir/library/timeline_lens.hpp"
#include "palomir/library/timeline_pile.hpp"

namespace palomir::library {
namespace {

// Serves both as the action's name and as the key of its localized text.
const QString kOpenAction = QStringLiteral("library.lens.open");

class PileAccessible final : public design::TileAccessible<TimelineLens>,
                             public QAccessibleActionInterface {
  public:
    PileAccessible(TimelineLens* lens, TimeUnit unit, std::int64_t index)
        : TileAccessible(lens), unit_(unit), index_(index) {}

    // Both unit and index must match, since the same index means another stretch of time in
    // another unit. The list is rebuilt on each call, and the result is a copy that stays usable
    // after the lens changes.
    std::optional<PileItem> pile() const {
        if (!container()) return std::nullopt;
        for (const PileItem& item : container()->piles())
            if (item.unit == unit_ && item.index == index_) return item;
        return std::nullopt;
    }

    bool isValid() const override { return pile().has_value(); }
    // Piles are painted, not built as objects, so there is none to name; validity comes from
    // pile() instead.
    QObject* object() const override { return nullptr; }
    QAccessible::Role role() const override { return QAccessible::Button; }

    QString text(QAccessible::Text kind) const override {
        const std::optional<PileItem> item = pile();
        if (!item || !container()) return QString();
        if (kind == QAccessible::Name)
            return timelineBinTime(index_, unit_, container()->viewLocale());
        if (kind == QAccessible::Value)
            return viewString(QStringLiteral("library.lens.pile %lld"),
                              {std::int64_t(item->ids.size())});
        return QString();
    }

    QAccessible::State state() const override {
        QAccessible::State state;
        state.selectable = true;
        const std::optional<PileItem> item = pile();
        state.invalid = !item;
        if (item && container()) state.selected = container()->isPileSelected(item->ids);
        return state;
    }

    // Covers the area pileIndex() accepts, 6 points wider than the print on either side: a print
    // 60 wide at x = 600 gives a left edge of 564 and a width of 72. Accessibility expects screen
    // coordinates, hence the mapping.
    QRect rect() const override {
        const std::optional<PileItem> item = pile();
        TimelineLens* lens = container();
        if (!item || !lens) return QRect();
        const TimelineLayout layout = lens->layout();
        const double high = TimelinePile::hitHeight(item->height, item->printWidth);
        const QRectF area(item->x - (item->printWidth + 12) / 2, layout.base - high,
                          item->printWidth + 12, high);
        return QRect(lens->mapToGlobal(area.topLeft().toPoint()), area.size().toSize());
    }

    void* interface_cast(QAccessible::InterfaceType type) override {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this)
                                                    : nullptr;
    }

    QStringList actionNames() const override { return {pressAction(), kOpenAction}; }
    QString localizedActionName(const QString& name) const override {
        return name == kOpenAction ? viewString(kOpenAction)
                                   : QAccessibleActionInterface::localizedActionName(name);
    }
    void doAction(const QString& name) override {
        const std::optional<PileItem> item = pile();
        TimelineLens* lens = container();
        if (!item || !lens) return;
        // Pressing replaces the selection, as a click without Ctrl does.
        if (name == pressAction()) lens->select(item->ids, false);
        if (name == kOpenAction) lens->expand(index_, item->ids);
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

  private:
    TimeUnit unit_;
    std::int64_t index_;
};

class TimelineLensAccessible final : public design::LazyTilesAccessible<TimelineLens> {
  public:
    explicit TimelineLensAccessible(TimelineLens* lens)
        : LazyTilesAccessible(lens, QAccessible::Grouping) {}

  protected:
    int tileCount() const override { return int(container()->piles().size()); }
    // The index must be below tileCount(); it is not checked here. Children are looked up by the
    // item's id rather than by position, because panning shifts which pile stands at a given
    // position.
    QAccessibleInterface* tile(int index) const override {
        const std::vector<PileItem> piles = container()->piles();
        const PileItem& item = piles[std::size_t(index)];
        return piles_.child(item.id(),
                            [&] { return new PileAccessible(container(), item.unit, item.index); });
    }

  private:
    // Mutable because tile() is const and yet may add a child.
    mutable design::AccessibleChildren piles_;
};

// Qt offers objects of other classes here too; null leaves them to the other factories.
QAccessibleInterface* factory(const QString&, QObject* object) {
    if (auto* lens = qobject_cast<TimelineLens*>(object)) return new TimelineLensAccessible(lens);
    return nullptr;
}

}  // namespace

void installTimelineLensAccessibility() { design::installAccessibleFactoryOnce(factory); }

}  // namespace palomir::library
