/*
 * Finds the make and model in a CIFF file by walking its nested heaps. The entry function checks
 * the byte order mark and signature, then hands the root heap, from the end of the header to the
 * end of the file, to a recursive search. The search reads each heap's directory and stops at the
 * first make-and-model record. Failed reads come back as empty optionals, so damage ends the
 * search of a heap with nothing.
 */
#include "raw/ciff_camera_names.hpp"

#include <cstdint>
#include <string>

#include "palomir/io/tiff_bytes.hpp"

namespace palomir::io::detail {
namespace {

// A record's tag: where its value is kept, what kind of value it is, which.
constexpr std::uint16_t k_location_mask = 0xC000;
constexpr std::uint16_t k_in_heap = 0x0000;
constexpr std::uint16_t k_kind_mask = 0x3800;
constexpr std::uint16_t k_heap_kind = 0x2800;
constexpr std::uint16_t k_other_heap_kind = 0x3000;
constexpr std::uint16_t k_make_and_model = 0x080A;
// Two bytes of tag, four of size and four of offset.
constexpr std::uint32_t k_record_size = 10;
// Heaps nest two or three deep in the files cameras write; deeper ones, and
// very long directories, are not read.
constexpr int k_max_depth = 8;
constexpr std::uint32_t k_max_records = 4096;

// The text from `begin` up to its first zero byte or `end`.
std::string text_at(const BoundedReader& in, std::uint64_t begin, std::uint64_t end) {
    std::string text;
    for (std::uint64_t at = begin; at < end; ++at) {
        const std::optional<std::uint8_t> byte = in.u8(at);
        if (!byte || *byte == 0) break;
        text.push_back(static_cast<char>(*byte));
    }
    return text;
}

std::optional<RecordedText> names_in_heap(const BoundedReader& in, std::uint64_t start,
                                          std::uint64_t length, int depth) {
    // The last four bytes of a heap hold its directory's offset, so a shorter one cannot be read.
    // The depth limit also ends the recursion when a heap's record points back at the heap itself.
    if (depth > k_max_depth || length < 4 || !in.contains(start, length)) return std::nullopt;
    const std::optional<std::uint32_t> directory = in.u32(start + length - 4);
    if (!directory || *directory > length - 4) return std::nullopt;
    const std::uint64_t table = start + *directory;
    const std::optional<std::uint16_t> count = in.u16(table);
    if (!count || *count > k_max_records) return std::nullopt;
    for (std::uint32_t index = 0; index < *count; ++index) {
        // The two-byte count comes before the records: record 3 begins at table + 32.
        const std::uint64_t record = table + 2 + std::uint64_t{index} * k_record_size;
        const std::optional<std::uint16_t> tag = in.u16(record);
        const std::optional<std::uint32_t> size = in.u32(record + 2);
        const std::optional<std::uint32_t> offset = in.u32(record + 6);
        if (!tag || !size || !offset) return std::nullopt;
        if ((*tag & k_location_mask) != k_in_heap) continue;
        // Values lie within their heap, before its directory.
        if (*offset > *directory || *size > *directory - *offset) continue;
        // The offset was compared with the directory's before the subtraction, so the unsigned
        // difference could not wrap.
        const std::uint64_t value = start + *offset;
        if (*tag == k_make_and_model) {
            const std::uint64_t end = value + *size;
            RecordedText names;
            names.make = text_at(in, value, end);
            // The extra 1 steps over the make's zero byte: "Canon" puts the model at value + 6. A
            // make that fills the record leaves the model empty, as the start then lies past
            // `end`.
            names.model = text_at(in, value + names.make.size() + 1, end);
            return names;
        }
        const std::uint16_t kind = *tag & k_kind_mask;
        // A tag of 0x300A masks to 0x3000 and is searched as a heap.
        if (kind == k_heap_kind || kind == k_other_heap_kind) {
            if (std::optional<RecordedText> names = names_in_heap(in, value, *size, depth + 1)) {
                return names;
            }
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<RecordedText> ciff_recorded_text(std::span<const std::byte> file) {
    const BoundedReader probe(file);
    ByteOrder order = ByteOrder::little_endian;
    if (probe.matches(0, {'M', 'M'})) {
        order = ByteOrder::big_endian;
    } else if (!probe.matches(0, {'I', 'I'})) {
        return std::nullopt;
    }
    if (!probe.matches(6, {'H', 'E', 'A', 'P', 'C', 'C', 'D', 'R'})) return std::nullopt;
    const BoundedReader in(file, order);
    const std::optional<std::uint32_t> header = in.u32(2);
    if (!header || *header >= in.size()) return std::nullopt;
    return names_in_heap(in, *header, in.size() - *header, 0);
}

}  // namespace palomir::io::detail
