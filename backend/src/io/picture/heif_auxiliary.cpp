/*
 * Edits a HEIF file at the level of its boxes, working on copies so that the input bytes stay as
 * they are. The meta box is taken apart into its children; the item list, the references and the
 * properties are each rebuilt by a helper that returns a whole new box, and the other children are
 * copied unchanged. Positions are fixed last, because the distance the picture data moves is known
 * only once the new meta box is complete. Each helper reports a layout it cannot handle as an
 * error, and the first error ends the edit with no output.
 */
#include "picture/heif_auxiliary.hpp"

#include <cstring>
#include <limits>
#include <optional>
#include <string>

#include "picture/big_endian_bytes.hpp"

namespace palomir::io::detail {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The outer message is the same for each failure here; only the "reason" detail tells which check
// refused the file.
Error not_editable(std::string reason) {
    return Error(ErrorCode::internal, "the HEIF file's boxes cannot be edited")
        .with_detail("reason", std::move(reason));
}

// Big-endian, as box fields are: the bytes 01 02 read as 258. A size of 0 gives 0, which the
// 'iloc' code relies on for fields its header declares absent. There is no bounds check, so
// callers compare against the end of the box first.
std::uint64_t read_big(std::span<const std::uint8_t> bytes, std::size_t at, std::size_t size) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < size; ++i) value = (value << 8) | bytes[at + i];
    return value;
}

// Fills from the last byte backwards, so bits of `value` above `size` bytes are dropped; a caller
// that may exceed the field has to test for it beforehand. A size of 0 writes nothing.
void write_big(Bytes& bytes, std::size_t at, std::size_t size, std::uint64_t value) {
    for (std::size_t i = size; i-- > 0;) {
        bytes[at + i] = static_cast<std::uint8_t>(value);
        value >>= 8;
    }
}

// A position, not a copy: `at` counts from the start of whichever buffer was given to boxes_in, so
// a Box found in the file must not be used to index a copied box, and one found in a copy goes
// stale when bytes are inserted before it.
struct Box {
    std::string type;
    std::size_t at = 0;    // its first byte
    std::size_t size = 0;  // header included
};

// The boxes in [begin, end), each within it; nothing when one is not.
std::optional<std::vector<Box>> boxes_in(std::span<const std::uint8_t> bytes, std::size_t begin,
                                         std::size_t end) {
    // An empty range gives an empty list, not a failure. On success the boxes cover the range
    // without gaps, so copying them one after another reproduces it exactly.
    std::vector<Box> found;
    for (std::size_t at = begin; at < end;) {
        if (end - at < 8) return std::nullopt;
        const std::size_t size = read_big(bytes, at, 4);
        if (size < 8 || size > end - at) return std::nullopt;  // no 64-bit or open-ended sizes
        found.push_back({std::string(reinterpret_cast<const char*>(&bytes[at + 4]), 4), at, size});
        at += size;
    }
    return found;
}

// To be called after the last byte is appended. The field holds 32 bits; attach_auxiliary_picture
// checks the finished meta box against that limit, and the boxes edited here lie inside it.
void set_size(Bytes& box) { write_big(box, 0, 4, box.size()); }

Bytes copy_of(std::span<const std::uint8_t> bytes, const Box& box) {
    return Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(box.at),
                 bytes.begin() + static_cast<std::ptrdiff_t>(box.at + box.size));
}

// 'iinf': the auxiliary item's entry gets the hidden flag.
Result<Bytes> hidden_item(std::span<const std::uint8_t> file, const Box& iinf, std::uint32_t item) {
    Bytes box = copy_of(file, iinf);
    // 8 bytes of header, 4 of version and flags, and at least 2 for the entry count.
    if (box.size() < 14) return not_editable("the item list is cut short");
    // Version 0 counts entries in 16 bits, later versions in 32, so the first entry starts at byte
    // 14 or 16.
    const std::size_t entries = 12 + (box[8] == 0 ? 2 : 4);
    const std::optional<std::vector<Box>> infos = boxes_in(box, entries, box.size());
    if (!infos) return not_editable("an item entry runs past its list");
    for (const Box& info : *infos) {
        // Entries below version 2 are passed over, as are other boxes. The 14 bytes reach to the
        // end of a 16-bit item number; the test two lines down asks for 16 when the number takes
        // 32 bits.
        if (info.type != "infe" || info.size < 14 || box[info.at + 8] < 2) continue;
        const std::size_t id_size = box[info.at + 8] == 2 ? 2 : 4;
        if (info.size < 12 + id_size) continue;
        if (read_big(box, info.at + 12, id_size) == item) {
            // Bytes 9 to 11 hold the flags, so the lowest flag is in byte 11. The box keeps its
            // length, and no size field needs rewriting.
            box[info.at + 11] |= 1;  // flags: hidden
            return box;
        }
    }
    return not_editable("the auxiliary item has no entry");
}

// An 'auxl' reference from the auxiliary item to the primary one, in the
// 'iref' box given or in a new one.
Result<Bytes> with_reference(std::span<const std::uint8_t> file, const Box* iref,
                             std::uint32_t from, std::uint32_t to) {
    Bytes box;
    if (iref != nullptr) {
        box = copy_of(file, *iref);
        if (box.size() < 12) return not_editable("the reference box is cut short");
    } else {
        // A placeholder for the size, filled by set_size once the reference has been added.
        append_big_u32(box, 0);
        box.insert(box.end(), {'i', 'r', 'e', 'f'});
        append_big_u32(box, 0);  // version 0: 16-bit item numbers
    }
    // The version of the box decides the width for all references in it, so an existing box keeps
    // its own width and the new reference has to follow it.
    const bool wide = box[8] != 0;
    // In a 16-bit box 65535 still fits and 65536 is refused, since cutting it down would point at
    // another item.
    if (!wide && (from > 0xFFFF || to > 0xFFFF)) return not_editable("an item number is too large");
    Bytes reference;
    append_big_u32(reference, 0);
    reference.insert(reference.end(), {'a', 'u', 'x', 'l'});
    const auto put_id = [&](std::uint32_t id) {
        if (wide) {
            append_big_u32(reference, id);
        } else {
            append_big_u16(reference, id);
        }
    };
    put_id(from);
    // The number of items referred to, just the primary one. With 16-bit numbers the reference
    // takes 8 + 2 + 2 + 2 = 14 bytes, so a new 'iref' box comes to 26.
    append_big_u16(reference, 1);
    put_id(to);
    set_size(reference);
    box.insert(box.end(), reference.begin(), reference.end());
    set_size(box);
    return box;
}

// 'iprp': an 'auxC' property of `type` at the end of 'ipco', associated with
// the item (as essential) in 'ipma'.
Result<Bytes> with_property(std::span<const std::uint8_t> file, const Box& iprp, std::uint32_t item,
                            std::string_view type) {
    // Two passes: the first rebuilds the children with the new property in 'ipco', the second
    // finds the item in 'ipma' and ties the property to it. The property is appended, never
    // inserted, because associations name properties by position and the existing numbers must
    // keep their meaning.
    const Bytes original = copy_of(file, iprp);
    const std::optional<std::vector<Box>> children = boxes_in(original, 8, original.size());
    if (!children) return not_editable("a property box runs past its container");
    // Only the header is taken over. Its size is out of date until set_size runs at the end, which
    // does no harm before then because boxes_in starts behind it.
    Bytes box(original.begin(), original.begin() + 8);
    std::optional<std::size_t> index;
    for (const Box& child : *children) {
        Bytes part = copy_of(original, child);
        if (child.type == "ipco") {
            const std::optional<std::vector<Box>> properties = boxes_in(part, 8, part.size());
            if (!properties) return not_editable("a property runs past its list");
            index = properties->size() + 1;  // properties count from 1
            Bytes property;
            append_big_u32(property, 0);
            property.insert(property.end(), {'a', 'u', 'x', 'C'});
            // Version and flags, all zero; the type follows as text ended by a zero byte.
            append_big_u32(property, 0);
            property.insert(property.end(), type.begin(), type.end());
            property.push_back(0);
            set_size(property);
            part.insert(part.end(), property.begin(), property.end());
            set_size(part);
        }
        box.insert(box.end(), part.begin(), part.end());
    }
    if (!index) return not_editable("the file has no property list");
    // Associations follow the properties, so the index is known by now.
    const std::optional<std::vector<Box>> rebuilt = boxes_in(box, 8, box.size());
    if (!rebuilt) return not_editable("a property box runs past its container");
    // These positions refer to `box` as it is before the insertion below, which is why the
    // function returns right after inserting.
    for (const Box& child : *rebuilt) {
        if (child.type != "ipma") continue;
        const std::size_t end = child.at + child.size;
        if (child.size < 16) return not_editable("the associations are cut short");
        const std::uint8_t version = box[child.at + 8];
        // The lowest flag selects 16-bit associations over 8-bit ones. The top bit of each marks
        // the property as essential, leaving 15 or 7 bits for its number.
        const bool wide_index = (box[child.at + 11] & 1) != 0;
        const std::size_t id_size = version < 1 ? 2 : 4;
        const std::size_t association_size = wide_index ? 2 : 1;
        // With 8-bit associations property 127 is the last that fits; 128 would run into the
        // essential bit.
        if (*index >= (wide_index ? 0x8000u : 0x80u)) {
            return not_editable("the property number does not fit an association");
        }
        const std::uint64_t entries = read_big(box, child.at + 12, 4);
        std::size_t at = child.at + 16;
        for (std::uint64_t entry = 0; entry < entries; ++entry) {
            // `at` never passes `end`, so the subtraction cannot wrap. The bytes asked for are the
            // item number and the association count.
            if (end - at < id_size + 1) return not_editable("an association runs past its box");
            const std::uint64_t id = read_big(box, at, id_size);
            const std::size_t count = box[at + id_size];
            // The end of this entry: with a 16-bit number and three 8-bit associations it is at +
            // 2 + 1 + 3 = at + 6.
            const std::size_t after = at + id_size + 1 + count * association_size;
            if (after > end) return not_editable("an association runs past its box");
            if (id == item) {
                // The count is a single byte, and one more would wrap it to 0.
                if (count == 255) return not_editable("the item has every association it can have");
                box[at + id_size] = static_cast<std::uint8_t>(count + 1);
                Bytes association;
                if (wide_index) {
                    // Property 6 becomes 0x8006 here and 0x86 in the 8-bit form.
                    append_big_u16(association, 0x8000u | static_cast<std::uint32_t>(*index));
                } else {
                    association.push_back(static_cast<std::uint8_t>(0x80u | *index));
                }
                box.insert(box.begin() + static_cast<std::ptrdiff_t>(after), association.begin(),
                           association.end());
                // The insertion lengthens both the 'ipma' box and the 'iprp' box around it, so
                // both sizes are rewritten.
                write_big(box, child.at, 4, child.size + association.size());
                set_size(box);
                return box;
            }
            at = after;
        }
        return not_editable("the auxiliary item has no associations");
    }
    return not_editable("the file has no associations");
}

// Moves every file offset of 'iloc' (in `meta`, at `iloc`) that points at or
// past `from` by `shift` bytes.
Status shift_locations(Bytes& meta, const Box& iloc, std::uint64_t from, std::uint64_t shift) {
    const std::size_t end = iloc.at + iloc.size;
    std::size_t at = iloc.at + 8;
    // Tells whether `bytes` more can be read before the end of the box; comparing the remainder
    // avoids an overflowing sum.
    const auto need = [&](std::size_t bytes) { return end >= at && end - at >= bytes; };
    if (!need(6)) return not_editable("the locations are cut short");
    const std::uint8_t version = meta[at];
    at += 4;
    // Each of these widths is half a byte, and 0 means the field is absent. The index width exists
    // only in versions 1 and 2.
    const std::size_t offset_size = meta[at] >> 4;
    const std::size_t length_size = meta[at] & 15;
    const std::size_t base_size = meta[at + 1] >> 4;
    const std::size_t index_size = version == 1 || version == 2 ? meta[at + 1] & 15 : 0;
    at += 2;
    const std::size_t id_size = version == 2 ? 4 : 2;
    const std::size_t count_size = version == 2 ? 4 : 2;
    if (!need(count_size)) return not_editable("the locations are cut short");
    const std::uint64_t items = read_big(meta, at, count_size);
    at += count_size;
    for (std::uint64_t item = 0; item < items; ++item) {
        const std::size_t method_size = version == 1 || version == 2 ? 2 : 0;
        // Covers the fixed part of an entry up to and including its extent count: 6 bytes in
        // version 0 without a base offset.
        if (!need(id_size + method_size + 2 + base_size + 2)) {
            return not_editable("a location runs past its box");
        }
        at += id_size;
        const std::uint64_t method = method_size == 0 ? 0 : read_big(meta, at, 2) & 15;
        at += method_size + 2;  // the data reference
        const std::size_t base_at = at;
        const std::uint64_t base = read_big(meta, at, base_size);
        at += base_size;
        const std::uint64_t extents = read_big(meta, at, 2);
        at += 2;
        // Offsets within the file only: 'idat' data moves with the box.
        const bool in_file = method == 0;
        // Extent offsets are relative to the base, so moving the base moves all extents of the
        // item.
        if (in_file && base_size > 0 && base >= from) {
            write_big(meta, base_at, base_size, base + shift);
        }
        for (std::uint64_t extent = 0; extent < extents; ++extent) {
            if (!need(index_size + offset_size + length_size)) {
                return not_editable("an extent runs past its box");
            }
            at += index_size;
            const std::uint64_t offset = read_big(meta, at, offset_size);
            // Reached with an unmoved base only, otherwise the extent would be shifted twice. The
            // sum is what is compared with `from`, though just the extent's own part is rewritten.
            if (in_file && !(base_size > 0 && base >= from) && base + offset >= from) {
                if (offset_size == 0) return not_editable("an extent has no offset to move");
                const std::uint64_t moved = offset + shift;
                // A 4-byte offset 0xFFFFFFF0 moved by 0x20 needs a 33rd bit and is refused. The
                // width test comes first because shifting a 64-bit value by 64 is undefined.
                if (offset_size < 8 && moved >> (8 * offset_size) != 0) {
                    return not_editable("a moved offset does not fit its field");
                }
                write_big(meta, at, offset_size, moved);
            }
            at += offset_size + length_size;
        }
    }
    return {};
}

}  // namespace

Result<std::vector<std::uint8_t>> attach_auxiliary_picture(std::span<const std::uint8_t> file,
                                                           std::uint32_t auxiliary,
                                                           std::uint32_t primary,
                                                           std::string_view type) {
    const std::optional<std::vector<Box>> top = boxes_in(file, 0, file.size());
    if (!top) return not_editable("a box runs past the file");
    const Box* meta = nullptr;
    for (const Box& box : *top) {
        if (box.type == "meta") meta = &box;
    }
    if (meta == nullptr || meta->size < 12) return not_editable("the file has no meta box");
    // The meta box carries 4 bytes of version and flags behind its 8-byte header, so its children
    // start at 12.
    const std::optional<std::vector<Box>> children =
        boxes_in(file, meta->at + 12, meta->at + meta->size);
    if (!children) return not_editable("a box runs past the meta box");
    const Box* iref = nullptr;
    for (const Box& child : *children) {
        if (child.type == "iref") iref = &child;
    }

    // Starts the new meta box with those 12 bytes; the size in them is corrected after the last
    // child.
    Bytes edited(file.begin() + static_cast<std::ptrdiff_t>(meta->at),
                 file.begin() + static_cast<std::ptrdiff_t>(meta->at + 12));
    bool hidden = false;
    bool described = false;
    for (const Box& child : *children) {
        // The plain copy stands for children that need no edit, so their order and content are
        // kept.
        Result<Bytes> part = copy_of(file, child);
        if (child.type == "iinf") {
            part = hidden_item(file, child, auxiliary);
            hidden = true;
        } else if (child.type == "iref") {
            part = with_reference(file, iref, auxiliary, primary);
        } else if (child.type == "iprp") {
            part = with_property(file, child, auxiliary, type);
            described = true;
        }
        if (!part) return std::move(part).error();
        edited.insert(edited.end(), part->begin(), part->end());
    }
    if (!hidden || !described) return not_editable("the file lists no items or no properties");
    // Without an 'iref' box the loop had nothing to extend, and a new one goes at the end of the
    // meta box.
    if (iref == nullptr) {
        Result<Bytes> reference = with_reference(file, nullptr, auxiliary, primary);
        if (!reference) return std::move(reference).error();
        edited.insert(edited.end(), reference->begin(), reference->end());
    }
    if (edited.size() > std::numeric_limits<std::uint32_t>::max()) {
        return not_editable("the meta box grows too large");
    }
    set_size(edited);
    // Cannot be negative, because the edits only add bytes. With a meta box at 24 grown from 400
    // to 460 bytes, data at 424 or later moves by 60, and an offset of 500 becomes 560.
    const std::uint64_t shift = edited.size() - meta->size;
    const std::optional<std::vector<Box>> edited_children = boxes_in(edited, 12, edited.size());
    if (!edited_children) return not_editable("a box runs past the meta box");
    for (const Box& child : *edited_children) {
        if (child.type != "iloc") continue;
        // The limit is the old end of the meta box, since 'iloc' still holds positions in the old
        // file. Offsets are rewritten at their existing width, so `edited` keeps its size and the
        // shift stays right.
        if (Status moved = shift_locations(edited, child, meta->at + meta->size, shift); !moved) {
            return moved.error();
        }
    }
    Bytes out;
    out.reserve(file.size() + shift);
    // The bytes before and after the meta box are copied as they are, which is what makes a single
    // shift enough.
    out.insert(out.end(), file.begin(), file.begin() + static_cast<std::ptrdiff_t>(meta->at));
    out.insert(out.end(), edited.begin(), edited.end());
    out.insert(out.end(), file.begin() + static_cast<std::ptrdiff_t>(meta->at + meta->size),
               file.end());
    return out;
}

}  // namespace palomir::io::detail
