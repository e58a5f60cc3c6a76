#pragma once

// DNG opcode lists: the parser of one list (the value of an OpcodeList1, 2 or 3
// tag), the opcodes' names, and the reading of the GainMap opcodes that correct
// lens shading of the mosaic.
//
// Free functions without state: any thread, any number at once. OpcodeEntry
// values point into the caller's list bytes and are valid while those are; the
// gain maps own their data.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "palomir/foundation/error.hpp"
#include "palomir/io/dng_profile.hpp"
#include "palomir/io/tiff_reader.hpp"

namespace palomir::io {

struct OpcodeEntry {
    std::uint32_t id = 0;
    std::uint32_t flags = 0;  // as stored
    // Where the parameters start, counted from the start of the list's bytes.
    std::uint64_t offset = 0;
    std::uint32_t size = 0;  // of the parameters, in bytes

    friend bool operator==(const OpcodeEntry&, const OpcodeEntry&) = default;
};

// The opcodes of one list in stored order; an empty list has none. Fails with
// the bare error text when the list has no count or an opcode lies beyond its
// end; bytes after the last opcode are ignored.
TiffResult<std::vector<OpcodeEntry>> parse_opcode_list(std::span<const std::byte> list);

// "GainMap", "WarpRectilinear" ..., or "opcode <id>" for an identifier the
// format does not name.
std::string opcode_name(std::uint32_t id);

// The GainMap opcodes of OpcodeList2 that apply to the one plane of a mosaic,
// in the order met. `lists` holds OpcodeList1, 2 and 3 in this order (an empty
// span for a list the file lacks). Every opcode not applied, apart from the
// lens opcodes read elsewhere (WarpRectilinear, FixVignetteRadial), is
// described in `not_applied` as "<name> (OpcodeList<n>)"; on failure
// `not_applied` is left as it was. Fails with decode_failed ("the DNG data are
// not usable: ...", detail "reason").
Result<std::vector<GainMap>> read_gain_maps(std::span<const std::span<const std::byte>> lists,
                                            std::vector<std::string>& not_applied);

}  // namespace palomir::io
