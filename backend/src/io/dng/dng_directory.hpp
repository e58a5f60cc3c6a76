#pragma once

// Reading checked DNG values from one directory of a TIFF structure, and the
// errors of DNG data. Internal to the DNG readers of this module.
//
// Free functions without state: any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "palomir/foundation/error.hpp"
#include "palomir/io/tiff_reader.hpp"

namespace palomir::io::detail {

// One directory: the structure and the directory's offset relative to its base.
struct DngDirectory {
    TiffData data;
    std::uint32_t ifd = 0;
};

// decode_failed: "the DNG data are not usable: <reason>", detail "reason".
Error dng_unusable(std::string reason);

// decode_unsupported: "the DNG data are not supported: <reason>", detail "reason".
Error dng_unsupported(std::string reason);

// The tag's values as finite doubles, or nothing when the tag is absent.
Result<std::optional<std::vector<double>>> read_dng_numbers(const DngDirectory& directory,
                                                            std::uint16_t tag);

// As read_dng_numbers; a present tag must hold exactly `count` values.
Result<std::optional<std::vector<double>>> read_dng_numbers_exactly(const DngDirectory& directory,
                                                                    std::uint16_t tag,
                                                                    std::uint32_t count);

// The tag's text, or the empty text when the tag is absent.
Result<std::string> read_dng_text(const DngDirectory& directory, std::uint16_t tag);

}  // namespace palomir::io::detail
