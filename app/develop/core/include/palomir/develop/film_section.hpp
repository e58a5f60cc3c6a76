#pragma once

// One section of the film drawer's list: a run of consecutive films of the
// film parameter that share a section key. Plain values; any thread.

#include <string>
#include <vector>

#include "palomir/v1/adjustment.pb.h"

namespace palomir::develop {

struct FilmSection {
    // The films of the "film" parameter in catalogue order, one section per
    // run of equal section keys (two runs of one key far apart are two
    // sections); empty without a "film" parameter or with one that is not an
    // enumeration.
    static std::vector<FilmSection> sections(const palomir::v1::Adjustment& adjustment);

    std::string key;
    std::vector<palomir::v1::EnumerationValue> films;
};

}  // namespace palomir::develop
