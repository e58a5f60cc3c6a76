#pragma once

// Small adjustment catalogues for the develop core's tests, and a compact
// text of a layout's groups that failure messages show whole.

#include <QString>
#include <string>
#include <utility>
#include <vector>

#include "palomir/develop/inspector_layout.hpp"

namespace palomir::develop::testing {

// A definition with the id and the group's wire number; its label names the
// entry's place, so repeats of an id can be told apart.
inline v1::Adjustment definition(const std::string& id, int group, const std::string& label = {}) {
    v1::Adjustment adjustment;
    adjustment.set_id(id);
    adjustment.set_ui_group(static_cast<v1::UiGroup>(group));
    adjustment.set_label_en(label.empty() ? id : label);
    return adjustment;
}

inline std::vector<v1::Adjustment> catalogue(
    const std::vector<std::pair<std::string, int>>& entries) {
    std::vector<v1::Adjustment> adjustments;
    for (const auto& [id, group] : entries) adjustments.push_back(definition(id, group));
    return adjustments;
}

// "1: exposure tone | 3: detail hot_pixels": each group's number and ids.
inline std::string describe(const std::vector<InspectorLayout::Group>& groups) {
    std::string text;
    for (const InspectorLayout::Group& group : groups) {
        if (!text.empty()) text += " | ";
        text += std::to_string(group.group) + ":";
        for (const v1::Adjustment& adjustment : group.adjustments) text += " " + adjustment.id();
    }
    return text;
}

}  // namespace palomir::develop::testing
