/*
 * Turns the library's filter into the query message for the catalog, and its choices into text and
 * back. The rawValue overloads hold the texts and the reading functions compare against them, so
 * both directions share one spelling. The message is put together in the query() that takes lens
 * kinds: the plain one lets both narrowings in, while lensQuery() leaves one out and fixes the
 * order.
 */
#include "palomir/library/library_filter.hpp"

#include "palomir/library/camera_clock.hpp"

namespace palomir::library {
namespace {

// Compares exactly, letter case included, with what rawValue gives for each listed case: "raw"
// finds FileFilter::raw, "Raw" finds nothing. A case left out of the array cannot be read back,
// even if rawValue names it.
template <typename Enum, std::size_t N>
std::optional<Enum> caseFrom(QStringView text, const std::array<Enum, N>& cases) {
    for (Enum value : cases) {
        if (rawValue(value) == text) {
            return value;
        }
    }
    return std::nullopt;
}

// Only spaces and tabs count here: a line break inside the search is the user's.
QString trimmedSearch(const QString& text) {
    const auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
    qsizetype first = 0;
    qsizetype last = text.size();
    // For a space, a tab, "sea", a line break and a space, first stops at 2 and last at 6, which
    // keeps "sea" and its line break. With blanks alone the two meet at the end and the result is
    // empty.
    while (first < last && blank(text[first])) {
        ++first;
    }
    while (last > first && blank(text[last - 1])) {
        --last;
    }
    return text.sliced(first, last - first);
}

}  // namespace

QString rawValue(FlagFilter filter) {
    switch (filter) {
        case FlagFilter::all:
            return QStringLiteral("all");
        case FlagFilter::picked:
            return QStringLiteral("picked");
        case FlagFilter::unflagged:
            return QStringLiteral("unflagged");
        case FlagFilter::rejected:
            return QStringLiteral("rejected");
    }
    return {};
}

QString rawValue(FileFilter filter) {
    switch (filter) {
        case FileFilter::all:
            return QStringLiteral("all");
        case FileFilter::raw:
            return QStringLiteral("raw");
        case FileFilter::pictures:
            return QStringLiteral("pictures");
    }
    return {};
}

QString rawValue(LibrarySort sort) {
    switch (sort) {
        case LibrarySort::captureTime:
            return QStringLiteral("captureTime");
        case LibrarySort::importTime:
            return QStringLiteral("importTime");
        case LibrarySort::fileName:
            return QStringLiteral("fileName");
        case LibrarySort::editTime:
            return QStringLiteral("editTime");
    }
    return {};
}

std::optional<FlagFilter> flagFilterFrom(QStringView text) {
    return caseFrom(text, kAllFlagFilters);
}
std::optional<FileFilter> fileFilterFrom(QStringView text) {
    return caseFrom(text, kAllFileFilters);
}
std::optional<LibrarySort> librarySortFrom(QStringView text) {
    return caseFrom(text, kAllLibrarySorts);
}

// Relies on both enums listing the sorts in the same order, the message's values one higher: value
// 0 is sent as 1. Reordering or inserting a case on one side alone would silently ask for another
// sort.
palomir::v1::SortOrder sortOrder(LibrarySort sort) {
    return static_cast<palomir::v1::SortOrder>(static_cast<int>(sort) + 1);
}

// The kind goes into the hash so that a folder and a tag with the same payload do not collide by
// design. The two kinds without a payload hash by kind alone.
size_t qHash(const LibrarySource& source, size_t seed) {
    const int position = static_cast<int>(source.kind());
    switch (source.kind()) {
        case LibrarySource::Case::folder:
        case LibrarySource::Case::camera:
        case LibrarySource::Case::tag:
            return qHashMulti(seed, position, source.payload());
        case LibrarySource::Case::all:
        case LibrarySource::Case::missing:
            break;
    }
    return qHashMulti(seed, position);
}

palomir::v1::Query LibraryFilter::query(const LibraryLens::Kinds& narrowedBy) const {
    palomir::v1::Query made;
    switch (source.kind()) {
        case LibrarySource::Case::all:
            break;
        case LibrarySource::Case::missing:
            made.set_status(palomir::v1::FILE_STATUS_MISSING);
            break;
        case LibrarySource::Case::folder:
            made.set_folder(source.payload().toStdString());
            made.set_include_subfolders(true);
            break;
        case LibrarySource::Case::camera:
            made.add_cameras(source.payload().toStdString());
            break;
        case LibrarySource::Case::tag:
            made.add_tags_all(source.payload().toStdString());
            break;
    }
    switch (flags) {
        case FlagFilter::all:
            break;
        case FlagFilter::picked:
            made.add_flags(palomir::v1::FLAG_PICKED);
            break;
        case FlagFilter::unflagged:
            made.add_flags(palomir::v1::FLAG_UNFLAGGED);
            break;
        case FlagFilter::rejected:
            made.add_flags(palomir::v1::FLAG_REJECTED);
            break;
    }
    switch (files) {
        case FileFilter::all:
            break;
        case FileFilter::raw:
            made.set_raw(palomir::v1::RAW_STATE_RAW);
            break;
        case FileFilter::pictures:
            made.set_raw(palomir::v1::RAW_STATE_PICTURE);
            break;
    }
    // mutable_rating() creates the submessage merely by being called, so without a minimum it must
    // not be reached.
    if (minimumRating > 0) {
        made.mutable_rating()->set_minimum(static_cast<double>(minimumRating));
    }
    // Trimmed here and not in the filter, so "sea" and "sea " make equal queries and the blank
    // alone causes no new lens reading.
    made.set_text(trimmedSearch(text).toStdString());
    made.set_sort(sortOrder(sort));
    made.set_descending(descending);

    if (area && narrowedBy.contains(LibraryLens::Kind::map)) {
        palomir::v1::GeoArea* into = made.mutable_area();
        into->set_south(area->south);
        into->set_west(area->west);
        into->set_north(area->north);
        into->set_east(area->east);
    }
    // A narrowing counts only if it is set in the filter and the caller named its lens; the same
    // holds for the area above.
    if (clock && narrowedBy.contains(LibraryLens::Kind::timeline)) {
        made.set_clock_from(CameraClock::text(clock->from));
        made.set_clock_until(CameraClock::text(clock->until));
    }
    return made;
}

palomir::v1::Query LibraryFilter::query() const {
    return query({LibraryLens::Kind::map, LibraryLens::Kind::timeline});
}

// Leaves out the lens's own narrowing: the map's query carries the clock range but not the area,
// so photos outside the area keep their markers and moving the map does not change what has to be
// read.
palomir::v1::Query LibraryFilter::lensQuery(LibraryLens::Kind lens) const {
    const LibraryLens::Kind other =
        lens == LibraryLens::Kind::map ? LibraryLens::Kind::timeline : LibraryLens::Kind::map;
    palomir::v1::Query made = query({other});
    // A fixed order keeps the query equal when only the list's sort changes, so an unforced reload
    // finds nothing to send.
    made.set_sort(palomir::v1::SORT_ORDER_CAPTURE_TIME);
    made.set_descending(false);
    return made;
}

}  // namespace palomir::library
