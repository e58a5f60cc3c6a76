#pragma once

// What the develop inspector shows of the backend's adjustment catalogue: the
// inspector groups in their fixed order, the enhancements shown apart, the
// catalogue as received and a lookup by id. A plain value built once per
// catalogue and never changed; any thread.

#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "palomir/client/localized_text.hpp"
#include "palomir/v1/adjustment.pb.h"

namespace palomir::develop {

class InspectorLayout {
  public:
    // One inspector group: its adjustments, never empty, in inspector order.
    struct Group {
        // The group of the catalogue's adjustments whose `ui_group` is `group`,
        // without the ids the tools edit themselves: "color_adjust" and
        // "detail" first, then the others, then "hot_pixels", each run in
        // catalogue order. None when no adjustment qualifies. An id that
        // repeats counts at its first entry only, wherever that entry lies.
        static std::optional<Group> make(v1::UiGroup group,
                                         const std::vector<v1::Adjustment>& adjustments);

        v1::UiGroup group = v1::UI_GROUP_UNSPECIFIED;
        std::vector<v1::Adjustment> adjustments;
    };

    // The groups laid out, in this order: light, colour, detail, quality,
    // effects, optics, geometry. Other numbers are never laid out.
    static const std::vector<v1::UiGroup>& groupOrder();
    // Ids that never appear in a group: the crop tool and the film drawer edit
    // them.
    static const std::vector<std::string>& hiddenAdjustments();
    // Groups kept out of `groups` and offered as `enhancements`: quality.
    static const std::vector<v1::UiGroup>& enhancementGroups();

    // The empty layout: no groups, no enhancements, nothing to look up.
    InspectorLayout() = default;
    explicit InspectorLayout(std::vector<v1::Adjustment> adjustments);

    // The laid-out groups without the quality group.
    const std::vector<Group>& groups() const { return groups_; }
    // The quality group, shown apart; none when the catalogue has none.
    const std::optional<Group>& enhancements() const { return enhancements_; }
    // The catalogue exactly as received.
    const std::vector<v1::Adjustment>& adjustments() const { return adjustments_; }
    // Every id of the catalogue, with its first entry; lookups take constant
    // time.
    const std::unordered_map<std::string, v1::Adjustment>& byID() const { return byID_; }

    // The catalogue's first entry with the id; null when there is none. Valid
    // as long as the layout.
    const v1::Adjustment* adjustment(const std::string& id) const;
    // The first parameter with id `parameter` of that adjustment; null when
    // the layout has no such adjustment or the adjustment no such parameter.
    const v1::Parameter* parameter(const std::string& adjustment,
                                   const std::string& parameter) const;

  private:
    std::vector<Group> groups_;
    std::optional<Group> enhancements_;
    std::vector<v1::Adjustment> adjustments_;
    std::unordered_map<std::string, v1::Adjustment> byID_;
};

// A group's title: "develop.group.light" and its kin, "develop.group.other"
// for unspecified and unknown numbers.
client::LocalizedText title(v1::UiGroup group);

}  // namespace palomir::develop
