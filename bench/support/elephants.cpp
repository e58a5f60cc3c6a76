/*
 * Decodes the picture once and derives from it the mosaic and linear DNG files that benchmarks
 * open. Results are kept in function-local statics, so later calls return the same reference
 * without decoding or writing again. A failure is kept too, as an empty value. Both DNG functions
 * look at the decoded samples first, so the temporary folder is made only when there are pixels to
 * write.
 */
#include "elephants.hpp"

#include <unistd.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <vector>

#include "elephants_mosaic.hpp"
#include "palomir/io/dng_writer.hpp"

namespace palomir::bench {
namespace {

std::filesystem::path folder() {
    return std::filesystem::temp_directory_path() /
           ("palomir-elephants-" + std::to_string(getpid()));
}

// The temporary folder, made on first use and removed at exit.
const std::filesystem::path& files_folder() {
    static const std::filesystem::path made = [] {
        std::filesystem::create_directories(folder());
        // Registered before `made` is fully constructed, so the handler runs after `made` is
        // destroyed; that is why it builds the path anew with folder().
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(folder(), ignored);
        });
        return folder();
    }();
    return made;
}

// Undoes the sRGB transfer curve, a straight line near black and a power above it: 0.5 gives about
// 0.214.
float linear_of(float encoded) {
    return encoded <= 0.04045f ? encoded / 12.92f : std::pow((encoded + 0.055f) / 1.055f, 2.4f);
}

// The half float the linear DNG stores, converted by the compiler. GCC has
// _Float16 on the targets we build for; clang 14, with which clang-tidy 14
// reads this file, lacks it on x86-64 and has only __fp16 there, a storage
// type whose conversion from float rounds to nearest even as well.
#if defined(__FLT16_MAX__)
using Half = _Float16;
#else
using Half = __fp16;
#endif

float linear_at(std::uint32_t x, std::uint32_t y, int channel) {
    const io::RgbSamples& rgb = elephants();
    // Rows of interleaved channels; the size_t operand keeps the index from being computed in 32
    // bits. At width 5640, x 2, y 1, channel 1 is value 16927.
    return linear_of(rgb.values[(std::size_t{y} * rgb.width + x) * 3 + channel]);
}

}  // namespace

const io::RgbSamples& elephants() {
    static const io::RgbSamples samples = [] {
        std::ifstream in(k_elephants, std::ios::binary);
        const std::vector<char> chars(std::istreambuf_iterator<char>(in), {});
        std::vector<std::byte> bytes(chars.size());
        std::memcpy(bytes.data(), chars.data(), chars.size());
        if (bytes.empty()) return io::RgbSamples{};
        Result<io::RgbSamples> rgb = io::read_rgb_samples(bytes);
        return rgb ? std::move(rgb).value() : io::RgbSamples{};
    }();
    return samples;
}

const std::string& elephants_mosaic_dng(Mosaic mosaic) {
    static std::array<std::optional<std::string>, 2> paths;
    std::optional<std::string>& path = paths[mosaic == Mosaic::bayer ? 0 : 1];
    if (path) return *path;
    // An engaged but empty path marks the attempt before anything can fail, so a missing picture
    // or a failed write is not tried again.
    path.emplace();
    if (elephants().values.empty()) return *path;
    // The same maker as the tests' synthetic RAW fixtures, at the full size.
    const std::filesystem::path file =
        files_folder() / (mosaic == Mosaic::bayer ? "bayer.dng" : "xtrans.dng");
    const Status written = palomir::testing::write_elephants_mosaic(
        file, elephants(),
        mosaic == Mosaic::bayer ? palomir::testing::ElephantsPattern::bayer_rggb
                                : palomir::testing::ElephantsPattern::xtrans,
        elephants().width,
        {"Palomir", mosaic == Mosaic::bayer ? "Benchmark Mosaic" : "Benchmark X-Trans", "", ""});
    if (written) *path = file.string();
    return *path;
}

const std::string& elephants_linear_dng() {
    static const std::string path = [] {
        if (elephants().values.empty()) return std::string();
        const std::uint32_t width = elephants().width;
        io::DngDescription description;
        description.width = width;
        description.height = elephants().height;
        description.camera = {"Palomir", "Benchmark Linear", "", ""};
        // `samples` begins at picture row `first`, so it is indexed by r alone while the picture
        // is read at first + r.
        const io::DngRowSource rows = [&](std::uint32_t first, std::uint32_t count,
                                          std::span<std::uint16_t> samples) -> Status {
            for (std::uint32_t r = 0; r < count; ++r) {
                for (std::uint32_t x = 0; x < width; ++x) {
                    for (int c = 0; c < 3; ++c) {
                        const auto half = static_cast<Half>(linear_at(x, first + r, c));
                        // Copies the bits, not the number: 1.0 is stored as 0x3C00, where a
                        // conversion to integer would store 1.
                        std::memcpy(&samples[(std::size_t{r} * width + x) * 3 + c], &half, 2);
                    }
                }
            }
            return Status();
        };
        const std::filesystem::path file = files_folder() / "linear.dng";
        if (!io::write_dng(file, description, rows, ExistingFile::replace)) return std::string();
        return file.string();
    }();
    return path;
}

}  // namespace palomir::bench
