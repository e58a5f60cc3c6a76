#include <cstdint>

#include "palomir/map/map_canvas.hpp"

namespace palomir::map {
namespace {

constexpr int kGrainSide = 128;
// The bytes 0, then "PALOMIR" in ASCII, most significant first.
constexpr std::uint64_t kGrainSeed = 0x0050414C4F4D4952ULL;

// SplitMix64: the state advances before each output.
class SplitMix64 {
  public:
    explicit SplitMix64(std::uint64_t seed) : state_(seed) {}
    std::uint64_t next() {
        state_ += 0x9E3779B97F4A7C15ULL;
        std::uint64_t z = state_;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }

  private:
    std::uint64_t state_;
};

// A grey level around the middle: from 38 to 217.
std::uint8_t greyOf(std::uint64_t z) {
    const double v = static_cast<double>(z % 1000) / 1000;
    double g = (v - 0.5) * 180 + 128;
    if (g < 0) g = 0;
    if (g >= 255) g = 255;
    return static_cast<std::uint8_t>(g);
}

}  // namespace

QImage MapCanvas::makeGrainTile() {
    QImage tile(kGrainSide, kGrainSide, QImage::Format_Grayscale8);
    if (tile.isNull()) return tile;
    SplitMix64 random(kGrainSeed);
    for (int y = 0; y < kGrainSide; ++y) {
        uchar* row = tile.scanLine(y);
        for (int x = 0; x < kGrainSide; ++x) row[x] = greyOf(random.next());
    }
    return tile;
}

const QImage& MapCanvas::grainTile() {
    // Built by the first caller; readers on every thread share its bytes.
    static const QImage tile = makeGrainTile();
    return tile;
}

}  // namespace palomir::map
