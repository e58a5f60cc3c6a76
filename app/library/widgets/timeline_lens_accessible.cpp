#include "timeline_lens_accessible.hpp"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QPointer>
#include <algorithm>

#include "palomir/design/accessible_children.hpp"
#include "palomir/library/library_model.hpp"
#include "palomir/library/library_view_text.hpp"
#include "palomir/library/timeline_lens.hpp"
#include "palomir/library/timeline_pile.hpp"

namespace palomir::library {
namespace {

const QString kOpenAction = QStringLiteral("library.lens.open");

class PileAccessible final : public QAccessibleInterface, public QAccessibleActionInterface {
  public:
    PileAccessible(TimelineLens* lens, TimeUnit unit, std::int64_t index)
        : lens_(lens), unit_(unit), index_(index) {}

    std::optional<PileItem> pile() const {
        if (!lens_) return std::nullopt;
        for (const PileItem& item : lens_->piles())
            if (item.unit == unit_ && item.index == index_) return item;
        return std::nullopt;
    }

    bool isValid() const override { return pile().has_value(); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override {
        return lens_ && lens_->window() ? lens_->window()->windowHandle() : nullptr;
    }
    QAccessibleInterface* parent() const override {
        return QAccessible::queryAccessibleInterface(lens_.data());
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    void setText(QAccessible::Text, const QString&) override {}
    QAccessible::Role role() const override { return QAccessible::Button; }

    QString text(QAccessible::Text kind) const override {
        const std::optional<PileItem> item = pile();
        if (!item || !lens_) return QString();
        if (kind == QAccessible::Name) return timelineBinTime(index_, unit_, lens_->viewLocale());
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
        if (item && lens_) state.selected = lens_->isPileSelected(item->ids);
        return state;
    }

    QRect rect() const override {
        const std::optional<PileItem> item = pile();
        if (!item || !lens_) return QRect();
        const TimelineLayout layout = lens_->layout();
        const double high = TimelinePile::hitHeight(item->height, item->printWidth);
        const QRectF area(item->x - (item->printWidth + 12) / 2, layout.base - high,
                          item->printWidth + 12, high);
        return QRect(lens_->mapToGlobal(area.topLeft().toPoint()), area.size().toSize());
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
        if (!item || !lens_) return;
        if (name == pressAction()) lens_->select(item->ids, false);
        if (name == kOpenAction) lens_->expand(index_, item->ids);
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

  private:
    QPointer<TimelineLens> lens_;
    TimeUnit unit_;
    std::int64_t index_;
};

class TimelineLensAccessible final : public QAccessibleWidget {
  public:
    explicit TimelineLensAccessible(TimelineLens* lens)
        : QAccessibleWidget(lens, QAccessible::Grouping) {}

    TimelineLens* lens() const { return static_cast<TimelineLens*>(widget()); }

    int childCount() const override { return int(lens()->piles().size()); }

    QAccessibleInterface* child(int index) const override {
        const std::vector<PileItem> piles = lens()->piles();
        if (index < 0 || index >= int(piles.size())) return nullptr;
        const PileItem& item = piles[std::size_t(index)];
        return piles_.child(item.id(),
                            [&] { return new PileAccessible(lens(), item.unit, item.index); });
    }

    int indexOfChild(const QAccessibleInterface* child) const override {
        return design::accessibleIndexOf(*this, child);
    }

  private:
    mutable design::AccessibleChildren piles_;
};

QAccessibleInterface* factory(const QString&, QObject* object) {
    if (auto* lens = qobject_cast<TimelineLens*>(object)) return new TimelineLensAccessible(lens);
    return nullptr;
}

}  // namespace

void installTimelineLensAccessibility() { design::installAccessibleFactoryOnce(factory); }

}  // namespace palomir::library
