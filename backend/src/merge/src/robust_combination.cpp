// The outlier-rejecting average: every frame is kept on disk as half floats,
// and each pixel of the result is the mean of the samples whose luminance lies
// near the samples' median, so what moved through one frame drops out. Only
// 16 rows of every frame are in memory at a time.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <string>
#include <system_error>
#include <vector>

#include "combination_kinds.hpp"
#include "palomir/foundation/check.hpp"
#include "palomir/foundation/temporary_files.hpp"
#include "palomir/merge/half_bits.hpp"

namespace palomir::merge::detail {
namespace {

// The chunk buffer grows with width and frame count but not with height: 30 frames of 6000 pixels
// across need 6000 x 16 x 8 x 30 bytes, about 23 MB.
constexpr std::uint32_t kChunkRows = 16;
// Four half floats of two bytes each. This must match the layout that add() writes, because
// result() turns row numbers into file offsets with it.
constexpr std::size_t kCombinationBytesPerPixel = 8;

// Serves failed opens, writes and reads alike. The error number is a parameter so that callers
// hand over errno at once, before a later call such as close can change it.
Error kept_frame_error(const std::filesystem::path& path, int error_number) {
    return Error(ErrorCode::file_write_failed, "a frame of the merge could not be kept on disk")
        .with_detail("path", path.string())
        .with_detail("reason", std::generic_category().message(error_number));
}

// Widens a half to a float without rounding. A normal value only needs its exponent moved from
// bias 15 to bias 127, hence the 112: 0x3C00 has exponent 15 and mantissa 0, which becomes
// exponent 127 and so 1.0.
float combination_half_value(std::uint16_t bits) {
    const std::uint32_t sign = static_cast<std::uint32_t>(bits & 0x8000u) << 16;
    const std::uint32_t exponent = (bits >> 10) & 0x1Fu;
    const std::uint32_t mantissa = bits & 0x3FFu;
    // Infinities and NaNs keep an all-ones exponent, and the shifted mantissa keeps a NaN a NaN.
    if (exponent == 0x1Fu) {
        return std::bit_cast<float>(sign | 0x7F800000u | (mantissa << 13));
    }
    if (exponent == 0) {
        // Subnormal halves are exact multiples of 2^-24.
        const float magnitude = static_cast<float>(mantissa) * 0x1p-24f;
        return sign != 0 ? -magnitude : magnitude;
    }
    return std::bit_cast<float>(sign | ((exponent + 112u) << 23) | (mantissa << 13));
}

// Every half's float, so that reading back costs a lookup a value.
const std::vector<float>& half_values() {
    // Built on the first call and then shared. The language makes this initialisation safe when
    // several threads arrive together.
    static const std::vector<float> table = [] {
        std::vector<float> values(65536);
        for (std::uint32_t bits = 0; bits < 65536; ++bits) {
            values[bits] = combination_half_value(static_cast<std::uint16_t>(bits));
        }
        return values;
    }();
    return table;
}

// Writes the whole buffer, resuming after interruptions and partial writes.
bool write_all(int descriptor, const std::byte* data, std::size_t size) {
    // On failure errno is still that of the failing write, and callers put it in their error. Part
    // of the buffer may have reached the file by then.
    while (size > 0) {
        const ssize_t written = ::write(descriptor, data, size);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

// Reads exactly `size` bytes at `offset`; a file that ends first fails with EIO.
bool read_all(int descriptor, std::byte* data, std::size_t size, std::uint64_t offset) {
    while (size > 0) {
        // pread takes its position as an argument and leaves the descriptor's own offset alone, so
        // a resumed read must advance `offset` along with `data`.
        const ssize_t got = ::pread(descriptor, data, size, static_cast<off_t>(offset));
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        if (got == 0) {
            // pread reports the end of a file as 0 without setting errno, so a value is set here
            // for the caller's message.
            errno = EIO;
            return false;
        }
        data += got;
        size -= static_cast<std::size_t>(got);
        offset += static_cast<std::uint64_t>(got);
    }
    return true;
}

// Owns one descriptor and closes it exactly once, which is why it cannot be copied. It may hold
// the negative result of a failed open, which the destructor then leaves alone.
class Descriptor {
  public:
    explicit Descriptor(int descriptor) : descriptor_(descriptor) {}
    ~Descriptor() {
        if (descriptor_ >= 0) {
            ::close(descriptor_);
        }
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return descriptor_; }

  private:
    int descriptor_;
};

// The current frame's file, open for appending.
struct FrameWriter {
    FrameWriter(std::filesystem::path file_path, int descriptor)
        : path(std::move(file_path)), file(descriptor) {}

    std::filesystem::path path;
    Descriptor file;
};

// Expects begin() for a frame, then add() for its bands, and result() once the frames are written.
// Bands are appended in call order and `first_row` does not position them, so they must arrive
// from the top without gaps for the offsets in result() to find the right rows.
class Robust final : public Combination {
  public:
    Robust(pipeline::ImageSize size, std::filesystem::path target)
        : Combination(size), target_(std::move(target)) {}

    ~Robust() override {
        // The file still being written is closed before it is removed. Removal uses the overload
        // that reports through an error code, so a file that cannot be deleted does not make the
        // destructor throw.
        writing_.reset();
        for (const std::filesystem::path& file : files_) {
            std::error_code ignored;
            std::filesystem::remove(file, ignored);
        }
    }

    Status begin(const FrameStart& start) override {
        gain_ = static_cast<float>(start.gain);
        // Closes the previous frame's file. If the open below fails, the writer stays null and
        // add() stops at its check instead of appending to the wrong frame.
        writing_.reset();
        // Listed before it is opened, so whatever the open leaves is removed.
        files_.push_back(temporary_path_beside(target_));
        const std::filesystem::path& path = files_.back();
        // Only this process needs the frames: private to the user.
        const int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (descriptor < 0) {
            return kept_frame_error(path, errno);
        }
        writing_ = std::make_unique<FrameWriter>(path, descriptor);
        return {};
    }

    Status add(std::uint32_t first_row, std::uint32_t rows,
               std::span<const float> samples) override {
        check_band(size, first_row, rows, samples.size(), 4);
        PALOMIR_CHECK(writing_ != nullptr, "a frame is begun before its bands are added");
        // The buffer is a member so that its memory is reused from band to band.
        halves_.resize(samples.size());
        const float gain = gain_;
        for (std::size_t i = 0; i < samples.size(); i += 4) {
            halves_[i] = half_bits(gain * samples[i]);
            halves_[i + 1] = half_bits(gain * samples[i + 1]);
            halves_[i + 2] = half_bits(gain * samples[i + 2]);
            // The fourth value is stored without the gain, because result() compares it with 0.5
            // to decide whether the sample counts. With a gain of 0.4 a full 1.0 would turn into
            // 0.4 and the pixel would be lost.
            halves_[i + 3] = half_bits(samples[i + 3]);
        }
        // Unbuffered writes: once write returns, a reader sees the bytes.
        if (!write_all(writing_->file.get(), reinterpret_cast<const std::byte*>(halves_.data()),
                       halves_.size() * sizeof(std::uint16_t))) {
            return kept_frame_error(writing_->path, errno);
        }
        return {};
    }

    // Reads by position and leaves the kept files unchanged, so bands may be asked for in any
    // order and more than once. After a read error, `light` may already hold the chunks finished
    // before it.
    Status result(std::uint32_t first_row, std::uint32_t rows, std::span<float> light) override {
        check_band(size, first_row, rows, light.size(), 3);
        const std::size_t width = size.width;
        const std::size_t frames = files_.size();
        std::vector<std::uint16_t> chunk;
        std::vector<float> luminances;
        std::vector<float> deviations;
        struct Sample {
            float red;
            float green;
            float blue;
            float luminance;
        };
        std::vector<Sample> samples;
        samples.reserve(frames);
        const float* half = half_values().data();
        for (std::uint32_t start = 0; start < rows; start += kChunkRows) {
            // The last chunk may be shorter: 40 rows are handled as 16, 16 and 8.
            const std::uint32_t count = std::min(kChunkRows, rows - start);
            const std::size_t per_frame = width * count * 4;
            // Holds the same rows of one frame after another, so pixel p of frame f starts at f *
            // per_frame + 4 * p.
            chunk.resize(per_frame * frames);
            // The product is formed in 64 bits because a frame's file can exceed 4 GiB. Row 100 of
            // a picture 6000 pixels wide starts at byte 100 x 6000 x 8 = 4,800,000.
            const std::uint64_t offset =
                std::uint64_t{first_row + start} * width * kCombinationBytesPerPixel;
            for (std::size_t f = 0; f < frames; ++f) {
                // Each file is closed again at the end of its turn, so the number of frames is not
                // bounded by the limit on open descriptors.
                const Descriptor file(::open(files_[f].c_str(), O_RDONLY | O_CLOEXEC));
                if (file.get() < 0 ||
                    !read_all(file.get(),
                              reinterpret_cast<std::byte*>(chunk.data() + f * per_frame),
                              per_frame * sizeof(std::uint16_t), offset)) {
                    return kept_frame_error(files_[f], errno);
                }
            }
            float* out = light.data() + std::size_t{start} * width * 3;
            for (std::size_t p = 0; p < width * count; ++p) {
                samples.clear();
                for (std::size_t f = 0; f < frames; ++f) {
                    const std::uint16_t* pixel = chunk.data() + f * per_frame + 4 * p;
                    // Written as a negated comparison so that a NaN is skipped too. A value of
                    // exactly 0.5 does not count.
                    if (!(half[pixel[3]] > 0.5f)) {
                        continue;
                    }
                    const float r = half[pixel[0]];
                    const float g = half[pixel[1]];
                    const float b = half[pixel[2]];
                    samples.push_back(Sample{r, g, b, luminance_of(r, g, b)});
                }
                // Black is stored first and stays where no frame has a usable sample.
                out[3 * p] = 0.0f;
                out[3 * p + 1] = 0.0f;
                out[3 * p + 2] = 0.0f;
                if (samples.empty()) {
                    continue;
                }
                // For an even count this is the upper of the two middle positions: index 2, the
                // third smallest, of four samples.
                const auto middle = static_cast<std::ptrdiff_t>(samples.size() / 2);
                luminances.clear();
                for (const Sample& sample : samples) {
                    luminances.push_back(sample.luminance);
                }
                // nth_element reorders its input, so it works on a copy of the luminances while
                // `samples` keeps each colour with its own luminance.
                std::nth_element(luminances.begin(), luminances.begin() + middle, luminances.end());
                const float median = luminances[static_cast<std::size_t>(middle)];
                deviations.clear();
                for (const Sample& sample : samples) {
                    deviations.push_back(std::abs(sample.luminance - median));
                }
                std::nth_element(deviations.begin(), deviations.begin() + middle, deviations.end());
                // The median deviation hardly reacts to a few far-off samples, which would inflate
                // a standard deviation and widen the limit. With only two samples it is their
                // whole distance, so both are kept wherever the median is not below 0.
                const float spread = deviations[static_cast<std::size_t>(middle)];
                // 3.7065 median deviations are 2.5 standard deviations of a
                // normal spread; the other terms allow for flat, noiseless
                // pixels and a little brightness drift.
                // Held at 0 or more so that the middle sample always counts,
                // also where the median luminance is below 0.
                const float limit = std::max(3.7065f * spread + 1e-4f + 0.02f * median, 0.0f);
                float red = 0.0f;
                float green = 0.0f;
                float blue = 0.0f;
                int kept = 0;
                for (const Sample& sample : samples) {
                    if (std::abs(sample.luminance - median) <= limit) {
                        red += sample.red;
                        green += sample.green;
                        blue += sample.blue;
                        ++kept;
                    }
                }
                // With finite luminances the median sample itself has deviation 0 and passes the
                // test, so `kept` is at least 1 here.
                out[3 * p] = red / static_cast<float>(kept);
                out[3 * p + 1] = green / static_cast<float>(kept);
                out[3 * p + 2] = blue / static_cast<float>(kept);
            }
        }
        return {};
    }

  private:
    std::filesystem::path target_;
    // One path for each begin(), in frame order. Its length is the frame count that result() uses.
    std::vector<std::filesystem::path> files_;
    std::unique_ptr<FrameWriter> writing_;
    float gain_ = 1.0f;
    // The current band as half floats.
    std::vector<std::uint16_t> halves_;
};

}  // namespace

std::unique_ptr<Combination> make_robust(pipeline::ImageSize size,
                                         const std::filesystem::path& target) {
    return std::make_unique<Robust>(size, target);
}

}  // namespace palomir::merge::detail
