#pragma once

// What an import ended with, as the user reads it: how many photos arrived,
// which files were in the library already (and as which file), and which
// could not be imported and why. Made from the job's last state and its item
// results; back-to-back imports of one opening add up. Plain values.

#include <QString>
#include <cstdint>
#include <vector>

#include "palomir/client/palomir_error.hpp"
#include "palomir/v1/job_service.pb.h"

namespace palomir::library {

struct ImportResult {
    struct Duplicate {
        QString path;
        // The catalog's file of the same photo; empty when it did not say.
        QString existingPath;
        bool operator==(const Duplicate&) const = default;
    };
    struct Failure {
        QString path;
        client::PalomirError error;
        bool operator==(const Failure&) const = default;
    };

    std::int64_t arrived = 0;
    std::vector<Duplicate> duplicates;
    std::vector<Failure> failures;

    // Nothing arrived and nothing to tell.
    bool isEmpty() const { return arrived == 0 && duplicates.empty() && failures.empty(); }
    // Something the user should see before it goes: a duplicate or a failure.
    bool hasProblems() const { return !duplicates.empty() || !failures.empty(); }
    // The two results one after the other.
    ImportResult adding(const ImportResult& later) const;

    // Of an ended import job: the photos that arrived are its succeeded items
    // less relinked files; a skipped duplicate names the file it matched; a
    // failed item, or one skipped as no photo, is a failure with its error
    // (one of the job's own when the item carries none).
    static ImportResult of(const palomir::v1::Job& job,
                           const std::vector<palomir::v1::ItemResult>& items);

    bool operator==(const ImportResult&) const = default;
};

}  // namespace palomir::library
