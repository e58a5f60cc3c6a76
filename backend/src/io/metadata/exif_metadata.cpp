/*
 * Moves metadata between Exiv2's keyed tag store and plain structs. Reading decodes the Exif
 * bytes, picks tags by key and checks their type, so that a missing or odd tag leaves its field
 * empty instead of failing the picture; the XMP part contributes just the lens. Writing builds a
 * tag store from the fields and serialises it, or merges already encoded Exif bytes into a TIFF
 * file held in memory. The writing functions turn Exiv2's exceptions into errors, while the
 * reading one swallows them.
 */
#include "metadata/exif_metadata.hpp"

#include <cmath>
#include <cstring>
#include <exiv2/exiv2.hpp>
#include <mutex>
#include <numeric>
#include <string_view>

#include "palomir/io/xml.hpp"

namespace palomir::io::detail {
namespace {

// The log level is one setting for the whole process, so it is set under call_once and concurrent
// first calls do not race.
void mute_exiv2() {
    static std::once_flag once;
    std::call_once(once, [] { Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute); });
}

const Exiv2::Exifdatum* find(const Exiv2::ExifData& data, const char* key) {
    const auto it = data.findKey(Exiv2::ExifKey(key));
    return it == data.end() ? nullptr : &*it;
}

// Text up to its first NUL.
std::string text_of(const Exiv2::ExifData& data, const char* key) {
    const Exiv2::Exifdatum* datum = find(data, key);
    // A tag stored with another type is treated as absent, not converted to text.
    if (datum == nullptr || datum->typeId() != Exiv2::asciiString) return {};
    std::string text = datum->toString();
    const std::size_t nul = text.find('\0');
    if (nul != std::string::npos) text.resize(nul);
    return text;
}

std::optional<double> number_at(const Exiv2::Exifdatum& datum, long index) {
    if (index >= datum.count()) return std::nullopt;
    switch (datum.typeId()) {
        case Exiv2::unsignedRational:
        case Exiv2::signedRational: {
            const Exiv2::Rational fraction = datum.toRational(index);
            // A zero denominator has no numeric value, so the entry reads as absent rather than as
            // infinity or NaN.
            if (fraction.second == 0) return std::nullopt;
            return static_cast<double>(fraction.first) / fraction.second;
        }
        case Exiv2::unsignedByte:
        case Exiv2::unsignedShort:
        case Exiv2::unsignedLong:
        case Exiv2::signedByte:
        case Exiv2::signedShort:
        case Exiv2::signedLong:
            return static_cast<double>(datum.toLong(index));
        case Exiv2::tiffFloat:
        case Exiv2::tiffDouble:
            return static_cast<double>(datum.toFloat(index));
        default:
            return std::nullopt;
    }
}

std::optional<double> number_of(const Exiv2::ExifData& data, const char* key) {
    const Exiv2::Exifdatum* datum = find(data, key);
    if (datum == nullptr) return std::nullopt;
    return number_at(*datum, 0);
}

// Degrees from the three values degrees, minutes and seconds.
std::optional<double> degrees_of(const Exiv2::ExifData& data, const char* key) {
    const Exiv2::Exifdatum* datum = find(data, key);
    if (datum == nullptr || datum->count() < 1) return std::nullopt;
    double degrees = 0.0;
    double scale = 1.0;
    // One or two values are accepted as degrees, or degrees and minutes; values past the third are
    // ignored.
    for (long i = 0; i < std::min<long>(datum->count(), 3); ++i) {
        const std::optional<double> part = number_at(*datum, i);
        if (!part) return std::nullopt;
        // The scale runs 1, 60, 3600: the values 48, 51 and 36 give 48 + 0.85 + 0.01 = 48.86.
        degrees += *part / scale;
        scale *= 60.0;
    }
    return degrees;
}

// The first "Lens" property of the XMP tree: aux:Lens as an attribute or as
// an element.
std::string aux_lens_of(const XmlElement& element) {
    for (const XmlAttribute& attribute : element.attributes) {
        if (attribute.name == "Lens") return attribute.value;
    }
    for (const XmlElement& child : element.children) {
        if (child.name == "Lens" && child.children.empty()) return child.text;
        std::string found = aux_lens_of(child);
        if (!found.empty()) return found;
    }
    return {};
}

void read_exif(std::span<const std::uint8_t> exif, PictureFacts& facts) {
    Exiv2::ExifData data;
    try {
        // Damaged Exif data can make Exiv2 throw; the facts then keep their initial empty values,
        // because no field is assigned before decoding has succeeded.
        Exiv2::ExifParser::decode(data, exif.data(), static_cast<std::uint32_t>(exif.size()));
    } catch (...) {
        return;
    }
    facts.orientation = number_of(data, "Exif.Image.Orientation");
    facts.make = text_of(data, "Exif.Image.Make");
    facts.model = text_of(data, "Exif.Image.Model");
    facts.description = text_of(data, "Exif.Image.ImageDescription");
    if (const Exiv2::Exifdatum* iso = find(data, "Exif.Photo.ISOSpeedRatings")) {
        for (long i = 0; i < iso->count(); ++i) {
            // Entries that cannot be read as numbers are skipped, so positions in facts.iso need
            // not match those in the tag.
            if (const std::optional<double> value = number_at(*iso, i)) facts.iso.push_back(*value);
        }
    }
    facts.date_time_original = text_of(data, "Exif.Photo.DateTimeOriginal");
    facts.offset_time_original = text_of(data, "Exif.Photo.OffsetTimeOriginal");
    facts.exposure_time = number_of(data, "Exif.Photo.ExposureTime");
    facts.f_number = number_of(data, "Exif.Photo.FNumber");
    facts.focal_length = number_of(data, "Exif.Photo.FocalLength");
    facts.subject_distance = number_of(data, "Exif.Photo.SubjectDistance");
    facts.focal_length_35mm = number_of(data, "Exif.Photo.FocalLengthIn35mmFilm");
    facts.lens_model = text_of(data, "Exif.Photo.LensModel");
    facts.gps_latitude = degrees_of(data, "Exif.GPSInfo.GPSLatitude");
    facts.gps_longitude = degrees_of(data, "Exif.GPSInfo.GPSLongitude");
    facts.gps_latitude_ref = text_of(data, "Exif.GPSInfo.GPSLatitudeRef");
    facts.gps_longitude_ref = text_of(data, "Exif.GPSInfo.GPSLongitudeRef");
}

void set_text(Exiv2::ExifData& data, const char* key, const std::string& text) {
    if (!text.empty()) data[key] = text;
}

// An absent value writes no tag, while a present one that is zero, negative or not finite is
// written as 0/1 by exif_fraction.
void set_fraction(Exiv2::ExifData& data, const char* key, std::optional<double> value) {
    if (!value) return;
    const auto [numerator, denominator] = exif_fraction(*value);
    data[key] = Exiv2::URational(numerator, denominator);
}

void set_degrees(Exiv2::ExifData& data, const char* key, double degrees) {
    // The angle must not be negative, since the parts are unsigned; the caller passes the
    // magnitude and puts the sign into the reference tag. 12.5125 degrees splits into 12, then
    // 0.5125 · 60 = 30.75 gives 30 minutes, then 0.75 · 60 = 45 seconds, stored as
    // 45000000/1000000.
    const double whole = std::floor(degrees);
    const double minutes_full = (degrees - whole) * 60.0;
    const double minutes = std::floor(minutes_full);
    const double seconds = (minutes_full - minutes) * 60.0;
    Exiv2::URationalValue value;
    value.value_.emplace_back(static_cast<std::uint32_t>(whole), 1);
    value.value_.emplace_back(static_cast<std::uint32_t>(minutes), 1);
    value.value_.emplace_back(static_cast<std::uint32_t>(std::lround(seconds * 1e6)), 1000000);
    data.add(Exiv2::ExifKey(key), &value);
}

Exiv2::ExifData exif_data_of(const ExifFields& fields) {
    Exiv2::ExifData data;
    data["Exif.Image.Orientation"] = std::uint16_t{1};
    set_text(data, "Exif.Image.Make", fields.make);
    set_text(data, "Exif.Image.Model", fields.model);
    set_text(data, "Exif.Image.ImageDescription", fields.description);
    set_text(data, "Exif.Image.Software", fields.software);
    Exiv2::DataValue version(Exiv2::undefined);
    version.read(reinterpret_cast<const Exiv2::byte*>("0232"), 4, Exiv2::littleEndian);
    data.add(Exiv2::ExifKey("Exif.Photo.ExifVersion"), &version);
    set_text(data, "Exif.Photo.DateTimeOriginal", fields.date_time_original);
    set_text(data, "Exif.Photo.OffsetTimeOriginal", fields.offset_time_original);
    set_fraction(data, "Exif.Photo.ExposureTime", fields.exposure_time);
    set_fraction(data, "Exif.Photo.FNumber", fields.f_number);
    set_fraction(data, "Exif.Photo.FocalLength", fields.focal_length);
    if (fields.iso != 0) {
        // The tag holds 16 bits; larger speeds are written as its largest value.
        data["Exif.Photo.ISOSpeedRatings"] =
            static_cast<std::uint16_t>(std::min<std::uint32_t>(fields.iso, 65535));
    }
    set_text(data, "Exif.Photo.LensModel", fields.lens_model);
    // The GPS tags are written together or not at all. Zero degrees counts as north and east,
    // because only values below zero take S or W.
    if (fields.location) {
        Exiv2::DataValue gps_version(Exiv2::unsignedByte);
        const Exiv2::byte version_bytes[4] = {2, 3, 0, 0};
        gps_version.read(version_bytes, 4, Exiv2::littleEndian);
        data.add(Exiv2::ExifKey("Exif.GPSInfo.GPSVersionID"), &gps_version);
        data["Exif.GPSInfo.GPSLatitudeRef"] =
            std::string(fields.location->latitude < 0.0 ? "S" : "N");
        set_degrees(data, "Exif.GPSInfo.GPSLatitude", std::fabs(fields.location->latitude));
        data["Exif.GPSInfo.GPSLongitudeRef"] =
            std::string(fields.location->longitude < 0.0 ? "W" : "E");
        set_degrees(data, "Exif.GPSInfo.GPSLongitude", std::fabs(fields.location->longitude));
    }
    return data;
}

}  // namespace

PictureFacts read_picture_facts(std::span<const std::uint8_t> exif,
                                std::span<const std::uint8_t> xmp) {
    mute_exiv2();
    PictureFacts facts;
    // The two sources are read independently, so a broken Exif block does not cost the XMP lens
    // name, and the other way round.
    if (!exif.empty()) read_exif(exif, facts);
    if (!xmp.empty()) {
        const Result<XmlElement> tree = parse_xml(std::as_bytes(xmp));
        if (tree) facts.aux_lens_model = aux_lens_of(*tree);
    }
    return facts;
}

std::pair<std::uint32_t, std::uint32_t> exif_fraction(double value) {
    // Written as a negated comparison so that NaN takes this exit too.
    if (!(value > 0.0) || !std::isfinite(value)) return {0, 1};
    if (value < 1.0) {
        const double inverse = 1.0 / value;
        const double whole = std::round(inverse);
        // 0.01667 gives 59.988, rounded to 60, and 1/60 is off by 0.0000033, within the tolerance
        // of 0.0000167, so the result is 1/60. 0.3 rounds to 3 and 1/3 is too far off, so it goes
        // on to the general case and becomes 3/10.
        if (whole <= 4294967295.0 && std::fabs(1.0 / whole - value) <= value * 1e-3) {
            return {1, static_cast<std::uint32_t>(whole)};
        }
    }
    // The denominator shrinks as the value grows so that the numerator fits into 32 bits: below
    // 4000 it stays under 4000 · 1000000 = 4e9, less than 4294967295. An f-number of 2.8 becomes
    // 2800000/1000000 and is reduced to 14/5.
    const std::uint32_t denominator = value < 4000.0 ? 1000000 : value < 4e6 ? 1000 : 1;
    const double scaled = std::round(value * denominator);
    // Values beyond the 32-bit range are clamped before the cast, which would otherwise be
    // undefined.
    const auto numerator = static_cast<std::uint32_t>(std::min(scaled, 4294967295.0));
    const std::uint32_t divisor = std::gcd(numerator, denominator);
    return {numerator / std::max(divisor, 1u), denominator / std::max(divisor, 1u)};
}

Result<std::vector<std::uint8_t>> encode_exif(const ExifFields& fields) {
    mute_exiv2();
    try {
        Exiv2::Blob blob;
        Exiv2::ExifParser::encode(blob, Exiv2::littleEndian, exif_data_of(fields));
        return std::vector<std::uint8_t>(blob.begin(), blob.end());
    } catch (const std::exception& exception) {
        return Error(ErrorCode::internal,
                     std::string("Exiv2 cannot encode Exif data: ") + exception.what());
    }
}

Result<std::vector<std::uint8_t>> add_exif_to_tiff(std::span<const std::uint8_t> tiff,
                                                   std::span<const std::uint8_t> exif) {
    mute_exiv2();
    try {
        Exiv2::ExifData fields;
        Exiv2::ExifParser::decode(fields, exif.data(), static_cast<std::uint32_t>(exif.size()));
        const auto image = Exiv2::ImageFactory::open(tiff.data(), static_cast<long>(tiff.size()));
        // The file's own tags are loaded before the new ones are laid over them; tags with the
        // same key are replaced and the rest are kept through the write.
        image->readMetadata();
        Exiv2::ExifData& data = image->exifData();
        for (const Exiv2::Exifdatum& datum : fields) {
            data[datum.key()] = datum.value();
        }
        image->writeMetadata();
        Exiv2::BasicIo& io = image->io();
        // writeMetadata puts the new file into the image's own io object, which has to be opened
        // again before its bytes can be copied out.
        if (io.open() != 0) return Error(ErrorCode::internal, "Exiv2 cannot reopen the TIFF file");
        const long size = io.size();
        std::vector<std::uint8_t> result(static_cast<std::size_t>(size));
        if (io.read(result.data(), size) != size) {
            io.close();
            return Error(ErrorCode::internal, "Exiv2 cannot read back the TIFF file");
        }
        io.close();
        return result;
    } catch (const std::exception& exception) {
        return Error(ErrorCode::internal,
                     std::string("Exiv2 cannot write Exif data into TIFF: ") + exception.what());
    }
}

}  // namespace palomir::io::detail
