#pragma once

// An engine for merge tests: it knows a few photos, each a grey picture
// stretched over the frame (linear light, optionally tinted), and reads them
// as the real engine reads merge frames: at a scale, optionally warped onto a
// canvas by a homography or a point function in centred full-resolution
// pixels, handed over in bands from the top on a thread of its own while the
// caller waits, with progress and the stop token honoured. Its light is the
// scene light before the white balance, whatever the document says; the
// description reports the photo's scene white. Rendered pictures are refused.
// A path it was not given that holds a merged DNG file is read as a grey photo
// of that file's green light, so merges of merges can be followed.
//
// Threads: configure it before a merge; read_frame may not run twice at once.

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "palomir/merge/luminance.hpp"
#include "palomir/merge/merge.hpp"
#include "palomir/merge/merge_engine.hpp"
#include "palomir/operators/image_point.hpp"

namespace palomir::merge::testing {

struct FakePhoto {
    pipeline::ImageSize full_size;
    // Stretched over the whole frame; may be smaller than the full size (a
    // quarter-size picture is read at scale 0.25 pixel for pixel).
    detail::Luminance picture;
    // Red, green and blue as multiples of the picture's value.
    std::array<float, 3> tint{1.0f, 1.0f, 1.0f};
    PhotoFacts facts{};
    color::Chromaticity white{0.3457, 0.3585};
    std::optional<io::LensCorrection> lens{};
    // A rendered picture (a JPEG), which cannot be merged.
    bool rendered = false;
};

// One call of read_frame as the engine saw it.
struct FakeReadingRecord {
    std::filesystem::path path;
    double scale = 0.0;
    bool aligned = false;
    // Every band and progress call ran on another thread than the caller's.
    bool on_engine_thread = true;
    std::size_t bands = 0;
    // For a warped reading, the frame point (centred full-resolution pixels)
    // of each of the engine's warp probes; nothing where the warp gives none.
    std::vector<std::optional<operators::ImagePoint>> probed{};
};

class FakeEngine final : public MergeEngine {
  public:
    void add_photo(const std::filesystem::path& path, FakePhoto photo);

    Result<FrameDescription> read_frame(const std::filesystem::path& path,
                                        const document::EditDocument& document,
                                        const engine::LibraryDefinitions& definitions,
                                        FrameReading reading, std::stop_token stop) override;
    Result<document::EditDocument> initial_document(const std::filesystem::path& path) override;

    const std::vector<FakeReadingRecord>& readings() const { return readings_; }

    // Canvas points (centred full-resolution pixels) that every warped
    // reading maps to the frame and records, so a test can see the warp.
    std::vector<operators::ImagePoint> warp_probes;
    // Rows a band, 64 unless set.
    std::uint32_t band_rows = 64;
    // Called on the engine's thread after each band was handed over.
    std::function<void()> after_band;

  private:
    std::map<std::filesystem::path, FakePhoto> photos_;
    std::vector<FakeReadingRecord> readings_;
};

// The picture the engine serves for `path` at full size, one float a pixel
// (its green samples).
std::vector<float> full_size_values(FakeEngine& engine, const std::filesystem::path& path,
                                    const document::EditDocument& document);

}  // namespace palomir::merge::testing
