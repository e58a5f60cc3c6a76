#pragma once

#include <QImage>
#include <QRect>

namespace palomir::style::detail {

// Blurs an ARGB32_Premultiplied `image` in place to exactly the pixels
// blurImage(image, radius) gives, working only over the part that is not
// transparent and its spread: a glow layer is mostly empty, and it is blurred
// anew for every frame. Returns the rectangle outside which the result is
// transparent (empty when all of it is). Radii above 12 pixels, and images of
// another format, go through blurImage itself.
QRect blurLayer(QImage& image, double radius);

}  // namespace palomir::style::detail
