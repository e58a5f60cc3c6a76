// Previews of exported photos and the HDR headroom they report.

#include <QBuffer>
#include <QColorSpace>
#include <QImageReader>
#include <algorithm>
#include <variant>

#include "palomir/client/service_clients.hpp"
#include "palomir/exporting/export_model.hpp"

namespace palomir::exporting {

namespace v1 = palomir::v1;

namespace {

constexpr std::uint32_t kPreviewQuality = 88;

// The backend's refusal of a picture with an HDR rendition it cannot write.
bool refusesHdr(const client::PalomirError& error) {
    if (error.code != v1::ERROR_CODE_INVALID_ARGUMENT) {
        return false;
    }
    const auto argument = error.details.find("argument");
    if (argument == error.details.end()) {
        return false;
    }
    const std::string* name = std::get_if<std::string>(&argument->second);
    return name != nullptr && *name == "hdr";
}

// The first picture of the bytes, in sRGB when it carries a colour space.
std::optional<QImage> decode(const std::string& bytes) {
    if (bytes.empty()) {
        return std::nullopt;
    }
    QByteArray data = QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size()));
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    QImage picture = reader.read();
    if (picture.isNull()) {
        return std::nullopt;
    }
    // The backend renders previews in Display P3; this display is taken as sRGB.
    if (picture.colorSpace().isValid() && picture.colorSpace() != QColorSpace(QColorSpace::SRgb)) {
        picture.convertToColorSpace(QColorSpace(QColorSpace::SRgb));
    }
    // Detached from the response's bytes.
    picture.detach();
    return picture;
}

}  // namespace

client::Task<client::Result<std::optional<ExportPreview>>> ExportModel::preview(
    QString versionID, std::uint32_t longEdge) {
    assertGuiThread();
    v1::RenderRequest request;
    v1::RenderedPicture& picture = *request.mutable_picture();
    picture.set_version_id(versionID.toStdString());
    picture.set_long_edge(longEdge);
    picture.set_color_space(v1::EXPORT_COLOR_SPACE_DISPLAY_P3);
    picture.set_hdr(true);
    if (settings_.has_frame()) {
        *picture.mutable_frame() = settings_.frame();
    }
    if (isReady() && settings_.has_watermark()) {
        *picture.mutable_watermark() = settings_.watermark();
    }
    request.set_format(v1::EXPORT_FORMAT_JPEG);
    request.set_quality(kPreviewQuality);
    // The caller's task may outlive the model.
    const QPointer<ExportModel> self(this);
    const std::shared_ptr<client::PalomirHost> host = host_;
    client::Result<v1::RenderResponse> rendered =
        co_await client::RenderServiceClient(host).render(request);
    if (!rendered.ok() && refusesHdr(rendered.error())) {
        // A backend that cannot write HDR renditions still renders the
        // standard one, which is all this display shows; its headroom is 0.
        request.mutable_picture()->set_hdr(false);
        client::Result<v1::RenderResponse> standard =
            co_await client::RenderServiceClient(host).render(request);
        rendered = std::move(standard);
    }
    if (!rendered.ok()) {
        co_return client::Result<std::optional<ExportPreview>>(rendered.error());
    }
    std::optional<QImage> decoded = decode(rendered->image());
    if (!decoded) {
        co_return client::Result<std::optional<ExportPreview>>(std::optional<ExportPreview>());
    }
    if (self) {
        recordHeadroom(versionID, rendered->hdr_headroom_stops());
    }
    // No HDR display exists here, so no HDR picture is decoded.
    std::optional<ExportPreview> preview(ExportPreview(std::move(*decoded), std::nullopt));
    co_return client::Result<std::optional<ExportPreview>>(std::move(preview));
}

void ExportModel::recordHeadroom(const QString& versionID, double stops) {
    const auto found = headrooms_.find(versionID);
    if (found != headrooms_.end() && found->second == stops) {
        return;
    }
    headrooms_.insert_or_assign(versionID, stops);
    emit headroomsChanged();
}

bool ExportModel::hasHDR(const QString& versionID) const {
    const auto found = headrooms_.find(versionID);
    return found != headrooms_.end() && found->second > 0.0;
}

bool ExportModel::anyHDR(const std::vector<QString>& versionIDs) const {
    return std::any_of(versionIDs.begin(), versionIDs.end(),
                       [this](const QString& id) { return hasHDR(id); });
}

}  // namespace palomir::exporting
