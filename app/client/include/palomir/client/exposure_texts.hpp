#pragma once

// The exposure facts of a photo as short texts: "1/250 s", "f/2.8",
// "ISO 400", "35 mm", in that order and each only when recorded. Pure; any
// thread.

#include <QLocale>
#include <QStringList>

#include "palomir/v1/catalog_service.pb.h"

namespace palomir::client {

// The exposure time only when above zero: below a second as "1/N s" with N
// the rounded reciprocal, from a second on in the locale's number format with
// at most one fraction digit. The aperture whenever recorded, zero included,
// in the same format; the ISO speed truncated and the focal length rounded,
// both in plain digits. A value that is not finite, or whose whole number
// lies outside 64 bits, gives no text.
QStringList exposureTexts(const palomir::v1::CaptureMetadata& metadata, const QLocale& locale);

}  // namespace palomir::client
