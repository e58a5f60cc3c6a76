#pragma once

// Published tables that the spectral code reads: the CIE 1931 2 degree
// observer, the CIE daylight components and the print-viewing lamp. Constant
// data, defined in cie_tables.cpp.

#include <span>

namespace palomir::color::detail {

struct ObserverRow {
    int wavelength_nm;
    double x;
    double y;
    double z;
};

struct DaylightRow {
    int wavelength_nm;
    double s0;
    double s1;
    double s2;
};

struct LampRow {
    int wavelength_nm;
    double value;
};

// 471 rows, 360 to 830 nm in steps of 1 nm.
std::span<const ObserverRow> cie1931_observer_1nm();
// 107 rows, 300 to 830 nm in steps of 5 nm.
std::span<const DaylightRow> cie_daylight_components_5nm();
// 201 rows, 380 to 780 nm in steps of 2 nm.
std::span<const LampRow> lamp_2nm();

}  // namespace palomir::color::detail
