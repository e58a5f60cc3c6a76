#pragma once

// The develop context line's short account of how a photo was taken: the
// exposure, the aperture and the sensitivity, two spaces apart ("1/250  f/2.8
// ISO 100"). Unlike the library's exposure texts it writes seconds without a
// blank before the "s" ("2.5s") and a fraction without one ("1/250"). Plain
// values; any thread.

#include <QLocale>
#include <QString>

#include "palomir/v1/catalog_service.pb.h"

namespace palomir::develop {

// Each part only when its value is recorded and can be written: an exposure
// above 0 (below a second "1/" and the nearest whole reciprocal, halves away
// from zero, in plain digits; else the seconds in `locale` with zero or one
// fraction digit and "s"), an aperture ("f/" and the number as the seconds),
// an ISO speed ("ISO " and the value cut toward zero, in plain digits). A
// value that is not finite, or a reciprocal or ISO beyond a signed 64-bit
// integer, leaves its part out. No parts give the empty text.
QString captureSummary(const palomir::v1::CaptureMetadata& capture, const QLocale& locale);

}  // namespace palomir::develop
