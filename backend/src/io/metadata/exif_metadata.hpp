#pragma once

// Exif and XMP metadata of pictures, through Exiv2 for the Exif part: the
// facts a picture states about itself, read from its Exif data and XMP
// packet, and the Exif data written into pictures. Internal to the io module.
//
// Free functions without state; any thread. Exiv2's messages are muted once
// per process, before its first use.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "palomir/foundation/error.hpp"
#include "palomir/io/raw_metadata.hpp"

namespace palomir::io::detail {

// What a picture's metadata says, before the rules that make its properties:
// each value is present only when the file holds it with a usable type.
struct PictureFacts {
    std::optional<double> orientation;
    std::string make;
    std::string model;
    std::string description;  // the ImageDescription, as written
    std::vector<double> iso;  // the ISO speed ratings, in order
    std::string date_time_original;
    std::string offset_time_original;
    std::optional<double> exposure_time;
    std::optional<double> f_number;
    std::optional<double> focal_length;
    std::optional<double> subject_distance;
    std::optional<double> focal_length_35mm;
    std::string lens_model;
    std::string aux_lens_model;          // the XMP aux:Lens
    std::optional<double> gps_latitude;  // degrees, a magnitude
    std::optional<double> gps_longitude;
    std::string gps_latitude_ref;
    std::string gps_longitude_ref;
};

// The facts of TIFF-structured Exif data (from the byte-order mark on) and of
// an XMP packet. A part that cannot be parsed contributes nothing.
PictureFacts read_picture_facts(std::span<const std::uint8_t> exif,
                                std::span<const std::uint8_t> xmp);

// What a written picture's Exif data holds; texts are left out when empty.
struct ExifFields {
    std::string make;
    std::string model;
    std::string description;
    std::string software;
    std::string date_time_original;    // "yyyy:MM:dd HH:mm:ss"
    std::string offset_time_original;  // "+02:00"
    std::optional<double> exposure_time;
    std::optional<double> f_number;
    std::optional<double> focal_length;
    std::uint32_t iso = 0;  // left out when 0
    std::string lens_model;
    std::optional<CaptureLocation> location;
};

// Little-endian TIFF-structured Exif data with the fields and the orientation
// 1 (pixels are written upright). Errors: internal when Exiv2 fails.
Result<std::vector<std::uint8_t>> encode_exif(const ExifFields& fields);

// The TIFF file with the Exif data added to its first directory (and its
// Exif and GPS directories). Errors: internal when Exiv2 fails.
Result<std::vector<std::uint8_t>> add_exif_to_tiff(std::span<const std::uint8_t> tiff,
                                                   std::span<const std::uint8_t> exif);

// An exposure time, f-number or focal length as the fraction Exif stores:
// exposure times below a second as 1/n when that is exact to a thousandth.
std::pair<std::uint32_t, std::uint32_t> exif_fraction(double value);

}  // namespace palomir::io::detail
