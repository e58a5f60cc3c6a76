#pragma once

// The filter of the library screen: where its photos come from, their flag,
// rating and file kind, a search text, the sort, and the narrowings that the map
// and timeline lenses set. The catalog does the matching; the filter only turns
// itself into the query that every photo query, count and selection sends.
// Plain values, any thread.

#include <QHashFunctions>
#include <QString>
#include <QStringView>
#include <array>
#include <cstdint>
#include <optional>

#include "palomir/library/clock_span.hpp"
#include "palomir/library/library_lens.hpp"
#include "palomir/map/geo_box.hpp"
#include "palomir/v1/catalog_service.pb.h"

namespace palomir::library {

enum class FlagFilter : std::uint8_t { all, picked, unflagged, rejected };
enum class FileFilter : std::uint8_t { all, raw, pictures };
enum class LibrarySort : std::uint8_t { captureTime, importTime, fileName, editTime };

inline constexpr std::array<FlagFilter, 4> kAllFlagFilters{
    FlagFilter::all, FlagFilter::picked, FlagFilter::unflagged, FlagFilter::rejected};
inline constexpr std::array<FileFilter, 3> kAllFileFilters{FileFilter::all, FileFilter::raw,
                                                           FileFilter::pictures};
inline constexpr std::array<LibrarySort, 4> kAllLibrarySorts{
    LibrarySort::captureTime, LibrarySort::importTime, LibrarySort::fileName,
    LibrarySort::editTime};

// The raw value of each case ("all", "picked", "captureTime" ...), which is what
// the preferences store.
QString rawValue(FlagFilter filter);
QString rawValue(FileFilter filter);
QString rawValue(LibrarySort sort);

// The case whose raw value equals the text exactly (letter case counts), nothing
// for any other text.
std::optional<FlagFilter> flagFilterFrom(QStringView text);
std::optional<FileFilter> fileFilterFrom(QStringView text);
std::optional<LibrarySort> librarySortFrom(QStringView text);

// The sort's value on the wire: its position in kAllLibrarySorts plus one.
palomir::v1::SortOrder sortOrder(LibrarySort sort);

// Hashes feed the case's raw value.
inline size_t qHash(FlagFilter filter, size_t seed = 0) { return ::qHash(rawValue(filter), seed); }
inline size_t qHash(FileFilter filter, size_t seed = 0) { return ::qHash(rawValue(filter), seed); }
inline size_t qHash(LibrarySort sort, size_t seed = 0) { return ::qHash(rawValue(sort), seed); }

// Where the library's photos come from; folder, camera and tag carry a name.
class LibrarySource {
  public:
    enum class Case : std::uint8_t { all = 0, missing = 1, folder = 2, camera = 3, tag = 4 };

    LibrarySource() = default;

    static LibrarySource all() { return LibrarySource(Case::all, {}); }
    static LibrarySource missing() { return LibrarySource(Case::missing, {}); }
    // The folder and every folder below it.
    static LibrarySource folder(QString path) {
        return LibrarySource(Case::folder, std::move(path));
    }
    static LibrarySource camera(QString name) {
        return LibrarySource(Case::camera, std::move(name));
    }
    static LibrarySource tag(QString name) { return LibrarySource(Case::tag, std::move(name)); }

    Case kind() const { return kind_; }
    // The path or name of folder, camera and tag; empty for the others.
    const QString& payload() const { return payload_; }

    friend bool operator==(const LibrarySource&, const LibrarySource&) = default;

  private:
    LibrarySource(Case kind, QString payload) : kind_(kind), payload_(std::move(payload)) {}

    Case kind_ = Case::all;
    QString payload_;
};

// The case's position, then the name for the cases that carry one.
size_t qHash(const LibrarySource& source, size_t seed = 0);

struct LibraryFilter {
    LibrarySource source;
    FlagFilter flags = FlagFilter::all;
    // 0 or less: no rating condition.
    std::int64_t minimumRating = 0;
    FileFilter files = FileFilter::all;
    // Sent without the spaces and tabs at its two ends.
    QString text;
    LibrarySort sort = LibrarySort::captureTime;
    bool descending = false;
    // The map lens's narrowing.
    std::optional<palomir::map::GeoBox> area;
    // The timeline lens's narrowing.
    std::optional<ClockSpan> clock;

    friend bool operator==(const LibraryFilter&, const LibraryFilter&) = default;

    // The filter's query with the narrowing of each named lens that the filter holds.
    palomir::v1::Query query(const LibraryLens::Kinds& narrowedBy) const;

    // The query of the library's photos, counts and selections: both narrowings.
    palomir::v1::Query query() const;

    // What a lens reads: the other lens's narrowing but not its own, oldest capture
    // first whatever the filter's sort.
    palomir::v1::Query lensQuery(LibraryLens::Kind lens) const;
};

}  // namespace palomir::library
