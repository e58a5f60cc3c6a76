// Reads each input as a whole file, the way photo import and RAW reading take
// one apart: the container of its head, the colour profile and baseline
// exposure of a DNG's IFD0, its three opcode lists and their gain maps. It also
// walks every directory it can reach (IFD0's chain, SubIFDs, the Exif, GPS and
// interoperability IFDs, each visited once so that loops end) and reads every
// entry as numbers and as text, with offsets counted from 0 and from a base.
// Beyond not crashing: whatever the readers hand out keeps its invariants.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "palomir/io/container.hpp"
#include "palomir/io/dng_color.hpp"
#include "palomir/io/dng_opcodes.hpp"
#include "palomir/io/tiff_bytes.hpp"
#include "palomir/io/tiff_reader.hpp"

namespace {

using namespace palomir;
using namespace palomir::io;
using detail::BoundedReader;

constexpr std::size_t k_max_directories = 64;

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

void check_container(std::span<const std::byte> file) {
    const Container container = detect_container(file);
    if (container_kind_name(container.kind).empty()) fail("a container kind has no name");
    if (container.kind != ContainerKind::iso_bmff && container.brand != Container{}.brand) {
        fail("a container other than an ISO file has a brand");
    }
    for (const std::string_view extension : {"", "dng", ".NEF", "tif"}) {
        const FileKind kind = file_kind_of(container, extension);
        if ((kind == FileKind::none) != (container.kind == ContainerKind::unknown)) {
            fail("only unknown containers are of no file kind");
        }
    }
}

void check_profile(const DngRenderingData& data) {
    if (!std::isfinite(data.baseline_exposure)) fail("a baseline exposure is not finite");
    if (!data.profile) return;
    const DngColorProfile& profile = *data.profile;
    if (profile.calibrations.empty() || profile.calibrations.size() > 2) {
        fail("a profile holds other than one or two calibrations");
    }
    for (const double balance : profile.analog_balance.values) {
        if (!(balance > 0.0) || !std::isfinite(balance)) fail("an analog balance is not positive");
    }
    for (const DngCalibration& calibration : profile.calibrations) {
        for (std::size_t i = 0; i < 9; ++i) {
            if (!std::isfinite(calibration.color_matrix.elements[i]) ||
                !std::isfinite(calibration.camera_calibration.elements[i])) {
                fail("a calibration holds a value that is not finite");
            }
        }
    }
}

void check_gain_maps(const std::vector<GainMap>& maps) {
    for (const GainMap& map : maps) {
        if (map.top >= map.bottom || map.left >= map.right || map.row_pitch == 0 ||
            map.col_pitch == 0) {
            fail("a gain map's area is empty or has a pitch of 0");
        }
        if (map.gains.size() != std::uint64_t{map.points_v} * map.points_h) {
            fail("a gain map does not hold points_v x points_h gains");
        }
        for (const float gain : map.gains) {
            if (!(gain > 0.0f) || !std::isfinite(gain)) fail("a gain is not finite and positive");
        }
    }
}

// The value of an opcode list tag of IFD0, or an empty span.
std::span<const std::byte> opcode_list(const TiffData& data, std::uint32_t ifd0,
                                       std::uint16_t tag) {
    const TiffResult<std::optional<TiffEntry>> entry = find_tiff_entry(data, ifd0, tag);
    if (!entry || !entry->has_value()) return {};
    const std::optional<std::span<const std::byte>> bytes =
        BoundedReader(data.bytes).bytes((*entry)->value_offset, (*entry)->count);
    return bytes.value_or(std::span<const std::byte>());
}

void check_opcodes(const TiffData& data, std::uint32_t ifd0) {
    const std::span<const std::byte> lists[] = {opcode_list(data, ifd0, 51008),
                                                opcode_list(data, ifd0, 51009),
                                                opcode_list(data, ifd0, 51022)};
    std::size_t opcode_count = 0;
    for (const std::span<const std::byte> list : lists) {
        const TiffResult<std::vector<OpcodeEntry>> opcodes = parse_opcode_list(list);
        if (!opcodes) continue;
        opcode_count += opcodes->size();
        for (const OpcodeEntry& opcode : *opcodes) {
            if (opcode.offset > list.size() || opcode.size > list.size() - opcode.offset) {
                fail("an opcode's parameters lie beyond its list");
            }
            (void)opcode_name(opcode.id);
        }
    }
    std::vector<std::string> not_applied;
    const Result<std::vector<GainMap>> maps = read_gain_maps(lists, not_applied);
    if (!maps) {
        if (!not_applied.empty()) fail("a failed reading handed out descriptions");
        return;
    }
    check_gain_maps(*maps);
    if (maps->size() + not_applied.size() > opcode_count) {
        fail("more gain maps and descriptions than opcodes");
    }
}

// The entry at `index` of the directory at `ifd`, decoded from its twelve
// bytes the way find_tiff_entry hands it out; nothing beyond the end.
std::optional<TiffEntry> entry_at(const TiffData& data, std::uint64_t start, std::uint32_t ifd,
                                  std::uint32_t index) {
    const BoundedReader reader = detail::reader_of(data);
    const std::uint64_t at = start + 2 + 12 * std::uint64_t{index};
    if (!reader.contains(at, 12)) return std::nullopt;
    TiffEntry entry;
    entry.type = *reader.u16(at + 2);
    entry.count = *reader.u32(at + 4);
    entry.value_offset = std::uint64_t{entry.count} * tiff_type_unit(entry.type) <= 4
                             ? std::uint64_t{ifd} + 2 + 12 * std::uint64_t{index} + 8
                             : *reader.u32(at + 8);
    return entry;
}

// Every entry of the directory at `ifd`, read every way; the offsets of the
// directories it points to are added to `next`. Entries are decoded in one
// pass; find_tiff_entry is checked against that pass for the first and the
// last entry's tags only, so a directory of 65535 entries costs two look-ups,
// not one per entry.
void read_directory(const TiffData& data, std::uint32_t ifd, std::vector<std::uint64_t>& next) {
    const BoundedReader reader = detail::reader_of(data);
    const std::optional<std::uint64_t> start = detail::checked_add(data.base, ifd);
    const std::optional<std::uint16_t> count = start ? reader.u16(*start) : std::nullopt;
    const TiffResult<std::optional<TiffEntry>> first = find_tiff_entry(data, ifd, 0);
    if (!count) {
        if (first) fail("a directory beyond the end was read");
        return;
    }
    std::uint32_t whole = 0;  // entries that lie within the data
    for (std::uint32_t j = 0; j < *count; ++j) {
        const std::optional<TiffEntry> found = entry_at(data, *start, ifd, j);
        if (!found) break;
        ++whole;
        const std::uint16_t tag = *reader.u16(*start + 2 + 12 * j);

        const TiffResult<std::vector<double>> numbers = read_tiff_numbers(data, *found);
        if (numbers && numbers->size() != found->count) fail("numbers of another count were read");
        const TiffResult<std::string> text = read_tiff_text(data, *found);
        if (text && text->size() > found->count) fail("a text is longer than its entry");

        const bool points_to_directories =
            tag == 330 || tag == 34665 || tag == 34853 || tag == 40965;
        if (points_to_directories && numbers) {
            for (const double offset : *numbers) {
                if (offset >= 0 && offset <= 0xFFFFFFFF) next.push_back(std::uint64_t(offset));
            }
        }
    }
    for (const std::uint32_t j : {0u, whole == 0 ? 0u : whole - 1}) {
        if (j >= whole) continue;
        const std::uint16_t tag = *reader.u16(*start + 2 + 12 * j);
        std::uint32_t first_with_tag = 0;
        while (*reader.u16(*start + 2 + 12 * first_with_tag) != tag) ++first_with_tag;
        const TiffResult<std::optional<TiffEntry>> looked_up = find_tiff_entry(data, ifd, tag);
        if (!looked_up || !looked_up->has_value()) fail("an entry before the end was not found");
        if (**looked_up != *entry_at(data, *start, ifd, first_with_tag)) {
            fail("a look-up found another entry than the first with its tag");
        }
    }
    if (whole < *count) return;
    const std::optional<std::uint32_t> chained = reader.u32(*start + 2 + 12 * *count);
    if (chained && *chained != 0) next.push_back(*chained);
}

// Every directory reachable from the first, each once.
void walk(const TiffData& data, std::uint32_t first) {
    std::set<std::uint64_t> visited;
    std::vector<std::uint64_t> pending{first};
    while (!pending.empty() && visited.size() < k_max_directories) {
        const std::uint64_t ifd = pending.back();
        pending.pop_back();
        if (!visited.insert(ifd).second) continue;
        read_directory(data, static_cast<std::uint32_t>(ifd), pending);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    const std::span<const std::byte> file(reinterpret_cast<const std::byte*>(bytes), size);
    check_container(file);

    const Result<DngRenderingData> rendering = read_dng_rendering_data(file);
    if (rendering) check_profile(*rendering);

    const BoundedReader head(file);
    const bool little = head.matches(0, {'I', 'I'});
    if (!little && !head.matches(0, {'M', 'M'})) return 0;
    const TiffData data{file, 0, little};
    const std::optional<std::uint32_t> ifd0 = detail::reader_of(data).u32(4);
    if (!ifd0) return 0;
    if (rendering.ok() != read_dng_rendering_data(file).ok()) fail("a reading is not repeatable");
    check_opcodes(data, *ifd0);
    walk(data, *ifd0);
    // The same structure read as a makernote whose offsets count from its IFD.
    walk(TiffData{file, *ifd0, little}, 0);
    return 0;
}
