/*
 * Compares render keys and their optional protobuf messages, first by presence and then by
 * contents.
 */
#include "palomir/exporting/tray_render_key.hpp"

#include <google/protobuf/util/message_differencer.h>

namespace palomir::exporting {

namespace {

template <typename Message>
bool sameMessage(const std::optional<Message>& a, const std::optional<Message>& b) {
    // With either one absent they are equal only if both are; past this line both hold a value and
    // can be dereferenced.
    if (!a || !b) return a.has_value() == b.has_value();
    return google::protobuf::util::MessageDifferencer::Equals(*a, *b);
}

}  // namespace

bool sameFrame(const std::optional<palomir::v1::PictureFrame>& a,
               const std::optional<palomir::v1::PictureFrame>& b) {
    return sameMessage(a, b);
}

bool operator==(const TrayRenderKey& a, const TrayRenderKey& b) {
    return a.longEdge == b.longEdge && sameMessage(a.frame, b.frame) &&
           sameMessage(a.watermark, b.watermark);
}

}  // namespace palomir::exporting
