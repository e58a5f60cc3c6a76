#pragma once

// What the visible photo cells publish, keyed by version id (their frames, their
// thumbnails), each entry owned by the cell that wrote it last. Two cells may show
// one photo for a while; a cell that leaves removes the entry only while it is
// still the writer, so the newer cell's value stays. Shared (std::shared_ptr)
// between the model and the views; GUI thread only; nothing observes it.

#include <QCoreApplication>
#include <QHash>
#include <QString>
#include <QThread>
#include <QUuid>
#include <optional>

namespace palomir::library {

template <typename T>
class ShownByCells {
  public:
    ShownByCells() = default;
    ShownByCells(const ShownByCells&) = delete;
    ShownByCells& operator=(const ShownByCells&) = delete;

    const QHash<QString, T>& values() const { return values_; }

    std::optional<T> operator[](const QString& key) const {
        assertGuiThread();
        const auto found = values_.constFind(key);
        if (found == values_.cend()) {
            return std::nullopt;
        }
        return *found;
    }

    // Stores the value and records the cell as its writer, replacing both.
    void set(T value, const QString& key, const QUuid& by) {
        assertGuiThread();
        values_.insert(key, std::move(value));
        setters_.insert(key, by);
    }

    // Removes the entry only when this cell wrote it.
    void remove(const QString& key, const QUuid& setBy) {
        assertGuiThread();
        const auto found = setters_.constFind(key);
        if (found == setters_.cend() || *found != setBy) {
            return;
        }
        setters_.erase(found);
        values_.remove(key);
    }

    // The cell that wrote the key's entry, if any.
    std::optional<QUuid> setter(const QString& key) const {
        const auto found = setters_.constFind(key);
        if (found == setters_.cend()) {
            return std::nullopt;
        }
        return *found;
    }

  private:
    static void assertGuiThread() {
        Q_ASSERT(QCoreApplication::instance() == nullptr ||
                 QThread::currentThread() == QCoreApplication::instance()->thread());
    }

    QHash<QString, T> values_;
    QHash<QString, QUuid> setters_;  // exactly the keys of values_
};

}  // namespace palomir::library
