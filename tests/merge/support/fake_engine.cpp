/*
 * Serves photos from memory, or merged DNG files from disk, as rendered frames. read_frame picks
 * the photo, builds a mapping from output pixels back to frame points, and samples each point with
 * light_at on a second thread that passes finished bands to reading.take. The caller waits in
 * join, so the locals and the record shared with that thread stay alive. Readings that get past
 * the checks on scale, path and rendered photos leave a record in readings_. full_size_values goes
 * through the same path at scale 1.
 */
#include "fake_engine.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>
#include <thread>

#include "merged_dng.hpp"
#include "palomir/engine/render_request.hpp"
#include "palomir/merge/point_mapping.hpp"

namespace palomir::merge::testing {
namespace {

std::string shortest(double value) {
    // The longest shortest-form double takes 24 characters, so 32 is enough. to_chars writes no
    // terminator, hence the string is built from the end pointer; 1.5 gives "1.5".
    char text[32];
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    return std::string(text, end);
}

// The photo's light at a frame point measured from its centre in
// full-resolution pixels: red, green, blue and coverage.
void light_at(const FakePhoto& photo, double x, double y, float* out) {
    const double width = photo.full_size.width;
    const double height = photo.full_size.height;
    // Written as a negated "inside" test so that a NaN coordinate also counts as outside. Points
    // exactly on the frame's edge are inside.
    if (!(std::abs(x) <= width / 2 && std::abs(y) <= height / 2)) {
        std::fill_n(out, 4, 0.0f);
        return;
    }
    const detail::Luminance& picture = photo.picture;
    const double last_x = picture.width - 1.0;
    const double last_y = picture.height - 1.0;
    // Picture pixel centres lie at +0.5, so subtracting 0.5 turns a position into an index. With a
    // frame 400 wide and a picture 100 wide, x = -198 gives 2 * 100 / 400 - 0.5 = 0, the first
    // column exactly. The clamp repeats the border values in the outer half pixel; the picture
    // needs at least one pixel each way.
    const double u = std::clamp((x + width / 2) * picture.width / width - 0.5, 0.0, last_x);
    const double v = std::clamp((y + height / 2) * picture.height / height - 0.5, 0.0, last_y);
    const auto i0 = static_cast<std::size_t>(u);
    const auto j0 = static_cast<std::size_t>(v);
    // In the last column or row the neighbour is the pixel itself, which keeps the lookup inside
    // the values.
    const std::size_t i1 = std::min<std::size_t>(i0 + 1, picture.width - 1);
    const std::size_t j1 = std::min<std::size_t>(j0 + 1, picture.height - 1);
    const std::size_t w = picture.width;
    const auto at = [&](std::size_t i, std::size_t j) {
        return static_cast<double>(picture.values[j * w + i]);
    };
    const double fx = u - static_cast<double>(i0);
    const double fy = v - static_cast<double>(j0);
    const double top = at(i0, j0) + fx * (at(i1, j0) - at(i0, j0));
    const double bottom = at(i0, j1) + fx * (at(i1, j1) - at(i0, j1));
    const auto value = static_cast<float>(top + fy * (bottom - top));
    out[0] = photo.tint[0] * value;
    out[1] = photo.tint[1] * value;
    out[2] = photo.tint[2] * value;
    // Coverage tells black light inside the frame from the all-zero pixel outside it.
    out[3] = 1.0f;
}

// A merged DNG file on disk (a merge's intermediate result) as a grey photo
// of its green light.
std::optional<FakePhoto> merged_photo(const std::filesystem::path& path) {
    const std::optional<MergedDng> dng = read_merged_dng(path);
    if (!dng) {
        return std::nullopt;
    }
    FakePhoto photo;
    photo.full_size = pipeline::ImageSize{dng->width, dng->height};
    photo.picture.width = dng->width;
    photo.picture.height = dng->height;
    // The picture is as large as the frame, so a reading at scale 1 returns the file's green
    // samples without blending. tint keeps its default of 1, which makes the photo grey.
    photo.picture.values.resize(std::size_t{dng->width} * dng->height);
    for (std::size_t i = 0; i < photo.picture.values.size(); ++i) {
        photo.picture.values[i] = dng->light[i * 3 + 1];
    }
    return photo;
}

}  // namespace

void FakeEngine::add_photo(const std::filesystem::path& path, FakePhoto photo) {
    // A second photo for the same path replaces the first.
    photos_[path] = std::move(photo);
}

Result<FrameDescription> FakeEngine::read_frame(const std::filesystem::path& path,
                                                const document::EditDocument&,
                                                const engine::LibraryDefinitions&,
                                                FrameReading reading, std::stop_token stop) {
    const double scale = reading.scale;
    // The negated form rejects NaN along with zero, negative values and anything above 1.
    if (!(scale > 0.0 && scale <= 1.0)) {
        return invalid_argument("scale", "the scale " + shortest(scale) + " is not in (0, 1]",
                                "an argument is not valid");
    }
    // An added photo wins over a file at the same path; the disk is read only when the path is not
    // in photos_.
    const auto found = photos_.find(path);
    const std::optional<FakePhoto> merged =
        found == photos_.end() ? merged_photo(path) : std::nullopt;
    if (found == photos_.end() && !merged) {
        return Error(ErrorCode::file_missing, "the file is missing")
            .with_detail("path", path.string());
    }
    // Refers either to the local optional or to the map's entry. Both outlive the render thread,
    // which is joined before this method returns.
    const FakePhoto& photo = merged ? *merged : found->second;
    if (photo.rendered) {
        return Error(ErrorCode::decode_unsupported, "a picture cannot be merged")
            .with_detail("reason",
                         std::string("the photo is a rendered picture, not camera raw data"));
    }
    // The refusals above leave no record, while a transform without an inverse, found below,
    // leaves one with no bands. on_engine_thread starts true because each band can only clear it.
    readings_.push_back(FakeReadingRecord{
        .path = path,
        .scale = scale,
        .aligned = reading.alignment.has_value(),
        .on_engine_thread = true,
        .bands = 0,
        .probed = {},
    });
    // This reference holds only until readings_ grows again, so nothing during the render may add
    // another record.
    FakeReadingRecord& record = readings_.back();

    const pipeline::ImageSize full = photo.full_size;
    const auto& alignment = reading.alignment;
    const pipeline::ImageSize size =
        engine::scaled_size(alignment ? alignment->canvas : full, scale);
    // The transform leads from the frame to the canvas, but rendering asks for the frame point
    // behind each output pixel, so the inverse is needed. A map already leads from canvas to frame
    // and is used as it is.
    std::optional<color::Matrix3> to_frame;
    if (alignment && !alignment->map) {
        to_frame = color::inverse(alignment->transform);
        if (!to_frame) {
            return invalid_argument("transform", "the transform cannot be inverted",
                                    "an argument is not valid");
        }
    }
    // The frame point of an output pixel centre; none where nothing lands.
    const auto frame_point = [&](double px, double py) -> std::optional<operators::ImagePoint> {
        // Uses the ratio of the two sizes, not the scale, so that the output spans the frame edge
        // to edge even if its size was rounded. For 400 pixels read as 100, the first centre 0.5
        // gives 0.5 * 4 - 200 = -198.
        if (!alignment) {
            return operators::ImagePoint{px * full.width / size.width - full.width / 2.0,
                                         py * full.height / size.height - full.height / 2.0};
        }
        // Output centre and canvas centre coincide, and dividing by the scale returns to
        // full-resolution pixels: at scale 0.25 and 100 pixels wide, px = 51 lies 4 right of the
        // centre.
        const operators::ImagePoint canvas{(px - size.width / 2.0) / scale,
                                           (py - size.height / 2.0) / scale};
        if (alignment->map) {
            return alignment->map(canvas);
        }
        const std::optional<detail::Point> point = detail::map_point(*to_frame, canvas.x, canvas.y);
        if (!point) {
            return std::nullopt;
        }
        return operators::ImagePoint{point->x, point->y};
    };

    if (alignment) {
        // Runs on the caller's thread before rendering, so the probes are recorded, in the order
        // of warp_probes, even if the reading is stopped at once.
        for (const operators::ImagePoint& probe : warp_probes) {
            // The probe's output pixel at full scale maps back to it exactly.
            record.probed.push_back(alignment->map
                                        ? alignment->map(probe)
                                        : frame_point(probe.x * scale + size.width / 2.0,
                                                      probe.y * scale + size.height / 2.0));
        }
    }

    // Taken here because inside the lambda get_id would name the render thread.
    const std::thread::id caller = std::this_thread::get_id();
    Status outcome;
    // The callbacks run on this thread and must not throw: an exception leaving a thread's
    // function terminates the program.
    std::thread render([&] {
        std::vector<float> band;
        for (std::uint32_t first = 0; first < size.height; first += band_rows) {
            // Checked once before each band. A stop requested earlier yields no bands, and one
            // requested during the last band no longer changes the result.
            if (stop.stop_requested()) {
                outcome = engine::render_not_finished("the render was stopped");
                return;
            }
            // The last band may be shorter: 150 rows at 64 a band give 64, 64 and 22. band_rows
            // must be above zero for the loop to advance.
            const std::uint32_t rows = std::min(band_rows, size.height - first);
            // Zeroing the reused buffer leaves pixels without a frame point at no light and no
            // coverage.
            band.assign(std::size_t{size.width} * rows * 4, 0.0f);
            for (std::uint32_t r = 0; r < rows; ++r) {
                for (std::uint32_t x = 0; x < size.width; ++x) {
                    float* out = band.data() + (std::size_t{r} * size.width + x) * 4;
                    const auto point = frame_point(x + 0.5, first + r + 0.5);
                    if (point) {
                        light_at(photo, point->x, point->y, out);
                    }
                }
            }
            record.on_engine_thread =
                record.on_engine_thread && std::this_thread::get_id() != caller;
            // Counted before the band is handed over, so a band that take refuses is included.
            // After a refusal neither progress nor after_band is called.
            ++record.bands;
            outcome = reading.take(size, first, rows, band);
            if (!outcome.ok()) {
                return;
            }
            if (reading.progress) {
                reading.progress(static_cast<double>(first + rows) / size.height);
            }
            // A stop requested in this hook takes effect before the next band.
            if (after_band) {
                after_band();
            }
        }
    });
    // After the join, outcome and record can be read without a lock, as the thread that wrote them
    // has ended.
    render.join();
    if (!outcome.ok()) {
        return std::move(outcome).error();
    }
    // size is that of the output, taken from the canvas when aligned; full_size stays the photo's
    // own.
    return FrameDescription{
        .size = size,
        .full_size = full,
        .metadata = photo.facts,
        .as_shot = photo.white,
        .lens = photo.lens,
    };
}

Result<document::EditDocument> FakeEngine::initial_document(const std::filesystem::path& path) {
    if (photos_.find(path) == photos_.end() && !read_merged_dng(path)) {
        return Error(ErrorCode::file_missing, "the file is missing")
            .with_detail("path", path.string());
    }
    return document::default_document(document::DocumentSource{});
}

std::vector<float> full_size_values(FakeEngine& engine, const std::filesystem::path& path,
                                    const document::EditDocument& document) {
    std::vector<float> values;
    FrameReading reading;
    reading.scale = 1.0;
    reading.take = [&values](pipeline::ImageSize, std::uint32_t, std::uint32_t,
                             std::span<const float> band) {
        // Samples are red, green, blue and coverage, so green sits at 1, 5, 9 and so on. The
        // values are copied because the engine reuses the band's buffer.
        for (std::size_t i = 1; i < band.size(); i += 4) {
            values.push_back(band[i]);
        }
        return Status();
    };
    (void)engine.read_frame(path, document, {}, std::move(reading), {});
    // The call's result is dropped, so a refused reading shows up as an empty vector. The call
    // also adds to the engine's readings.
    return values;
}

}  // namespace palomir::merge::testing
