#pragma once

// The display texts of a photo's capture data: its exposure facts, and the date
// and time it was taken, as the camera's clock recorded it or as an instant
// shown in the user's time zone. No state; any thread.

#include <QLocale>
#include <QString>
#include <QStringList>
#include <optional>
#include <string_view>

#include "palomir/v1/catalog_service.pb.h"

namespace palomir::library {

class CaptureText {
  public:
    CaptureText() = delete;

    // Exposure time, aperture, speed and focal length, each only when recorded.
    static QStringList exposureTexts(const palomir::v1::VersionSummary& of, const QLocale& locale);

    // A camera-clock text "YYYY-MM-DDTHH:MM:SS" as the locale's abbreviated date
    // and short time, exactly as the camera recorded it (formatted in UTC);
    // nothing for any other text.
    static std::optional<QString> clockText(std::string_view clock, const QLocale& locale);

    // An internet date-time with a zone designator ("2024-06-01T21:30:00Z",
    // "2024-06-01T23:30:00.25+02:00") in the user's current time zone, read anew
    // at each call; nothing for an empty or unreadable text.
    static std::optional<QString> timeText(std::string_view time, const QLocale& locale);
};

}  // namespace palomir::library
