/*
 * Builds a preview file name by rendering the settings' name template with a sample and adding the
 * format's extension.
 */
#include "palomir/exporting/name_preview.hpp"

#include "palomir/exporting/export_choices.hpp"

namespace palomir::exporting {

QString previewExtension(palomir::v1::ExportFormat format) {
    return fileExtension(formatChoice(format));
}

std::optional<QString> previewFileName(const FileNameSample& sample,
                                       const palomir::v1::ExportSettings& settings) {
    const std::optional<QString> name =
        sample.render(QString::fromStdString(settings.file_name_template()));
    // A template the sample cannot render gives no name at all, not a bare extension.
    if (!name) return std::nullopt;
    return *name + QLatin1Char('.') + previewExtension(settings.format());
}

}  // namespace palomir::exporting
