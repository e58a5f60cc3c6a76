/*
 * Looks up a tag in one directory and returns its checked value, with failures of the TIFF layer
 * turned into this module's errors. The readers keep three outcomes apart: a malformed tag is an
 * error, an absent one is an empty result, and a present one gives its values.
 */
#include "dng_directory.hpp"

#include <fmt/format.h>

#include <cmath>
#include <utility>

namespace palomir::io::detail {

Error dng_unusable(std::string reason) {
    Error error(ErrorCode::decode_failed, "the DNG data are not usable: " + reason);
    // The message above copies the reason, and only then is it moved into the detail. In the other
    // order the message would lose its text.
    error.with_detail("reason", std::move(reason));
    return error;
}

Error dng_unsupported(std::string reason) {
    Error error(ErrorCode::decode_unsupported, "the DNG data are not supported: " + reason);
    error.with_detail("reason", std::move(reason));
    return error;
}

Result<std::optional<std::vector<double>>> read_dng_numbers(const DngDirectory& directory,
                                                            std::uint16_t tag) {
    const TiffResult<std::optional<TiffEntry>> entry =
        find_tiff_entry(directory.data, directory.ifd, tag);
    if (!entry) return dng_unusable(entry.error());
    if (!entry->has_value()) return std::optional<std::vector<double>>();

    TiffResult<std::vector<double>> values = read_tiff_numbers(directory.data, **entry);
    if (!values) return dng_unusable(fmt::format("tag {}: {}", tag, values.error()));
    // One NaN or infinity refuses the whole tag, so callers can compare the values without
    // handling NaN.
    for (const double value : *values) {
        if (!std::isfinite(value)) {
            return dng_unusable(fmt::format("tag {} holds a value that is not finite", tag));
        }
    }
    return std::optional<std::vector<double>>(std::move(values).value());
}

Result<std::optional<std::vector<double>>> read_dng_numbers_exactly(const DngDirectory& directory,
                                                                    std::uint16_t tag,
                                                                    std::uint32_t count) {
    Result<std::optional<std::vector<double>>> values = read_dng_numbers(directory, tag);
    // A failed read and an absent tag both fall through and are returned as they are. Twelve
    // values where 9 are asked for give "holds 12 values, not 9".
    if (values && values->has_value() && (*values)->size() != count) {
        return dng_unusable(
            fmt::format("tag {} holds {} values, not {}", tag, (*values)->size(), count));
    }
    return values;
}

Result<std::string> read_dng_text(const DngDirectory& directory, std::uint16_t tag) {
    const TiffResult<std::optional<TiffEntry>> entry =
        find_tiff_entry(directory.data, directory.ifd, tag);
    if (!entry) return dng_unusable(entry.error());
    // Absence is no error here, and the caller cannot tell it from a tag that holds an empty text.
    if (!entry->has_value()) return std::string();

    TiffResult<std::string> text = read_tiff_text(directory.data, **entry);
    if (!text) return dng_unusable(fmt::format("tag {}: {}", tag, text.error()));
    return std::move(text).value();
}

}  // namespace palomir::io::detail
