#pragma once

// A small JPEG carrying a camera's make and model in an Exif block, so that
// the catalog lists the camera: Qt writes the picture, and the Exif segment
// (IFD0 with Make and Model, little-endian) goes in right after the start
// marker.

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QFile>
#include <QImage>
#include <QString>
#include <cstdint>

namespace palomir::library::testing {

inline QByteArray exifSegment(const QByteArray& make, const QByteArray& model) {
    QByteArray tiff;
    const auto u16 = [&tiff](std::uint16_t v) {
        tiff.append(char(v & 0xff));
        tiff.append(char(v >> 8));
    };
    const auto u32 = [&tiff](std::uint32_t v) {
        for (int i = 0; i < 4; ++i) tiff.append(char((v >> (8 * i)) & 0xff));
    };
    const QByteArray makeText = make + '\0';
    const QByteArray modelText = model + '\0';
    tiff.append("II*\0", 4);
    u32(8);
    u16(2);
    // Longer values follow the IFD (8 + 2 + 2 × 12 + 4); four bytes or
    // fewer stand in the entry itself.
    std::uint32_t next = 8 + 2 + 2 * 12 + 4;
    QByteArray values;
    const auto entry = [&](std::uint16_t tag, const QByteArray& text) {
        u16(tag);
        u16(2);
        u32(std::uint32_t(text.size()));
        if (text.size() <= 4) {
            tiff.append(text);
            tiff.append(QByteArray(4 - int(text.size()), '\0'));
        } else {
            u32(next);
            next += std::uint32_t(text.size());
            values.append(text);
        }
    };
    entry(0x010F, makeText);
    entry(0x0110, modelText);
    u32(0);
    tiff.append(values);
    QByteArray segment("\xFF\xE1", 2);
    const int length = 2 + 6 + int(tiff.size());
    segment.append(char(length >> 8));
    segment.append(char(length & 0xff));
    segment.append("Exif\0\0", 6);
    segment.append(tiff);
    return segment;
}

// Writes a JPEG of `colour` at `path`, with the camera when `make` is not empty.
inline bool writeCameraJpeg(const QString& path, const QColor& colour, const QByteArray& make = {},
                            const QByteArray& model = {}) {
    QImage image(240, 160, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "JPEG", 90)) return false;
    if (!make.isEmpty()) bytes.insert(2, exifSegment(make, model));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return false;
    return file.write(bytes) == bytes.size();
}

}  // namespace palomir::library::testing
