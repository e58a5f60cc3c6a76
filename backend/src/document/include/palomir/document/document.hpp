#pragma once

// The edit document: the complete, parametric edit of one photo version. It
// holds one state per adjustment of the catalogue, the version pinned for every
// operator of the registry, the ordered local adjustments and retouch spots,
// and the identity of the photo file it edits; never pixels.
//
// A document is a plain value, copied whenever a caller needs its own. It has
// no internal locking: several threads may read one document, one may change
// it. Its invariants (every adjustment of the catalogue, every operator of the
// registry at the version the engine implements, valid lists) hold for every
// document; breaking them is a programming error.

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "palomir/adjustments/parameter.hpp"
#include "palomir/document/local_adjustment.hpp"
#include "palomir/foundation/error.hpp"
#include "palomir/foundation/hash.hpp"

namespace palomir::io {
struct RawMetadata;
}

namespace palomir::document {

struct DocumentSource {
    Hash128 content_hash;  // of the photo file the document edits
    friend bool operator==(const DocumentSource&, const DocumentSource&) = default;
};

struct AdjustmentState {
    std::uint32_t version = 1;  // of the schema that `values` follow
    bool enabled = true;        // a disabled adjustment keeps its values
    adjustments::AdjustmentValues values;
    friend bool operator==(const AdjustmentState&, const AdjustmentState&) = default;
};

using AdjustmentStates = std::map<std::string, AdjustmentState, std::less<>>;
using OperatorVersions = std::map<std::string, std::uint32_t, std::less<>>;

// The ids that name the two lists in a selection of settings and in the
// "adjustment" detail of list errors.
inline constexpr std::string_view k_local_adjustments_id = "local_adjustments";
inline constexpr std::string_view k_retouch_id = "retouch";

// A selection of a document's settings, as copied between photos, kept in
// presets and applied by ApplySettings. A present but empty list stands for a
// photo without such elements.
struct Settings {
    AdjustmentStates adjustments;
    std::optional<std::vector<LocalAdjustment>> local_adjustments;
    std::optional<std::vector<RetouchSpot>> retouch_spots;
    friend bool operator==(const Settings&, const Settings&) = default;
};

class EditDocument {
  public:
    // The one way to build a document from parts. The parts must satisfy the
    // invariants (the readers of stored and received documents test them first).
    static EditDocument from_parts(DocumentSource source, AdjustmentStates adjustments,
                                   OperatorVersions operator_versions,
                                   std::vector<LocalAdjustment> local_adjustments,
                                   std::vector<RetouchSpot> retouch_spots);

    const DocumentSource& source() const { return source_; }
    const AdjustmentStates& adjustments() const { return adjustments_; }
    const OperatorVersions& operator_versions() const { return operator_versions_; }
    const std::vector<LocalAdjustment>& local_adjustments() const { return local_adjustments_; }
    const std::vector<RetouchSpot>& retouch_spots() const { return retouch_spots_; }

    // The state of an adjustment the document holds.
    const AdjustmentState& adjustment(std::string_view id) const;

    // Replaces the whole state of an adjustment the document holds. The values
    // are not validated here: callers have done so.
    void set_adjustment(std::string_view id, AdjustmentState state);

    // Replace a whole list, which must be valid.
    void set_local_adjustments(std::vector<LocalAdjustment> local_adjustments);
    void set_retouch_spots(std::vector<RetouchSpot> retouch_spots);

    friend bool operator==(const EditDocument&, const EditDocument&) = default;

  private:
    EditDocument() = default;

    DocumentSource source_;
    AdjustmentStates adjustments_;
    OperatorVersions operator_versions_;
    std::vector<LocalAdjustment> local_adjustments_;
    std::vector<RetouchSpot> retouch_spots_;
};

// The document an ordinary picture (anything but a camera raw file) starts from.
EditDocument default_document(const DocumentSource& source);

// The document a camera raw file starts from: its as-shot white balance as
// temperature and tint, AI noise reduction at high ISO speeds, and the raw-only
// adjustments enabled. Fails with decode_unsupported when the file's data give
// no as-shot white balance or it cannot be turned into a colour temperature.
Result<EditDocument> camera_default_document(const DocumentSource& source,
                                             const io::RawMetadata& metadata);

// What the "before" view renders: `base` with the geometry adjustments of
// `edited`, so both views are turned, cropped and corrected alike.
EditDocument before_edits(const EditDocument& edited, const EditDocument& base);

// The presettable adjustments in catalogue order.
std::vector<std::string> presettable_adjustment_ids();

// Copies the named settings out of a document; no ids means every presettable
// adjustment (and neither list). Fails NOT_FOUND at the first unknown id.
Result<Settings> settings_of(const EditDocument& document, std::span<const std::string> ids);

// A content key of everything that affects the rendering: equal keys mean an
// identical rendering. Identifiers and names of local edits are left out.
Hash128 render_key(const EditDocument& document);

}  // namespace palomir::document
