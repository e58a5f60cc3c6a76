#include "palomir/library/arrivals.hpp"

#include <QThread>
#include <algorithm>

namespace palomir::library {

namespace {

void assertGuiThread(const QObject* object) {
    Q_ASSERT(QThread::currentThread() == object->thread());
    Q_UNUSED(object);
}

}  // namespace

double tileAspectRatio(std::optional<QSize> previewPixels) {
    if (!previewPixels) return 4.0 / 3.0;
    const int height = std::max(previewPixels->height(), 1);
    return double(previewPixels->width()) / double(height);
}

Arrivals::Arrivals(std::shared_ptr<ArrivalThumbnailer> thumbnailer)
    : thumbnailer_(std::move(thumbnailer)) {}

Arrivals::~Arrivals() = default;

void Arrivals::setItems(std::vector<Item> items) {
    assertGuiThread(this);
    if (items == items_) return;
    items_ = std::move(items);
    emit itemsChanged(ArrivalsChange(ArrivalsChange::Kind::reset, 0));
}

void Arrivals::setSelection(QSet<QUuid> selection) {
    assertGuiThread(this);
    if (selection == selection_) return;
    selection_ = std::move(selection);
    emit selectionChanged();
}

qsizetype Arrivals::indexOf(const QUuid& id) const {
    const auto found =
        std::find_if(items_.begin(), items_.end(), [&](const Item& item) { return item.id == id; });
    return found == items_.end() ? -1 : qsizetype(found - items_.begin());
}

void Arrivals::removeAt(qsizetype index) {
    items_.erase(items_.begin() + index);
    emit itemsChanged(ArrivalsChange(ArrivalsChange::Kind::removed, index));
}

void Arrivals::dropFromSelection(const QUuid& id) {
    if (selection_.remove(id)) emit selectionChanged();
}

void Arrivals::add(Item item, std::shared_ptr<ArrivalTransfer> transfer) {
    assertGuiThread(this);
    const QUuid id = item.id;
    items_.push_back(std::move(item));
    emit itemsChanged(ArrivalsChange(ArrivalsChange::Kind::inserted, qsizetype(items_.size()) - 1));
    transfers_[id] = std::move(transfer);
}

void Arrivals::setFraction(double fraction, const QUuid& id) {
    assertGuiThread(this);
    const qsizetype index = indexOf(id);
    if (index < 0 || items_[index].fraction == fraction) return;
    items_[index].fraction = fraction;
    emit itemsChanged(ArrivalsChange(ArrivalsChange::Kind::updated, index));
}

void Arrivals::setName(const QString& name, const QUuid& id) {
    assertGuiThread(this);
    const qsizetype index = indexOf(id);
    if (index < 0 || items_[index].name == name) return;
    items_[index].name = name;
    emit itemsChanged(ArrivalsChange(ArrivalsChange::Kind::updated, index));
}

void Arrivals::arrive(const QUuid& id, const QUrl& file, bool copied) {
    assertGuiThread(this);
    // The transfer has done its work: it is let go, not cancelled.
    transfers_.erase(id);
    const qsizetype index = indexOf(id);
    if (index < 0) return;
    Item& item = items_[index];
    const bool changed = !item.isImporting || item.fraction != 1.0;
    item.isImporting = true;
    item.fraction = 1.0;
    const bool needsPreview = !item.preview.has_value();
    if (changed) emit itemsChanged(ArrivalsChange(ArrivalsChange::Kind::updated, index));
    dropFromSelection(id);
    if (needsPreview) requestPreview(file, id);
    if (onArrival_) onArrival_(id, file, copied);
}

void Arrivals::remove(const QUuid& id) {
    assertGuiThread(this);
    transfers_.erase(id);
    const qsizetype index = indexOf(id);
    if (index < 0) return;
    const QString name = items_[index].name;
    removeAt(index);
    dropFromSelection(id);
    if (onFailure_) onFailure_(name);
}

void Arrivals::requestPreview(const QUrl& file, const QUuid& id) {
    assertGuiThread(this);
    if (qsizetype(items_.size()) > kPreviewItemLimit || !thumbnailer_) return;
    scope_.start(loadPreview(file, id));
}

client::Task<void> Arrivals::loadPreview(QUrl file, QUuid id) {
    // Tiles are 320 points; the picture is made at scale 2 whatever the screen.
    std::shared_ptr<ArrivalThumbnailer> thumbnailer = thumbnailer_;
    client::Call<QImage> call = thumbnailer->thumbnail(file, QSizeF(320, 320), 2.0);
    client::Result<QImage> image = co_await std::move(call);
    // A failed preview is only decoration: the tile keeps its 4:3 shape.
    if (!image.ok() || image.value().isNull()) co_return;
    const qsizetype index = indexOf(id);
    if (index < 0) co_return;
    items_[index].preview = std::move(image.value());
    emit itemsChanged(ArrivalsChange(ArrivalsChange::Kind::updated, index));
}

void Arrivals::select(const QUuid& id, bool toggle) {
    assertGuiThread(this);
    QSet<QUuid> selection;
    if (toggle) {
        selection = selection_;
        if (!selection.remove(id)) selection.insert(id);
    } else {
        selection.insert(id);
    }
    setSelection(std::move(selection));
}

QSet<QUuid> Arrivals::targets(const QUuid& id) const {
    if (selection_.contains(id)) return selection_;
    return QSet<QUuid>{id};
}

// NOLINTNEXTLINE(performance-unnecessary-value-param): the selection itself may be passed
void Arrivals::cancel(QSet<QUuid> ids) {
    assertGuiThread(this);
    for (const QUuid& id : ids) {
        const qsizetype index = indexOf(id);
        if (index < 0 || items_[index].isImporting) continue;
        removeAt(index);
        dropFromSelection(id);
        const auto entry = transfers_.find(id);
        if (entry == transfers_.end()) continue;
        // Gone from the model before the transfer hears of it.
        std::shared_ptr<ArrivalTransfer> transfer = std::move(entry->second);
        transfers_.erase(entry);
        if (transfer) transfer->cancel(id);
    }
}

void Arrivals::cancelAll() {
    QSet<QUuid> ids;
    for (const Item& item : items_) ids.insert(item.id);
    cancel(ids);
}

qsizetype Arrivals::waitingCount() const {
    return std::count_if(items_.begin(), items_.end(),
                         [](const Item& item) { return !item.isImporting; });
}

void Arrivals::removeItems(const std::vector<QUuid>& ids) {
    assertGuiThread(this);
    for (qsizetype index = qsizetype(items_.size()) - 1; index >= 0; --index) {
        if (std::find(ids.begin(), ids.end(), items_[index].id) != ids.end()) removeAt(index);
    }
}

}  // namespace palomir::library
