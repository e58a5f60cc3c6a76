#pragma once

// The histograms that came with thumbnails, kept first in first out up to a
// capacity, with the order they came in. The library model owns exactly one
// for its whole life and asks the backend for what it lacks; the cache itself
// never calls anybody. GUI thread only.
//
// histogramsChanged tells of the histograms and of their order: the setters
// only on a change, a store and a forgetting every time.

#include <QObject>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <map>
#include <optional>

#include "palomir/style/histogram_data.hpp"

namespace palomir::library {

class HistogramCache : public QObject {
    Q_OBJECT

  public:
    // Histograms kept, and the long edge they are counted at.
    static constexpr qsizetype kCapacity = 2000;
    static constexpr std::uint32_t kEdge = 256;

    HistogramCache() = default;
    ~HistogramCache() override;
    HistogramCache(const HistogramCache&) = delete;
    HistogramCache& operator=(const HistogramCache&) = delete;

    const std::map<QString, style::HistogramData>& all() const { return histograms_; }
    void setAll(std::map<QString, style::HistogramData> histograms);
    // The ids with a histogram, oldest first.
    const QStringList& order() const { return order_; }
    void setOrder(QStringList order);

    // The version's histogram when it is kept.
    std::optional<style::HistogramData> find(const QString& id) const;
    // Keeps the histogram; a new id goes last and, beyond the capacity, the
    // oldest one goes.
    void store(const QString& id, style::HistogramData data);
    // Drops the version's histogram.
    void forget(const QString& id);
    // Drops every histogram.
    void clear();

  signals:
    void histogramsChanged();

  private:
    std::map<QString, style::HistogramData> histograms_;
    QStringList order_;
};

}  // namespace palomir::library
