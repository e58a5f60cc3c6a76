#pragma once

// What the name section previews for the first photo: the template expanded
// for its values, a dot and the extension of the settings' format, or none
// when the template cannot be expanded. Pure; any thread.

#include <QString>
#include <optional>

#include "palomir/exporting/file_naming.hpp"
#include "palomir/v1/export_service.pb.h"

namespace palomir::exporting {

// "png", "tif", "heic"; JPEG, the unspecified format and unknown numbers "jpg".
QString previewExtension(palomir::v1::ExportFormat format);

std::optional<QString> previewFileName(const FileNameSample& sample,
                                       const palomir::v1::ExportSettings& settings);

}  // namespace palomir::exporting
