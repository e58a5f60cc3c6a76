/*
 * Builds a small gradient JPEG in memory, has Exiv2 put the capture data into it and only then
 * writes the result to disk, so an earlier failure leaves the target file untouched. The sample
 * series derives its values from the index by plain arithmetic, so the same index gives the same
 * photo on each run and tests can rely on exact values. Fractional values become EXIF rationals
 * through two helpers that take non-negative numbers.
 */
#include "sample_photos.hpp"

#include <QBuffer>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <array>
#include <cmath>
#include <exiv2/exiv2.hpp>
#include <fstream>

namespace palomir::library::testing {

namespace {

// Rounds to the nearest step of 1/denominator: 1.8 over 10 becomes 18/10. The value must not be
// negative, since the numerator is unsigned.
Exiv2::URational fraction(double value, std::int32_t denominator) {
    return Exiv2::URational(std::uint32_t(std::lround(value * denominator)),
                            std::uint32_t(denominator));
}

// Splits into degrees, minutes and thousandths of a second: 48.8566 gives 48/1, 51/1 and
// 23760/1000. The sign goes in the separate Ref tag, so callers pass the absolute value.
void addDegrees(Exiv2::ExifData& data, const char* key, double degrees) {
    const double whole = std::floor(degrees);
    const double minutes = (degrees - whole) * 60;
    Exiv2::URationalValue value;
    value.value_.emplace_back(std::uint32_t(whole), 1);
    value.value_.emplace_back(std::uint32_t(std::floor(minutes)), 1);
    value.value_.emplace_back(
        std::uint32_t(std::lround((minutes - std::floor(minutes)) * 60 * 1000)), 1000);
    data.add(Exiv2::ExifKey(key), &value);
}

}  // namespace

bool writeSamplePhoto(const std::filesystem::path& file, const SamplePhoto& photo) {
    QImage image(photo.size, QImage::Format_RGB32);
    {
        // The painter must be gone before the image is saved, hence the inner block.
        QPainter painter(&image);
        QLinearGradient gradient(0, 0, photo.size.width(), photo.size.height());
        gradient.setColorAt(0, photo.colour.lighter(140));
        gradient.setColorAt(1, photo.colour.darker(160));
        painter.fillRect(image.rect(), gradient);
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "JPEG", 85)) return false;
    try {
        auto written = Exiv2::ImageFactory::open(
            reinterpret_cast<const Exiv2::byte*>(bytes.constData()), long(bytes.size()));
        written->readMetadata();
        Exiv2::ExifData data;
        data["Exif.Image.Make"] = photo.make;
        data["Exif.Image.Model"] = photo.model;
        data["Exif.Image.Orientation"] = std::uint16_t{1};
        data["Exif.Photo.DateTimeOriginal"] =
            photo.captured.toUTC().toString(QStringLiteral("yyyy:MM:dd HH:mm:ss")).toStdString();
        data["Exif.Photo.LensModel"] = photo.lens;
        // Below one second the value is a unit fraction, 0.004 as 1/250; 2.5 seconds becomes
        // 25/10.
        data["Exif.Photo.ExposureTime"] =
            photo.exposureTime < 1
                ? Exiv2::URational(1, std::uint32_t(std::lround(1 / photo.exposureTime)))
                : fraction(photo.exposureTime, 10);
        data["Exif.Photo.FNumber"] = fraction(photo.aperture, 10);
        data["Exif.Photo.ISOSpeedRatings"] = photo.iso;
        data["Exif.Photo.FocalLength"] = fraction(photo.focalLength, 10);
        if (photo.place) {
            const auto [latitude, longitude] = *photo.place;
            data["Exif.GPSInfo.GPSLatitudeRef"] = latitude >= 0 ? "N" : "S";
            addDegrees(data, "Exif.GPSInfo.GPSLatitude", std::abs(latitude));
            data["Exif.GPSInfo.GPSLongitudeRef"] = longitude >= 0 ? "E" : "W";
            addDegrees(data, "Exif.GPSInfo.GPSLongitude", std::abs(longitude));
        }
        written->setExifData(data);
        written->writeMetadata();
        // Exiv2 writes into the image's own memory buffer, not back into bytes, so the finished
        // JPEG is read from there.
        Exiv2::BasicIo& io = written->io();
        io.open();
        const long size = long(io.size());
        Exiv2::DataBuf all = io.read(size);
        io.close();
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(all.pData_), all.size_);
        return bool(out);
    } catch (const Exiv2::Error&) {
        return false;
    }
}

// n must not be negative, as its remainders index the arrays.
SamplePhoto samplePhoto(std::int64_t n) {
    static const std::array<std::pair<const char*, const char*>, 3> cameras{
        {{"Palomir", "Sample One"}, {"Palomir", "Sample Two"}, {"Other Works", "Field 7"}}};
    static const std::array<const char*, 3> lenses{"Sample 35mm F2", "Sample 24-70mm F2.8",
                                                   "Field 90mm F4"};
    static const std::array<std::pair<double, double>, 4> places{
        {{48.8566, 2.3522}, {35.6762, 139.6503}, {-33.8688, 151.2093}, {40.7128, -74.0060}}};
    SamplePhoto photo;
    // 37 and 360 share no factor, so a hue repeats only after 360 photos.
    photo.colour =
        QColor::fromHsv(int((n * 37) % 360), 120 + int(n % 5) * 20, 150 + int(n % 7) * 12);
    photo.size = n % 5 == 3 ? QSize(64, 96) : QSize(96, 64);
    photo.captured = QDateTime(QDate(2023, 1, 1), QTime(8, 0), Qt::UTC).addSecs(n * 60);
    const auto& camera = cameras[std::size_t(n % 3)];
    photo.make = camera.first;
    photo.model = camera.second;
    photo.lens = lenses[std::size_t(n % 3)];
    // Remainders 1, 2 and 3 give 1/120, 1/240 and 1/480; multiples of 4 give 2.5 seconds, which
    // takes the long-exposure branch of the writer.
    photo.exposureTime = n % 4 == 0 ? 2.5 : 1.0 / double(60 << (n % 4));
    photo.aperture = 1.8 + double(n % 6) * 0.7;
    photo.iso = std::uint16_t(100 << (n % 5));
    photo.focalLength = 24 + double(n % 8) * 10;
    // The default photo has a place, so it must be cleared: photos 5, 11 and so on get no GPS
    // tags.
    if (n % 6 == 5)
        photo.place.reset();
    else
        photo.place = places[std::size_t(n % 4)];
    return photo;
}

}  // namespace palomir::library::testing
