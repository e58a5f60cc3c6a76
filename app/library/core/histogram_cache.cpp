// The library's first-in-first-out cache of histograms.
#include "palomir/library/histogram_cache.hpp"

#include <utility>

namespace palomir::library {

HistogramCache::~HistogramCache() = default;

void HistogramCache::setAll(std::map<QString, style::HistogramData> histograms) {
    if (histograms_ == histograms) return;
    histograms_ = std::move(histograms);
    emit histogramsChanged();
}

void HistogramCache::setOrder(QStringList order) {
    if (order_ == order) return;
    order_ = std::move(order);
    emit histogramsChanged();
}

std::optional<style::HistogramData> HistogramCache::find(const QString& id) const {
    const auto kept = histograms_.find(id);
    if (kept == histograms_.end()) return std::nullopt;
    return kept->second;
}

void HistogramCache::store(const QString& id, style::HistogramData data) {
    // An id is in the order once, and only while it has an entry: an answer
    // for an id cached meanwhile replaces the entry and keeps its place.
    const bool known = histograms_.count(id) > 0;
    histograms_.insert_or_assign(id, std::move(data));
    if (!known) {
        order_.push_back(id);
        if (order_.size() > kCapacity) histograms_.erase(order_.takeFirst());
    }
    emit histogramsChanged();
}

void HistogramCache::forget(const QString& id) {
    // The order holds only ids with a histogram.
    if (histograms_.erase(id) > 0) order_.removeOne(id);
    emit histogramsChanged();
}

void HistogramCache::clear() {
    setAll({});
    setOrder({});
}

}  // namespace palomir::library
