#pragma once

// What can be copied of one photo's settings, for pasting onto others: the
// adjustments by inspector group, the masks and the retouch spots, which of
// them are chosen at first, and the settings a chosen set of items stands for.
// A plain value built from the backend's copied settings and the inspector
// layout; any thread.

#include <QString>
#include <set>
#include <variant>
#include <vector>

#include "palomir/client/localized_text.hpp"
#include "palomir/develop/inspector_layout.hpp"
#include "palomir/v1/edit_service.pb.h"

namespace palomir::develop {

class SettingsChoice {
  public:
    struct Item {
        // What an item stands for: one global adjustment (its definition), one
        // mask (with its settings) or all retouch spots (their number).
        class Kind {
          public:
            enum class Case { adjustment, mask, retouch };

            static Kind adjustment(v1::Adjustment definition) {
                return Kind(std::move(definition));
            }
            static Kind mask(v1::LocalAdjustment mask) { return Kind(std::move(mask)); }
            static Kind retouch(int count) { return Kind(Retouch{count}); }

            Case which() const { return static_cast<Case>(payload_.index()); }
            // The payload of the case; null or 0 for the other cases.
            const v1::Adjustment* adjustment() const {
                return std::get_if<v1::Adjustment>(&payload_);
            }
            const v1::LocalAdjustment* mask() const {
                return std::get_if<v1::LocalAdjustment>(&payload_);
            }
            int count() const {
                const Retouch* spots = std::get_if<Retouch>(&payload_);
                return spots ? spots->count : 0;
            }

          private:
            struct Retouch {
                int count;
            };
            template <typename T>
            explicit Kind(T payload) : payload_(std::move(payload)) {}

            std::variant<v1::Adjustment, v1::LocalAdjustment, Retouch> payload_;
        };

        // The adjustment's id, "mask/" and the mask's id, or "retouch".
        QString id;
        Kind kind;
        // False only for a mask that belongs to this photo alone.
        bool isAvailable = true;
    };

    struct Section {
        // "group/" and the group's number, "masks" or "retouch".
        QString id;
        // Resolved only when drawn.
        client::LocalizedText title;
        std::vector<Item> items;
    };

    // Adjustment sections in the order light, colour, detail, quality,
    // effects, optics, geometry, each holding the layout's catalogue entries
    // of that group that the copied settings hold (an id that repeats in the
    // catalogue counts at its first entry only); then the masks; then the
    // retouch spots. Sections without items are left out. Every available
    // item is chosen at first, except the geometry group's and the retouch
    // spots.
    SettingsChoice(const v1::CopySettingsResponse& response, const InspectorLayout& layout);

    const std::vector<Section>& sections() const { return sections_; }
    const std::set<QString>& defaultChoice() const { return defaultChoice_; }
    // The copied settings, whole.
    const v1::Settings& settings() const { return settings_; }
    // Nothing can be copied.
    bool isEmpty() const { return sections_.empty(); }

    // The settings to paste for the chosen item ids: the chosen adjustments,
    // the chosen masks in their copied order (unset when none is chosen) and
    // the retouch spots whole when "retouch" is chosen and they were copied.
    // Availability is not checked here.
    v1::Settings settings(const std::set<QString>& chosen) const;

    // Whether a chosen set names a mask, when the paste offers to replace or
    // append the masks.
    static bool containsMask(const std::set<QString>& chosen);

  private:
    std::vector<Section> sections_;
    std::set<QString> defaultChoice_;
    v1::Settings settings_;
};

}  // namespace palomir::develop
