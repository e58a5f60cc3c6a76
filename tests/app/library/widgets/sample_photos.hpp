#pragma once

// Small JPEG files with the capture data a camera records (capture time,
// camera, lens, exposure and place), written for the library's tests and
// benchmarks, and a catalog of them imported through the real backend. Any
// thread; the files are written with Exiv2, never read back here.

#include <QColor>
#include <QDateTime>
#include <QSize>
#include <QString>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace palomir::library::testing {

struct SamplePhoto {
    QSize size{96, 64};
    QColor colour{90, 140, 200};
    // Written as "YYYY:MM:DD HH:MM:SS", as cameras do.
    QDateTime captured = QDateTime(QDate(2024, 6, 1), QTime(12, 0), Qt::UTC);
    std::string make = "Palomir";
    std::string model = "Sample One";
    std::string lens = "Sample 35mm F2";
    double exposureTime = 1.0 / 250;
    double aperture = 2.8;
    std::uint16_t iso = 400;
    double focalLength = 35;
    // Degrees, north and east positive.
    std::optional<std::pair<double, double>> place = std::make_pair(48.8566, 2.3522);
};

// Writes the picture (a gradient of the colour, so thumbnails differ) and its
// metadata; false when either step fails.
bool writeSamplePhoto(const std::filesystem::path& file, const SamplePhoto& photo);

// The sample for the n-th photo of a series: its own colour, capture time a
// minute apart, one of a few cameras, lenses, exposures and places, some
// portrait.
SamplePhoto samplePhoto(std::int64_t n);

}  // namespace palomir::library::testing
