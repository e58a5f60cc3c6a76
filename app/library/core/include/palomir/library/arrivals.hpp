#pragma once

// The model of the library screen's arrivals section: photos on their way into
// the library (downloads, promised files) before they reach the catalog. It
// holds one item per arriving file, the user's selection among them and the
// transfer that delivers each, asks the thumbnailer for previews, and tells
// its owner when a file has arrived (to be imported) or failed to arrive.
//
// GUI thread only. An id that no item carries is ignored by every operation;
// lookups take the first item with the id.

#include <QImage>
#include <QObject>
#include <QSet>
#include <QSize>
#include <QString>
#include <QUrl>
#include <QUuid>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "palomir/client/task.hpp"
#include "palomir/library/arrival_transfer.hpp"

namespace palomir::library {

// Width over height of a tile: the preview's, a height below 1 counting as 1;
// 4/3 without a preview.
double tileAspectRatio(std::optional<QSize> previewPixels);

// What changed in the item list, so adapters can emit exact rows: one item
// inserted, removed or updated at `index`, or a reset of the whole list.
struct ArrivalsChange {
    enum class Kind { inserted, removed, updated, reset };
    ArrivalsChange() = default;
    ArrivalsChange(Kind kind, qsizetype index) : kind(kind), index(index) {}
    bool operator==(const ArrivalsChange&) const = default;
    Kind kind = Kind::reset;
    qsizetype index = 0;
};

class Arrivals : public QObject {
    Q_OBJECT

  public:
    struct Item {
        explicit Item(QUuid id = QUuid::createUuid(), QString name = {})
            : id(id), name(std::move(name)) {}

        QUuid id;
        // The file's last path component, or the name a promise carries.
        QString name;
        std::optional<QImage> preview;
        // Absent until the transfer reports; exactly 1 once arrived.
        std::optional<double> fraction;
        bool isImporting = false;

        double aspectRatio() const {
            return tileAspectRatio(preview ? std::optional<QSize>(preview->size()) : std::nullopt);
        }
        bool operator==(const Item& other) const {
            return id == other.id && name == other.name && preview == other.preview &&
                   fraction == other.fraction && isImporting == other.isImporting;
        }
    };

    using ArrivalHandler = std::function<void(const QUuid& id, const QUrl& file, bool copied)>;
    using FailureHandler = std::function<void(const QString& name)>;

    // Previews are asked from `thumbnailer` (none: no previews).
    explicit Arrivals(std::shared_ptr<ArrivalThumbnailer> thumbnailer);
    ~Arrivals() override;

    const std::vector<Item>& items() const { return items_; }
    void setItems(std::vector<Item> items);
    const QSet<QUuid>& selection() const { return selection_; }
    void setSelection(QSet<QUuid> selection);
    void setOnArrival(ArrivalHandler handler) { onArrival_ = std::move(handler); }
    void setOnFailure(FailureHandler handler) { onFailure_ = std::move(handler); }
    const std::map<QUuid, std::shared_ptr<ArrivalTransfer>>& transfers() const {
        return transfers_;
    }

    void add(Item item, std::shared_ptr<ArrivalTransfer> transfer);
    // Not clamped: the transfer's figure as it comes.
    void setFraction(double fraction, const QUuid& id);
    void setName(const QString& name, const QUuid& id);
    // The file has arrived at `file`; `copied` when it lies in the copies folder.
    void arrive(const QUuid& id, const QUrl& file, bool copied);
    // The arrival failed; the owner hears the item's name.
    void remove(const QUuid& id);
    // No request while more than 120 items are listed.
    void requestPreview(const QUrl& file, const QUuid& id);
    void select(const QUuid& id, bool toggle);
    QSet<QUuid> targets(const QUuid& id) const;
    // Arrivals still on their way are dropped and their transfers cancelled;
    // importing ones stay. Taken by value: the selection itself may be passed.
    void cancel(QSet<QUuid> ids);
    void cancelAll();
    qsizetype waitingCount() const;
    // After an import: quietly drops these items (selection and transfers stay).
    void removeItems(const std::vector<QUuid>& ids);

    static constexpr qsizetype kPreviewItemLimit = 120;

  signals:
    void itemsChanged(palomir::library::ArrivalsChange change);
    void selectionChanged();

  private:
    qsizetype indexOf(const QUuid& id) const;
    void removeAt(qsizetype index);
    void dropFromSelection(const QUuid& id);
    client::Task<void> loadPreview(QUrl file, QUuid id);

    std::vector<Item> items_;
    QSet<QUuid> selection_;
    ArrivalHandler onArrival_;
    FailureHandler onFailure_;
    std::map<QUuid, std::shared_ptr<ArrivalTransfer>> transfers_;
    std::shared_ptr<ArrivalThumbnailer> thumbnailer_;
    // Last: goes first, so no preview task runs on a model that is gone.
    client::TaskScope scope_;
};

}  // namespace palomir::library
