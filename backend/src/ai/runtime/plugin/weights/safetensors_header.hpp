#pragma once

// The header of a safetensors file, read without the inference library so
// that it can be fuzzed on its own: eight bytes of little-endian header
// length, that many bytes of JSON naming each tensor's element type, shape and
// byte range in the data that follows, then the data. Every range is checked
// against the shape, the element size and the file: a malformed or truncated
// file is refused with the reason, never read out of bounds.
//
// Pure functions; any thread.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace palomir::ai::plugin {

enum class ElementType : std::uint8_t { f64, f32, f16, bf16, i64, i32, i16, i8, u8, boolean };

// Bytes per element of `type`.
std::size_t element_size(ElementType type);

struct SafetensorsEntry {
    std::string name;
    ElementType type = ElementType::f32;
    std::vector<std::int64_t> shape;
    // Offsets into the file (not into the data): the tensor's bytes are
    // [begin, end).
    std::uint64_t begin = 0;
    std::uint64_t end = 0;
};

struct SafetensorsHeader {
    // In the order of their data.
    std::vector<SafetensorsEntry> entries;
    // Empty when the header is sound; else why the file is refused.
    std::string problem;
};

// Headers longer than this are refused (the format's own readers refuse
// anything above 100 MB).
inline constexpr std::uint64_t k_safetensors_max_header = 100'000'000;

// Reads the header from `prefix`, the file's first bytes (at least the eight
// of the length and the header itself; more may follow), for a file of
// `file_size` bytes in all.
SafetensorsHeader read_safetensors_header(std::string_view prefix, std::uint64_t file_size);

}  // namespace palomir::ai::plugin
