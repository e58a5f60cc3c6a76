// The lens correction Fujifilm cameras record in the raw section of their RAF
// files, and the crop mode from the maker note of the file's JPEG preview,
// which scales the correction's radii.

#include <fmt/format.h>

#include <array>
#include <utility>

#include "lens_data.hpp"
#include "palomir/io/lens_correction.hpp"
#include "palomir/io/tiff_reader.hpp"

namespace palomir::io {
namespace {

using detail::BoundedReader;
using detail::ByteOrder;

constexpr std::uint16_t k_fujifilm_ifd = 0xF000;
constexpr std::uint16_t k_distortion = 0xF00B;
constexpr std::uint16_t k_chromatic = 0xF00F;
constexpr std::uint16_t k_vignetting = 0xF010;
constexpr std::uint16_t k_signed_rational = 10;

constexpr std::uint16_t k_exif_ifd = 34665;
constexpr std::uint16_t k_maker_note = 37500;
constexpr std::uint16_t k_crop_mode = 0x104D;

// Multiplies the knot radii when the crop mode is 2 or 4, so a knot recorded at 0.8 ends up at
// radius 1.0.
constexpr double k_crop_mode_factor = 1.25;

// The byte order of a TIFF header at `at`, or nothing when none starts there.
std::optional<bool> tiff_little_endian_at(const BoundedReader& reader, std::uint64_t at) {
    if (reader.matches(at, {'I', 'I'})) return true;
    if (reader.matches(at, {'M', 'M'})) return false;
    return std::nullopt;
}

// The values of one correction entry; nothing when the entry is absent.
Result<std::optional<std::vector<double>>> read_values(const TiffData& data, std::uint32_t ifd,
                                                       std::uint16_t tag) {
    // A failed lookup becomes an error, while a missing tag is a success that holds an empty
    // optional. The caller relies on this to tell a damaged file from one without a correction.
    const TiffResult<std::optional<TiffEntry>> entry = find_tiff_entry(data, ifd, tag);
    if (!entry) return lens_data_error(entry.error());
    if (!entry.value()) return std::optional<std::vector<double>>();
    const TiffEntry& found = **entry;
    if (found.type != k_signed_rational) {
        return lens_data_error(fmt::format("expected signed rationals, found type {}", found.type));
    }
    TiffResult<std::vector<double>> values = read_tiff_numbers(data, found);
    if (!values) return lens_data_error(values.error());
    return std::optional<std::vector<double>>(std::move(values).value());
}

// The 32-bit value at `offset` of the structure (relative to its base).
std::optional<std::uint32_t> u32_at(const TiffData& data, std::uint64_t offset) {
    // The sum is checked because both parts can come from the file; an overflow gives nothing
    // instead of wrapping round to a low position.
    const std::optional<std::uint64_t> at = detail::checked_add(data.base, offset);
    return at ? detail::reader_of(data).u32(*at) : std::nullopt;
}

// The entry's value offset, or nothing when the lookup fails or finds nothing.
std::optional<TiffEntry> entry_of(const TiffData& data, std::uint32_t ifd, std::uint16_t tag) {
    // Folds a failed lookup into "not found", which suits raf_crop_mode, where both end in 0. The
    // whole entry is handed back because the crop mode needs its type as well as its offset.
    const TiffResult<std::optional<TiffEntry>> entry = find_tiff_entry(data, ifd, tag);
    if (!entry || !entry.value()) return std::nullopt;
    return **entry;
}

}  // namespace

// Walks from the file header to the JPEG preview, its Exif block, the Exif IFD, the maker note and
// the crop mode entry. A step that fails gives 0, which the caller treats as uncropped, so damage
// in the preview never makes the correction itself fail.
std::uint16_t raf_crop_mode(std::span<const std::byte> file) {
    const BoundedReader head(file, ByteOrder::big_endian);
    // 92 is the end of the second field read below (88 + 4), so both dereferences have a value.
    if (head.size() < 92) return 0;
    const std::uint32_t preview_offset = *head.u32(84);
    const std::uint32_t preview_length = *head.u32(88);
    // The range must be known to lie in the file before bytes() is dereferenced, and a preview
    // under 6 bytes cannot hold the marker searched for next.
    if (!head.contains(preview_offset, preview_length) || preview_length < 6) return 0;
    const std::span<const std::byte> preview = *head.bytes(preview_offset, preview_length);
    const BoundedReader in(preview);

    std::optional<std::uint64_t> exif;
    // The bound is written as a sum because in.size() - 6 would wrap in unsigned arithmetic. The
    // first match wins.
    for (std::uint64_t at = 0; at + 6 <= in.size(); ++at) {
        if (in.matches(at, {'E', 'x', 'i', 'f', 0, 0})) {
            exif = at;
            break;
        }
    }
    if (!exif) return 0;
    const std::uint64_t tiff_start = *exif + 6;
    if (!in.contains(tiff_start, 8)) return 0;
    const std::optional<bool> little = tiff_little_endian_at(in, tiff_start);
    if (!little) return 0;
    // Offsets in the Exif block count from its TIFF header, not from the start of the preview, so
    // the header's position becomes the base.
    const TiffData tiff{preview, tiff_start, *little};

    const std::optional<std::uint32_t> first_ifd = u32_at(tiff, 4);
    if (!first_ifd) return 0;
    const std::optional<TiffEntry> exif_pointer = entry_of(tiff, *first_ifd, k_exif_ifd);
    if (!exif_pointer) return 0;
    // value_offset says where the entry's value lies, not what it is, so one more read is needed
    // to get the offset of the Exif IFD.
    const std::optional<std::uint32_t> exif_ifd = u32_at(tiff, exif_pointer->value_offset);
    if (!exif_ifd) return 0;
    const std::optional<TiffEntry> maker_note = entry_of(tiff, *exif_ifd, k_maker_note);
    if (!maker_note) return 0;

    // Here the value is the maker note itself, so its position is used directly, with no read in
    // between as for the Exif pointer.
    const std::optional<std::uint64_t> note_start =
        detail::checked_add(tiff_start, maker_note->value_offset);
    if (!note_start) return 0;
    // The maker note is a structure of its own: its offsets count from its first byte, and it is
    // read as little-endian whatever order the surrounding TIFF uses.
    const TiffData note{preview, *note_start, true};
    const std::optional<std::uint32_t> note_ifd = u32_at(note, 8);
    if (!note_ifd) return 0;
    const std::optional<TiffEntry> crop = entry_of(note, *note_ifd, k_crop_mode);
    // Type 3 is TIFF's unsigned 16-bit integer, which matches the two bytes read below.
    if (!crop || crop->type != 3) return 0;
    const std::optional<std::uint64_t> value_at =
        detail::checked_add(*note_start, crop->value_offset);
    if (!value_at) return 0;
    return detail::reader_of(note).u16(*value_at).value_or(0);
}

// Gives an empty optional when the file records no complete correction, and an error when the file
// is not a RAF file or the recorded data cannot be used.
Result<std::optional<LensCorrection>> read_raf_lens_correction(std::span<const std::byte> file) {
    const BoundedReader head(file, ByteOrder::big_endian);
    // A size of 104 covers the 32-bit offset read at 100, so that dereference has a value.
    const bool raf =
        head.size() >= 104 && head.matches(0, {0x46, 0x55, 0x4A, 0x49, 0x46, 0x49, 0x4C, 0x4D, 0x43,
                                               0x43, 0x44, 0x2D, 0x52, 0x41, 0x57});
    if (!raf) return lens_data_error("the file is not a RAF file");

    const std::uint64_t b = *head.u32(100);
    // The 8 bytes of a TIFF header must fit, which also guarantees the unchecked read of the first
    // IFD's offset at b + 4.
    if (!head.contains(b, 8)) return std::optional<LensCorrection>();
    const std::optional<bool> little = tiff_little_endian_at(head, b);
    if (!little) return std::optional<LensCorrection>();
    const TiffData data{file, b, *little};
    const std::uint32_t first_ifd = *u32_at(data, 4);

    const TiffResult<std::optional<TiffEntry>> pointer =
        find_tiff_entry(data, first_ifd, k_fujifilm_ifd);
    if (!pointer) return lens_data_error(pointer.error());
    if (!pointer.value()) return std::optional<LensCorrection>();
    const std::optional<std::uint32_t> fujifilm_ifd = u32_at(data, (*pointer)->value_offset);
    if (!fujifilm_ifd) return lens_data_error("the Fujifilm IFD lies beyond the end of the file");

    std::array<std::vector<double>, 3> lists;
    // The order fixes what each list means further down: distortion first, then chromatic, then
    // vignetting.
    const std::array<std::uint16_t, 3> tags = {k_distortion, k_chromatic, k_vignetting};
    for (std::size_t i = 0; i < 3; ++i) {
        Result<std::optional<std::vector<double>>> values =
            read_values(data, *fujifilm_ifd, tags[i]);
        if (!values) return std::move(values).error();
        // The three entries stand or fall together: if one is absent, the others are dropped too,
        // without an error.
        if (!values.value()) return std::optional<LensCorrection>();
        lists[i] = std::move(**values);
    }
    const std::vector<double>& d = lists[0];
    const std::vector<double>& c = lists[1];
    const std::vector<double>& v = lists[2];

    std::size_t k = 0;
    // With 9 knots, d and v hold one leading value, 9 knots and 9 values (19); c holds one leading
    // value, 9 knots, 9 red and 9 blue, and its last value is not read. With 11 knots, d and v
    // have 1 + 11 + 11 = 23, but c leaves out the first knot: 1 + 10 + 10 + 10 = 31.
    if (d.size() == 19 && c.size() == 29 && v.size() == 19) {
        k = 9;
    } else if (d.size() == 23 && c.size() == 31 && v.size() == 23) {
        k = 11;
    } else {
        return lens_data_error(
            fmt::format("unknown layout of Fujifilm corrections with {}, {}, and {} values",
                        d.size(), c.size(), v.size()));
    }
    const bool nine = k == 9;
    const std::uint16_t crop_mode = raf_crop_mode(file);
    const double crop = crop_mode == 2 || crop_mode == 4 ? k_crop_mode_factor : 1.0;

    RadialProfile distortion, red, blue, vignetting;
    for (std::size_t j = 0; j < k; ++j) {
        const double knot = d[j + 1];
        // In the 11-knot layout c starts at the second knot, so knot j sits at c[j] and the first
        // has nothing to compare with. The comparison is exact, with no tolerance.
        const bool chromatic_agrees = nine ? c[j + 1] == knot : (j == 0 || c[j] == knot);
        if (v[j + 1] != knot || !chromatic_agrees) {
            return lens_data_error("the Fujifilm corrections disagree on their knots");
        }
        for (RadialProfile* profile : {&distortion, &red, &blue, &vignetting}) {
            profile->radii.push_back(knot * crop);
        }
        // Distortion is recorded as a percentage off 1: -5 becomes 0.95.
        distortion.values.push_back(d[k + 1 + j] / 100.0 + 1.0);
        if (nine) {
            red.values.push_back(c[10 + j] + 1.0);
            blue.values.push_back(c[19 + j] + 1.0);
        } else {
            // The first of 11 knots has no recorded ratio and gets the neutral 1.0. From j = 1 on,
            // red fills c[11] to c[20] and blue c[21] to c[30].
            red.values.push_back(j == 0 ? 1.0 : c[10 + j] + 1.0);
            blue.values.push_back(j == 0 ? 1.0 : c[20 + j] + 1.0);
        }
        // Vignetting is a percentage of full brightness, so 80 becomes 0.8 and, unlike distortion,
        // no 1 is added.
        vignetting.values.push_back(v[k + 1 + j] / 100.0);
    }
    // Starts the curves at the centre with a neutral value. The four profiles share their radii,
    // so testing one is enough; a recorded knot at 0 is kept as it is.
    if (distortion.radii.front() > 0.0) {
        for (RadialProfile* profile : {&distortion, &red, &blue, &vignetting}) {
            profile->radii.insert(profile->radii.begin(), 0.0);
            profile->values.insert(profile->values.begin(), 1.0);
        }
    }
    // Runs before the inversion, so that only profiles that passed the check are resampled.
    for (RadialProfile* profile : {&distortion, &red, &blue, &vignetting}) {
        Result<RadialProfile> checked = checked_profile(std::move(*profile));
        if (!checked) return std::move(checked).error();
        *profile = std::move(checked).value();
    }

    // The recorded distortion maps radii of the recorded picture; the model
    // wants radii of the corrected one, so the curves are resampled at the
    // corrected radii that the recorded ones map to.
    const std::vector<double> radii = inverted_radii(distortion, distortion.radii.back());
    RadialProfile new_distortion{radii, {}}, new_red{radii, {}}, new_blue{radii, {}};
    const double largest = distortion.radii.back();
    // Samples the curves at 33 evenly spaced recorded radii; with a largest radius of 1.25, s = 8
    // reads them at 0.3125. Values pair with radii by index, so the steps here must match those of
    // inverted_radii.
    for (int s = 0; s <= 32; ++s) {
        const double a = largest * s / 32.0;
        new_distortion.values.push_back(distortion.at(a));
        new_red.values.push_back(red.at(a));
        new_blue.values.push_back(blue.at(a));
    }
    // The new radii come from the distortion curve and may no longer rise, so the resampled
    // profiles are checked again.
    for (RadialProfile* profile : {&new_distortion, &new_red, &new_blue}) {
        if (!checked_profile(*profile)) {
            return lens_data_error("the Fujifilm distortion does not map radii monotonically");
        }
    }

    LensCorrection correction;
    correction.source = LensCorrectionSource::fujifilm;
    correction.distortion = detail::unless_identity(std::move(new_distortion));
    correction.chromatic_red = detail::unless_identity(std::move(new_red));
    correction.chromatic_blue = detail::unless_identity(std::move(new_blue));
    // Vignetting skips the resampling and keeps its recorded, crop-scaled radii.
    correction.vignetting = detail::unless_identity(std::move(vignetting));
    return detail::unless_empty(std::move(correction));
}

}  // namespace palomir::io
