/*
 * Turns lists of numbers into the bytes of TIFF files, DNG opcode lists and GainMap parameters.
 * ByteWriter does the byte ordering for the other builders. TiffBuilder collects entries and lays
 * them out only in build, when the size of the directory is known. Opcode lists are built on their
 * own and go into a TIFF as undefined bytes. Counts, types and offsets are not checked against the
 * values, so tests can also make malformed files.
 */
#pragma once

// Builds TIFF and DNG structures and DNG opcode lists byte by byte, so tests
// state exactly what lies where. Header-only test support.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace palomir::io::testing {

using Bytes = std::vector<std::byte>;

// Appends numbers in one byte order.
class ByteWriter {
  public:
    // The byte order is fixed here for all numbers the writer appends.
    explicit ByteWriter(bool little_endian) : little_(little_endian) {}

    ByteWriter& u8(std::uint8_t v) {
        bytes_.push_back(std::byte{v});
        return *this;
    }
    ByteWriter& u16(std::uint16_t v) { return put(v, 2); }
    ByteWriter& u32(std::uint32_t v) { return put(v, 4); }
    // The cast keeps the two's complement bits, so -2 is written as FFFE.
    ByteWriter& i16(std::int16_t v) { return put(static_cast<std::uint16_t>(v), 2); }
    ByteWriter& i32(std::int32_t v) { return put(static_cast<std::uint32_t>(v), 4); }
    // The bit pattern is written, not a converted value: 1.0f becomes 3F800000, and NaN or
    // infinity can be written too.
    ByteWriter& f32(float v) { return put(std::bit_cast<std::uint32_t>(v), 4); }
    ByteWriter& f64(double v) { return put(std::bit_cast<std::uint64_t>(v), 8); }
    // Writes the characters alone, with no length and no zero byte at the end. A caller that needs
    // one adds it, as ascii does.
    ByteWriter& text(std::string_view s) {
        for (const char c : s) u8(static_cast<std::uint8_t>(c));
        return *this;
    }
    // The bytes are copied as they are, so they must already be in the wanted order.
    ByteWriter& append(std::span<const std::byte> b) {
        bytes_.insert(bytes_.end(), b.begin(), b.end());
        return *this;
    }

    const Bytes& bytes() const { return bytes_; }
    // Moves the bytes out, so a writer is meant to be finished once this is called.
    Bytes take() { return std::move(bytes_); }

  private:
    ByteWriter& put(std::uint64_t v, int size) {
        for (int i = 0; i < size; ++i) {
            // Picks which byte of v comes next. For 0x1234 with size 2, little-endian shifts by 0
            // and then 8 and gives 34 12, while big-endian shifts by 8 and then 0 and gives 12 34.
            const int shift = little_ ? 8 * i : 8 * (size - 1 - i);
            bytes_.push_back(static_cast<std::byte>((v >> shift) & 0xFF));
        }
        return *this;
    }

    bool little_;
    Bytes bytes_;
};

// A TIFF file with one directory (IFD0) at byte 8: the entries in the order
// added, a next-IFD offset of 0, then the values that do not fit in an entry.
class TiffBuilder {
  public:
    explicit TiffBuilder(bool little_endian = true) : little_(little_endian) {}

    bool little_endian() const { return little_; }

    // An entry whose value bytes are already in the file's byte order.
    TiffBuilder& entry(std::uint16_t tag, std::uint16_t type, std::uint32_t count, Bytes value) {
        // The count is stored as given and need not match the value's length. The empty optional
        // leaves it to build to place the value inline or behind the directory.
        entries_.push_back({tag, type, count, std::move(value), std::nullopt});
        return *this;
    }
    // An entry whose value field holds `field` as stored, with no value written.
    TiffBuilder& entry_field(std::uint16_t tag, std::uint16_t type, std::uint32_t count,
                             std::uint32_t field) {
        // build writes this number in place whatever the type and count say, so a test can state
        // an offset that points anywhere, even past the end of the file.
        entries_.push_back({tag, type, count, {}, field});
        return *this;
    }

    TiffBuilder& bytes(std::uint16_t tag, const std::vector<std::uint8_t>& values) {
        ByteWriter w = writer();
        for (const auto v : values) w.u8(v);
        return entry(tag, 1, static_cast<std::uint32_t>(values.size()), w.take());
    }
    TiffBuilder& ascii(std::uint16_t tag, std::string_view text) {  // adds the zero byte
        ByteWriter w = writer();
        // The zero byte belongs to the count: "ab" is stored with a count of 3.
        w.text(text).u8(0);
        return entry(tag, 2, static_cast<std::uint32_t>(text.size() + 1), w.take());
    }
    TiffBuilder& undefined(std::uint16_t tag, std::span<const std::byte> value) {
        return entry(tag, 7, static_cast<std::uint32_t>(value.size()),
                     Bytes(value.begin(), value.end()));
    }
    TiffBuilder& shorts(std::uint16_t tag, const std::vector<std::uint16_t>& values) {
        ByteWriter w = writer();
        for (const auto v : values) w.u16(v);
        return entry(tag, 3, static_cast<std::uint32_t>(values.size()), w.take());
    }
    TiffBuilder& longs(std::uint16_t tag, const std::vector<std::uint32_t>& values) {
        ByteWriter w = writer();
        for (const auto v : values) w.u32(v);
        return entry(tag, 4, static_cast<std::uint32_t>(values.size()), w.take());
    }
    TiffBuilder& rationals(std::uint16_t tag,
                           const std::vector<std::pair<std::uint32_t, std::uint32_t>>& values) {
        ByteWriter w = writer();
        // The count below is the number of pairs, not of integers: two rationals take 16 bytes and
        // have a count of 2.
        for (const auto& [n, d] : values) w.u32(n).u32(d);
        return entry(tag, 5, static_cast<std::uint32_t>(values.size()), w.take());
    }
    TiffBuilder& srationals(std::uint16_t tag,
                            const std::vector<std::pair<std::int32_t, std::int32_t>>& values) {
        ByteWriter w = writer();
        for (const auto& [n, d] : values) w.i32(n).i32(d);
        return entry(tag, 10, static_cast<std::uint32_t>(values.size()), w.take());
    }
    // Each value as a signed rational over 10000.
    TiffBuilder& decimals(std::uint16_t tag, const std::vector<double>& values) {
        std::vector<std::pair<std::int32_t, std::int32_t>> fractions;
        for (const double v : values) {
            // The cast truncates towards zero, so half a unit is added away from zero to round to
            // the nearest: -0.05 becomes -500.5 and then -500. Values must stay within about
            // ±214748 to fit the numerator.
            fractions.emplace_back(static_cast<std::int32_t>(v * 10000.0 + (v < 0 ? -0.5 : 0.5)),
                                   10000);
        }
        return srationals(tag, fractions);
    }
    TiffBuilder& floats(std::uint16_t tag, const std::vector<float>& values) {
        ByteWriter w = writer();
        for (const auto v : values) w.f32(v);
        return entry(tag, 11, static_cast<std::uint32_t>(values.size()), w.take());
    }
    TiffBuilder& doubles(std::uint16_t tag, const std::vector<double>& values) {
        ByteWriter w = writer();
        for (const auto v : values) w.f64(v);
        return entry(tag, 12, static_cast<std::uint32_t>(values.size()), w.take());
    }

    // Leaves the entries untouched, so a test can build, add another entry and build again.
    Bytes build() const {
        ByteWriter out = writer();
        // The eight-byte header: the byte order mark, the number 42 in that order, and the offset
        // of the directory that follows directly.
        out.text(little_ ? "II" : "MM").u16(42).u32(8);
        const std::uint32_t directory_size =
            2 + 12 * static_cast<std::uint32_t>(entries_.size()) + 4;
        // The offset of the first value outside the directory. Three entries make a directory of 2
        // + 36 + 4 = 42 bytes, so values begin at 50. It is even for any number of entries.
        std::uint32_t value_at = 8 + directory_size;
        ByteWriter values = writer();
        out.u16(static_cast<std::uint16_t>(entries_.size()));
        for (const Entry& e : entries_) {
            out.u16(e.tag).u16(e.type).u32(e.count);
            if (e.field) {
                out.u32(*e.field);
            } else if (e.value.size() <= 4) {
                // A value of up to four bytes sits in the entry itself, at the left with zeros
                // after it: a big-endian short of 17 is stored as 00 11 00 00.
                Bytes padded = e.value;
                padded.resize(4);
                out.append(padded);
            } else {
                // The offset is taken before the value is appended, while the size of values still
                // marks where this value will begin.
                out.u32(value_at + static_cast<std::uint32_t>(values.bytes().size()));
                values.append(e.value);
                // A padding byte after an odd length keeps the next value at an even offset, as
                // TIFF requires. It is not part of the entry's count.
                if (values.bytes().size() % 2 != 0) values.u8(0);
            }
        }
        // The zero ends the chain of directories. The values must follow it directly, because
        // value_at was worked out for this layout.
        out.u32(0).append(values.bytes());
        return out.take();
    }

  private:
    struct Entry {
        std::uint16_t tag;
        std::uint16_t type;
        std::uint32_t count;
        Bytes value;
        // When set, this goes into the entry's last four bytes and value is ignored.
        std::optional<std::uint32_t> field;
    };

    ByteWriter writer() const { return ByteWriter(little_); }

    bool little_;
    std::vector<Entry> entries_;
};

// A DNG opcode list: big-endian, whatever the file's byte order.
class OpcodeListBuilder {
  public:
    OpcodeListBuilder& add(std::uint32_t id, const Bytes& parameters, std::uint32_t flags = 0) {
        ++count_;
        // Each opcode starts with four 32-bit numbers. The last is the byte length of the
        // parameters, by which a reader can step over an opcode it does not know.
        body_.u32(id).u32(0x01030000).u32(flags).u32(static_cast<std::uint32_t>(parameters.size()));
        body_.append(parameters);
        return *this;
    }
    // The list with a stated count that need not match the opcodes added.
    Bytes build(std::optional<std::uint32_t> stated_count = std::nullopt) const {
        ByteWriter out(false);
        // The count comes first in the list but is known only after the last add, so the opcodes
        // are gathered in body_ and joined here.
        out.u32(stated_count.value_or(count_)).append(body_.bytes());
        return out.take();
    }

  private:
    std::uint32_t count_ = 0;
    ByteWriter body_{false};
};

// The parameters of one GainMap opcode.
struct GainMapParameters {
    std::uint32_t top = 0, left = 0, bottom = 4000, right = 6000;
    std::uint32_t plane = 0, planes = 1;
    std::uint32_t row_pitch = 1, col_pitch = 1;
    std::uint32_t points_v = 2, points_h = 2;
    double spacing_v = 1.0, spacing_h = 1.0, origin_v = 0.0, origin_h = 0.0;
    std::uint32_t map_planes = 1;
    // One gain for each point and map plane: 2 * 2 * 1 = 4 with the defaults. A test that changes
    // the point counts must change this list too if the two are to agree.
    std::vector<float> gains{1.0f, 1.25f, 1.5f, 2.0f};

    Bytes build() const {
        ByteWriter w(false);
        // The order of these writes is the layout of the opcode's parameters. The fixed part is 40
        // + 32 + 4 = 76 bytes, and the four default gains bring it to 92.
        w.u32(top).u32(left).u32(bottom).u32(right).u32(plane).u32(planes);
        w.u32(row_pitch).u32(col_pitch).u32(points_v).u32(points_h);
        w.f64(spacing_v).f64(spacing_h).f64(origin_v).f64(origin_h).u32(map_planes);
        for (const float g : gains) w.f32(g);
        return w.take();
    }
};

// The tags of a DNG colour profile.
namespace dng_tag {
constexpr std::uint16_t color_matrix_1 = 50721;
constexpr std::uint16_t color_matrix_2 = 50722;
constexpr std::uint16_t camera_calibration_1 = 50723;
constexpr std::uint16_t camera_calibration_2 = 50724;
constexpr std::uint16_t analog_balance = 50727;
constexpr std::uint16_t baseline_exposure = 50730;
constexpr std::uint16_t calibration_illuminant_1 = 50778;
constexpr std::uint16_t calibration_illuminant_2 = 50779;
constexpr std::uint16_t camera_calibration_signature = 50931;
constexpr std::uint16_t profile_calibration_signature = 50932;
constexpr std::uint16_t opcode_list_1 = 51008;
constexpr std::uint16_t opcode_list_2 = 51009;
// The number does not follow on from the second list's 51009, so it cannot be had by counting up.
constexpr std::uint16_t opcode_list_3 = 51022;
constexpr std::uint16_t baseline_exposure_offset = 51109;
constexpr std::uint16_t calibration_illuminant_3 = 52531;
}  // namespace dng_tag

// A two-illuminant DNG with matching calibration signatures, an analog balance,
// a baseline exposure and the three opcode lists (a GainMap in the second).
inline TiffBuilder full_dng(bool little_endian) {
    TiffBuilder dng(little_endian);
    dng.decimals(dng_tag::baseline_exposure, {0.5})
        .decimals(dng_tag::color_matrix_1, {0.6, -0.1, -0.05, -0.4, 1.2, 0.2, -0.05, 0.15, 0.6})
        .decimals(dng_tag::color_matrix_2, {0.7, -0.2, -0.02, -0.5, 1.3, 0.2, -0.1, 0.2, 0.7})
        .shorts(dng_tag::calibration_illuminant_1, {17})
        .shorts(dng_tag::calibration_illuminant_2, {21})
        .decimals(dng_tag::camera_calibration_1, {1.01, 0, 0, 0, 1, 0, 0, 0, 0.99})
        .decimals(dng_tag::camera_calibration_2, {1.02, 0, 0, 0, 1, 0, 0, 0, 0.98})
        .ascii(dng_tag::camera_calibration_signature, "com.example.unit")
        .ascii(dng_tag::profile_calibration_signature, "com.example.unit")
        .rationals(dng_tag::analog_balance, {{1, 1}, {1, 1}, {1, 1}});
    // Bytes(8) is eight zero bytes. The parameters in the first and third lists are zeros of a
    // chosen length, and only the GainMap in the second holds real numbers.
    const Bytes list1 = OpcodeListBuilder().add(5, Bytes(8)).build();
    const Bytes list2 = OpcodeListBuilder().add(9, GainMapParameters{}.build()).build();
    const Bytes list3 = OpcodeListBuilder().add(1, Bytes(36)).add(3, Bytes(24)).build();
    // The lists stay big-endian even when little_endian is true, because undefined copies the
    // bytes without reordering them.
    dng.undefined(dng_tag::opcode_list_1, list1)
        .undefined(dng_tag::opcode_list_2, list2)
        .undefined(dng_tag::opcode_list_3, list3);
    // The builder is returned unbuilt, so a test can add further entries before it calls build.
    return dng;
}

}  // namespace palomir::io::testing
