// Reads each input the ways a RAW file's recorded lens correction is read: as
// a Sony RAW file, as a Fujifilm RAF file (with its crop mode), and as DNG
// opcode lists, both the three lists of a TIFF file's IFD0 and the whole
// input as one list. Beyond not crashing: a correction that reads holds at
// least one curve, each curve keeps the promises of checked_profile (points,
// one value per radius, finite numbers, rising radii) and the centres are
// finite; a failed DNG reading hands out no notes; and a correction that
// reads can be written as opcodes again.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "palomir/io/lens_correction.hpp"
#include "palomir/io/lens_opcodes.hpp"
#include "palomir/io/tiff_bytes.hpp"
#include "palomir/io/tiff_reader.hpp"

namespace {

using namespace palomir;
using namespace palomir::io;

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

void check_profile(const std::optional<RadialProfile>& profile) {
    if (!profile) return;
    const Result<RadialProfile> checked = checked_profile(*profile);
    if (!checked) fail("a curve that was read does not keep the promises of a curve");
    if (*checked != *profile) fail("checking a curve that was read changed it");
    for (const double radius : {0.0, 0.5, 1.0, 2.0}) {
        if (!std::isfinite(profile->at(radius))) fail("a curve gives a value that is not finite");
    }
}

void check_centre(const LensCentre& centre) {
    if (!std::isfinite(centre.x) || !std::isfinite(centre.y)) fail("a centre is not finite");
}

void check_correction(const Result<std::optional<LensCorrection>>& read,
                      LensCorrectionSource source) {
    if (!read || !read->has_value()) return;
    const LensCorrection& correction = **read;
    if (correction.source != source) fail("a correction names another source");
    if (!correction.distortion && !correction.chromatic_red && !correction.chromatic_blue &&
        !correction.vignetting) {
        fail("a correction without curves was handed out");
    }
    for (const std::optional<RadialProfile>* profile :
         {&correction.distortion, &correction.chromatic_red, &correction.chromatic_blue,
          &correction.vignetting}) {
        check_profile(*profile);
    }
    check_centre(correction.centre);
    check_centre(correction.vignetting_centre);
    if (correction.distortion) {
        const std::vector<double> radii =
            inverted_radii(*correction.distortion, correction.distortion->radii.back());
        if (radii.size() != 33) fail("the inverted radii are not 33");
    }
    static_cast<void>(lens_opcodes(correction));
}

void check_dng(std::span<const std::span<const std::byte>> lists) {
    std::vector<std::string> notes{"kept"};
    const Result<std::optional<LensCorrection>> read = read_dng_lens_correction(lists, notes);
    if (!read && notes.size() != 1) fail("a failed reading handed out notes");
    check_correction(read, LensCorrectionSource::dng);
}

// The value of an opcode list tag of IFD0, or an empty span. One directory
// walk per tag: the look-up stops at the first entry with the tag.
std::span<const std::byte> opcode_list(const TiffData& data, std::uint32_t ifd0,
                                       std::uint16_t tag) {
    const TiffResult<std::optional<TiffEntry>> entry = find_tiff_entry(data, ifd0, tag);
    if (!entry || !entry->has_value()) return {};
    const std::optional<std::span<const std::byte>> bytes =
        detail::BoundedReader(data.bytes).bytes((*entry)->value_offset, (*entry)->count);
    return bytes.value_or(std::span<const std::byte>());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    const std::span<const std::byte> file(reinterpret_cast<const std::byte*>(bytes), size);

    check_correction(read_sony_lens_correction(file), LensCorrectionSource::sony);
    check_correction(read_raf_lens_correction(file), LensCorrectionSource::fujifilm);
    static_cast<void>(raf_crop_mode(file));

    const std::span<const std::byte> whole[] = {{}, {}, file};
    check_dng(whole);

    const detail::BoundedReader head(file);
    const bool little = head.matches(0, {'I', 'I'});
    if (!little && !head.matches(0, {'M', 'M'})) return 0;
    const TiffData data{file, 0, little};
    const std::optional<std::uint32_t> ifd0 = detail::reader_of(data).u32(4);
    if (!ifd0) return 0;
    const std::span<const std::byte> lists[] = {opcode_list(data, *ifd0, 51008),
                                                opcode_list(data, *ifd0, 51009),
                                                opcode_list(data, *ifd0, 51022)};
    check_dng(lists);
    return 0;
}
