#pragma once

// The options of a segmented control over a list of choices: each one's
// number as its ID and its title as its label, in the list's order. GUI
// thread, as the controls.

#include <QString>
#include <array>
#include <cstddef>
#include <vector>

#include "palomir/design/segmented_control.hpp"
#include "palomir/exporting/export_choices.hpp"

namespace palomir::exporting {

template <typename Choice, std::size_t N>
std::vector<design::SegmentOption> optionsOf(const std::array<Choice, N>& choices) {
    std::vector<design::SegmentOption> options;
    options.reserve(N);
    for (Choice choice : choices)
        options.push_back({QString::number(int(choice)), title(choice).resolved(), {}});
    return options;
}

}  // namespace palomir::exporting
