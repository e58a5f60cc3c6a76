// Decode throughput of each LUT encoding's transfer curve over 16 M floats,
// the per-pixel work of the lookup-table operator's CPU path. Baselines in the
// same run: a copy of the same bytes and a plain multiply over them.

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "palomir/color/lut_encoding.hpp"
#include "palomir/color/lut_transfer.hpp"

namespace {

constexpr std::size_t k_values = std::size_t{16} << 20;

// Code values spread over [0, 1), so that every curve takes both its formulas.
const std::vector<float>& codes() {
    static const std::vector<float> values = [] {
        std::vector<float> filled(k_values);
        std::uint32_t x = 0x9e3779b9u;
        for (float& v : filled) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            v = static_cast<float>(x >> 8) * (1.0f / 16777216.0f);
        }
        return filled;
    }();
    return values;
}

void report(benchmark::State& state) {
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * k_values));
    state.SetBytesProcessed(
        static_cast<std::int64_t>(state.iterations() * k_values * sizeof(float)));
}

void BM_BaselineCopy(benchmark::State& state) {
    const std::vector<float>& in = codes();
    std::vector<float> out(in.size());
    for (auto _ : state) {
        std::memcpy(out.data(), in.data(), in.size() * sizeof(float));
        benchmark::ClobberMemory();
    }
    report(state);
}
BENCHMARK(BM_BaselineCopy)->Unit(benchmark::kMillisecond);

void BM_BaselineMultiply(benchmark::State& state) {
    const std::vector<float>& in = codes();
    std::vector<float> out(in.size());
    for (auto _ : state) {
        for (std::size_t i = 0; i < in.size(); ++i) {
            out[i] = in[i] * 1.5f;
        }
        benchmark::ClobberMemory();
    }
    report(state);
}
BENCHMARK(BM_BaselineMultiply)->Unit(benchmark::kMillisecond);

void BM_DecodeLutEncoding(benchmark::State& state) {
    const auto encoding = static_cast<palomir::color::LutEncoding>(state.range(0));
    const palomir::color::LutEncodingInfo& info = palomir::color::lut_encoding_info(encoding);
    state.SetLabel(std::string(info.id));
    const std::vector<float>& in = codes();
    std::vector<float> out(in.size());
    for (auto _ : state) {
        palomir::color::decode_lut_transfer(info.transfer, in, out);
        benchmark::ClobberMemory();
    }
    report(state);
}
BENCHMARK(BM_DecodeLutEncoding)->DenseRange(0, 10)->Unit(benchmark::kMillisecond);

}  // namespace
