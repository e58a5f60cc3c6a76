// Feeds each input, as the text of a sidecar file found beside a photo, to the
// sidecar reader: parsing, the version checks and the conversion of every
// version's document. The reader must answer entries or refuse the text with
// one of the errors of a sidecar that cannot be taken over; an accepted entry
// holds a known kind, a rating of at most 5 and a document that prints.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "palomir/catalog/sidecar_take_over.hpp"
#include "palomir/document/json.hpp"

namespace {

void require(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "sidecar_reading_fuzzer: %s\n", what);
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using palomir::ErrorCode;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto entries = palomir::catalog::detail::read_sidecar_text(text);
    if (!entries.ok()) {
        const ErrorCode code = entries.error().code();
        // The document reader refuses documents that name adjustments this
        // build lacks as NOT_FOUND, and parameters whose values do not fit
        // their adjustment as INVALID_PARAMETER.
        require(code == ErrorCode::invalid_argument ||
                    code == ErrorCode::document_version_unsupported ||
                    code == ErrorCode::not_found || code == ErrorCode::invalid_parameter,
                "a sidecar is refused with an error of its reading");
        return 0;
    }
    std::size_t masters = 0;
    for (const auto& entry : *entries) {
        if (entry.kind == palomir::catalog::VersionKind::master) ++masters;
        require(entry.rating <= 5, "a rating is at most 5");
        require(palomir::document::document_json(entry.document).ok(),
                "an accepted document prints");
    }
    require(masters == 1, "an accepted sidecar holds one master");
    return 0;
}
