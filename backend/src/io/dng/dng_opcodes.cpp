/*
 * Splits DNG opcode lists into their opcodes and extracts the gain maps that apply to a one-plane
 * mosaic. read_gain_maps takes the lists in order, has each one cut up by parse_opcode_list, and
 * passes the parameters of a GainMap in the second list to read_gain_map. Opcodes that are left
 * out are named for the caller, except for the two kinds that it passes over silently. Broken data
 * anywhere in the lists fail the whole call.
 */
#include "palomir/io/dng_opcodes.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <string_view>
#include <utility>

#include "dng_directory.hpp"

namespace palomir::io {
namespace {

using detail::BoundedReader;
using detail::ByteOrder;
using detail::dng_unusable;

// The id is at byte 0 of the header, the flags at 8 and the parameters' length at 12. The four
// bytes at 4 are not read.
constexpr std::uint64_t k_opcode_header_size = 16;
// Ten 32-bit values, four doubles and one more 32-bit value: 40 + 32 + 4 = 76. The gains start
// right after them.
constexpr std::uint64_t k_gain_map_fixed_size = 76;
constexpr std::uint32_t k_warp_rectilinear = 1;
constexpr std::uint32_t k_fix_vignette_radial = 3;
constexpr std::uint32_t k_gain_map = 9;
constexpr std::size_t k_gain_map_list = 1;  // OpcodeList2, counted from 0

// Indexed by id less one, so the order is part of the meaning: id 9 finds "GainMap" at index 8. A
// new name can only go at the end.
constexpr std::array<std::string_view, 14> k_opcode_names = {
    "WarpRectilinear",  "WarpFisheye",      "FixVignetteRadial", "FixBadPixelsConstant",
    "FixBadPixelsList", "TrimBounds",       "MapTable",          "MapPolynomial",
    "GainMap",          "DeltaPerRow",      "DeltaPerColumn",    "ScalePerRow",
    "ScalePerColumn",   "WarpRectilinear2",
};

std::string describe(std::uint32_t id, std::size_t list) {
    return fmt::format("{} (OpcodeList{})", opcode_name(id), list + 1);
}

// A GainMap's parameters; nothing when the map covers other planes than the
// single plane of a mosaic and is therefore not applied.
Result<std::optional<GainMap>> read_gain_map(std::span<const std::byte> parameters) {
    // Opcode lists are big-endian whatever the byte order of the file around them.
    const BoundedReader in(parameters, ByteOrder::big_endian);
    // After this check the reads up to byte 76 cannot fail, so they are dereferenced directly.
    if (in.size() < k_gain_map_fixed_size) {
        return dng_unusable("a GainMap opcode is shorter than its fixed parameters");
    }
    GainMap map;
    map.top = *in.u32(0);
    map.left = *in.u32(4);
    map.bottom = *in.u32(8);
    map.right = *in.u32(12);
    const std::uint32_t plane = *in.u32(16);
    const std::uint32_t planes = *in.u32(20);
    map.row_pitch = *in.u32(24);
    map.col_pitch = *in.u32(28);
    map.points_v = *in.u32(32);
    map.points_h = *in.u32(36);
    map.spacing_v = *in.f64(40);
    map.spacing_h = *in.f64(48);
    map.origin_v = *in.f64(56);
    map.origin_h = *in.f64(64);
    const std::uint32_t map_planes = *in.u32(72);

    // Three 32-bit factors can overflow 64 bits; such a count cannot be held by
    // any parameter length, so it fails like any other count that does not fit.
    const std::optional<std::uint64_t> points = detail::checked_mul(map.points_v, map.points_h);
    const std::optional<std::uint64_t> gains =
        points ? detail::checked_mul(*points, map_planes) : std::nullopt;
    // Cannot wrap below 0, since the size was checked above. The gains must fill the rest exactly:
    // a map of 4 x 3 x 1 points needs 48 bytes, so 124 in all.
    const std::uint64_t gain_bytes = in.size() - k_gain_map_fixed_size;
    if (!gains || *gains == 0 || gain_bytes % 4 != 0 || gain_bytes / 4 != *gains) {
        return dng_unusable(
            fmt::format("a GainMap opcode of {} bytes does not hold its {} x {} x {} gains",
                        in.size(), map.points_v, map.points_h, map_planes));
    }
    // Comes after the length check, so a map for other planes must still be well formed to be
    // skipped. Its area, spacing and gains are not checked.
    if (plane != 0 || planes != 1 || map_planes != 1) return std::optional<GainMap>();

    if (map.top >= map.bottom || map.left >= map.right || map.row_pitch == 0 ||
        map.col_pitch == 0) {
        return dng_unusable("a GainMap opcode's area is empty or has a pitch of 0");
    }
    const bool finite = std::isfinite(map.spacing_v) && std::isfinite(map.spacing_h) &&
                        std::isfinite(map.origin_v) && std::isfinite(map.origin_h);
    // With a single point in a direction there is no neighbour to be spaced from, so its spacing
    // may be 0 there.
    const bool spaced =
        (map.spacing_v > 0.0 || map.points_v == 1) && (map.spacing_h > 0.0 || map.points_h == 1);
    if (!finite || !spaced) {
        return dng_unusable(
            "a GainMap opcode's spacing is not positive or its origin is not finite");
    }

    // The length check above bounds the count by the parameters' size.
    map.gains.reserve(static_cast<std::size_t>(*gains));
    for (std::uint64_t i = 0; i < *gains; ++i) {
        const float gain = *in.f32(k_gain_map_fixed_size + 4 * i);
        if (!std::isfinite(gain) || !(gain > 0.0f)) {
            return dng_unusable("a GainMap opcode holds a gain that is not finite and positive");
        }
        map.gains.push_back(gain);
    }
    return std::optional<GainMap>(std::move(map));
}

}  // namespace

TiffResult<std::vector<OpcodeEntry>> parse_opcode_list(std::span<const std::byte> list) {
    // No bytes at all means no opcodes, but one to three bytes are an error because the count does
    // not fit.
    if (list.empty()) return std::vector<OpcodeEntry>();
    const BoundedReader in(list, ByteOrder::big_endian);
    const std::optional<std::uint32_t> count = in.u32(0);
    if (!count) return TiffError{"an opcode list has no count"};

    std::vector<OpcodeEntry> opcodes;
    // Each opcode takes at least its header: the list's size bounds the storage.
    opcodes.reserve(std::min<std::uint64_t>(*count, in.remaining(4) / k_opcode_header_size));
    std::uint64_t at = 4;
    for (std::uint32_t i = 0; i < *count; ++i) {
        // The header must lie within the list before its length field can be used, and the
        // parameters are checked in a second step.
        if (!in.contains(at, k_opcode_header_size)) {
            return TiffError{"an opcode lies beyond the end of its list"};
        }
        OpcodeEntry opcode;
        opcode.id = *in.u32(at);
        opcode.flags = *in.u32(at + 8);
        opcode.size = *in.u32(at + 12);
        opcode.offset = at + k_opcode_header_size;
        if (!in.contains(opcode.offset, opcode.size)) {
            return TiffError{"an opcode lies beyond the end of its list"};
        }
        opcodes.push_back(opcode);
        // The position has 64 bits and grows by a 32-bit length, so the step does not wrap. With
        // 20 parameter bytes, a first opcode at 4 is followed by one at 4 + 16 + 20 = 40.
        at = opcode.offset + opcode.size;
    }
    return opcodes;
}

// Ids outside the table keep their number, as in "opcode 99". The test against 1 also keeps id 0
// from wrapping the index.
std::string opcode_name(std::uint32_t id) {
    if (id >= 1 && id <= k_opcode_names.size()) return std::string(k_opcode_names[id - 1]);
    return fmt::format("opcode {}", id);
}

Result<std::vector<GainMap>> read_gain_maps(std::span<const std::span<const std::byte>> lists,
                                            std::vector<std::string>& not_applied) {
    std::vector<GainMap> maps;
    // Collected apart and appended only at the end, so a call that fails leaves the caller's list
    // as it was.
    std::vector<std::string> skipped;
    for (std::size_t list = 0; list < lists.size(); ++list) {
        TiffResult<std::vector<OpcodeEntry>> opcodes = parse_opcode_list(lists[list]);
        if (!opcodes) return dng_unusable(opcodes.error());
        for (const OpcodeEntry& opcode : *opcodes) {
            // These two are neither returned nor reported, in whichever list they stand.
            if (opcode.id == k_warp_rectilinear || opcode.id == k_fix_vignette_radial) continue;
            // A gain map counts only in the second list. One in the third is reported as "GainMap
            // (OpcodeList3)" and its parameters are not examined.
            if (opcode.id != k_gain_map || list != k_gain_map_list) {
                skipped.push_back(describe(opcode.id, list));
                continue;
            }
            // The offset counts from the start of this list, and parse_opcode_list has checked
            // that the range lies inside it, as subspan requires.
            Result<std::optional<GainMap>> map =
                read_gain_map(lists[list].subspan(opcode.offset, opcode.size));
            if (!map) return map.error();
            if (!map->has_value()) {
                skipped.push_back(describe(opcode.id, list));
                continue;
            }
            maps.push_back(std::move(**map));
        }
    }
    not_applied.insert(not_applied.end(), std::make_move_iterator(skipped.begin()),
                       std::make_move_iterator(skipped.end()));
    return maps;
}

}  // namespace palomir::io
