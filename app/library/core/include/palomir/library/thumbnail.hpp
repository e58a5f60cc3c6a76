#pragma once

// A decoded thumbnail picture as the library's screens draw it, and what a
// request for one can fail with.

#include <QImage>
#include <utility>
#include <variant>

#include "palomir/client/palomir_error.hpp"
#include "palomir/client/result.hpp"

namespace palomir::library {

// The picture is implicitly shared and never changed after decoding, so copies
// of a Thumbnail may cross threads and share the pixels.
struct Thumbnail {
    explicit Thumbnail(QImage image, bool isRender = false)
        : image(std::move(image)), isRender(isRender) {}

    QImage image;
    // The backend's full render of the current edit; false for an embedded
    // preview, a partial render or an unknown origin.
    bool isRender = false;
};

// The bytes the backend answered with do not decode into a picture.
struct UndecodableThumbnail {
    UndecodableThumbnail() = default;
    bool operator==(const UndecodableThumbnail&) const = default;
};

using ThumbnailFailure = std::variant<client::PalomirError, UndecodableThumbnail>;
using ThumbnailResult = client::Result<Thumbnail, ThumbnailFailure>;

}  // namespace palomir::library
