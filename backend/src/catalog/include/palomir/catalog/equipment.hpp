#pragma once

// The cameras and lenses the catalog's photos were taken with, each with the
// number of versions it would show, for the library's filters. Free functions
// on the caller's catalog handle and thread, reading without a transaction.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "palomir/catalog/catalog.hpp"
#include "palomir/catalog/connection.hpp"
#include "palomir/foundation/error.hpp"

namespace palomir::catalog {

struct NameCount {
    std::string name;  // as recorded; the smallest in byte order of names equal but for case
    std::int64_t versions = 0;

    friend bool operator==(const NameCount&, const NameCount&) = default;
};

struct EquipmentCounts {
    std::vector<NameCount> cameras;
    std::vector<NameCount> lenses;

    friend bool operator==(const EquipmentCounts&, const EquipmentCounts&) = default;
};

// Every camera and lens name recorded (ASCII case ignored, empty names left
// out) in the natural order of names (case ignored, numbers by value).
Result<EquipmentCounts> equipment_counts(Catalog& catalog);

}  // namespace palomir::catalog
