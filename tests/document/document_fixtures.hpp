/*
 * Builds the smallest valid inputs the document tests share, with defaults that a test overrides
 * where it needs a difference. The source is fixed, so two documents made here differ only by
 * their lists.
 */
#pragma once

// Small valid documents, local adjustments and spots for the document tests.

#include <string>

#include "palomir/document/document.hpp"
#include "palomir/document/local_adjustment.hpp"

namespace palomir::document::testing {

inline DocumentSource some_source() {
    return DocumentSource{Hash128{.high = 0x0123456789abcdef, .low = 0xfedcba9876543210}};
}

// Needs a valid, non-empty id once it goes into a document. Passing another exposure, such as 2,
// gives the same adjustment with one changed setting.
inline LocalAdjustment gradient_adjustment(std::string id, double exposure = 1) {
    LocalAdjustment adjustment;
    adjustment.id = std::move(id);
    adjustment.name = "sky";
    adjustment.amount = 100;
    adjustment.selection.parts.push_back(
        SelectionPart{.kind = LinearGradient{.start = {0.5, 0}, .end = {0.5, 0.6}}});
    adjustment.settings = {{"exposure", exposure}};
    return adjustment;
}

inline RetouchSpot heal_spot(std::string id, double opacity = 100) {
    return RetouchSpot{
        .id = std::move(id),
        .mode = RetouchMode::heal,
        .shape = RetouchEllipse{.centre = {0.4, 0.4}, .radius_x = 0.02, .radius_y = 0.02},
        .source_offset = {0.05, 0},
        .feather = 50,
        .opacity = opacity,
    };
}

// The default document with the given lists.
inline EditDocument document_with(std::vector<LocalAdjustment> local_adjustments,
                                  std::vector<RetouchSpot> spots = {}) {
    EditDocument document = default_document(some_source());
    // Asserts that the list is valid, so a bad id ends the process here instead of returning an
    // error.
    document.set_local_adjustments(std::move(local_adjustments));
    document.set_retouch_spots(std::move(spots));
    return document;
}

}  // namespace palomir::document::testing
