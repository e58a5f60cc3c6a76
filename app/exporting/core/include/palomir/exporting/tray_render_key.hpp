#pragma once

// What a tray photo's preview is rendered for: its pixel long edge, the
// picture frame and the watermark that apply. A tile renders again whenever
// the key changes; its rendered preview stays shown as long as the frame is
// the same. Plain value; any thread.

#include <cstdint>
#include <optional>

#include "palomir/v1/export_service.pb.h"

namespace palomir::exporting {

struct TrayRenderKey {
    std::uint32_t longEdge = 256;
    std::optional<palomir::v1::PictureFrame> frame;
    std::optional<palomir::v1::Watermark> watermark;

    // Field by field, the messages by contents.
    friend bool operator==(const TrayRenderKey& a, const TrayRenderKey& b);
};

// Both absent, or both present with equal contents.
bool sameFrame(const std::optional<palomir::v1::PictureFrame>& a,
               const std::optional<palomir::v1::PictureFrame>& b);

}  // namespace palomir::exporting
