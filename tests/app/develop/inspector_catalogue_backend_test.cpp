// The inspector's lookups over the real backend's catalogue: every adjustment
// of one ListAdjustments answer has a group title, every number parameter a
// valid slider scale, and every visibility rule names an enumeration
// parameter of its own adjustment.

#include <google/protobuf/util/message_differencer.h>
#include <gtest/gtest.h>

#include <QUrl>
#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "backend_calls.hpp"
#include "palomir/client/service_clients.hpp"
#include "palomir/client/strings.hpp"
#include "palomir/develop/inspector_layout.hpp"
#include "palomir/develop/parameter_visibility.hpp"
#include "palomir/develop/schema_slider_scale.hpp"
#include "qt_printers.hpp"
#include "real_backend.hpp"

namespace palomir::develop {
namespace {

using google::protobuf::util::MessageDifferencer;

bool isFinite(style::ClosedRange range) {
    return std::isfinite(range.lower) && std::isfinite(range.upper);
}

TEST(InspectorCatalogueOverTheBackend, EveryAdjustmentHasATitleScalesAndSoundRules) {
    palomir::testing::RealBackend real(
        QUrl::fromLocalFile(QStringLiteral(PALOMIR_TEST_KERNEL_LIBRARY)));
    ASSERT_TRUE(real.start()) << (real.backend().state().failure
                                      ? real.backend().state().failure->error.message
                                      : std::string("still starting"));
    const auto listed = testing::wait(
        client::ModuleServiceClient(real.host()).listAdjustments(v1::ListAdjustmentsRequest()));
    ASSERT_TRUE(listed.ok()) << listed.error().message;
    const InspectorLayout layout(std::vector<v1::Adjustment>(listed.value().adjustments().begin(),
                                                             listed.value().adjustments().end()));
    ASSERT_FALSE(layout.adjustments().empty());

    // Every adjustment the tools do not edit sits in exactly one group.
    std::multiset<std::string> grouped;
    for (const InspectorLayout::Group& group : layout.groups()) {
        for (const v1::Adjustment& adjustment : group.adjustments) grouped.insert(adjustment.id());
    }
    if (layout.enhancements()) {
        for (const v1::Adjustment& adjustment : layout.enhancements()->adjustments) {
            grouped.insert(adjustment.id());
        }
    }
    const auto& hidden = InspectorLayout::hiddenAdjustments();

    const client::Strings languages[] = {
        client::Strings::compiledIn(client::AppLanguage::english),
        client::Strings::compiledIn(client::AppLanguage::chineseSimplified),
        client::Strings::compiledIn(client::AppLanguage::japanese)};
    int numbers = 0;
    int rules = 0;
    for (const v1::Adjustment& adjustment : layout.adjustments()) {
        SCOPED_TRACE(adjustment.id());
        const bool isHidden =
            std::find(hidden.begin(), hidden.end(), adjustment.id()) != hidden.end();
        EXPECT_EQ(grouped.count(adjustment.id()), isHidden ? 0u : 1u);

        const client::LocalizedText text = title(adjustment.ui_group());
        EXPECT_NE(text.key, "develop.group.other") << "group " << adjustment.ui_group();
        for (const client::Strings& strings : languages) {
            EXPECT_NE(strings.text(text), text.key) << strings.language().toStdString();
        }

        for (const v1::Parameter& parameter : adjustment.parameters()) {
            SCOPED_TRACE(parameter.id());
            // The lookup finds each parameter as listed (ids are unique within
            // the backend's adjustments).
            const v1::Parameter* found = layout.parameter(adjustment.id(), parameter.id());
            EXPECT_TRUE(found && MessageDifferencer::Equals(*found, parameter));
            if (parameter.has_number()) {
                ++numbers;
                const v1::NumberSchema& schema = parameter.number();
                const style::SliderScale scale = sliderScale(schema);
                // The catalogue's bounds need no reordering.
                EXPECT_EQ(scale.soft(),
                          style::ClosedRange(schema.soft_minimum(), schema.soft_maximum()));
                EXPECT_EQ(scale.hard(),
                          style::ClosedRange(schema.hard_minimum(), schema.hard_maximum()));
                EXPECT_TRUE(isFinite(scale.soft()) && isFinite(scale.hard()));
                EXPECT_TRUE(std::isfinite(scale.step()) && scale.step() > 0) << scale.step();
                EXPECT_LE(scale.hard().lower, scale.defaultValue());
                EXPECT_LE(scale.defaultValue(), scale.hard().upper);
            }
            if (parameter.has_visibility()) {
                ++rules;
                const v1::Visibility& rule = parameter.visibility();
                const v1::Parameter* on = layout.parameter(adjustment.id(), rule.parameter());
                ASSERT_NE(on, nullptr) << "the rule names " << rule.parameter();
                EXPECT_TRUE(on->has_enumeration()) << rule.parameter();
                EXPECT_NE(on->id(), parameter.id());
                std::set<std::string> offered;
                for (const v1::EnumerationValue& value : on->enumeration().values()) {
                    offered.insert(value.id());
                }
                for (const std::string& value : rule.values()) {
                    EXPECT_TRUE(offered.contains(value)) << rule.parameter() << " " << value;
                }
                // Shown when its parameter holds a listed value, hidden for one
                // that no rule lists.
                ParameterValues values;
                values[rule.parameter()].set_enumeration(rule.values(0));
                EXPECT_TRUE(isVisible(parameter, &values));
                values[rule.parameter()].set_enumeration("no such value");
                EXPECT_FALSE(isVisible(parameter, &values));
            }
        }
    }
    // The catalogue has both, so neither check above ran empty.
    EXPECT_GT(numbers, 0);
    EXPECT_GT(rules, 0);
}

}  // namespace
}  // namespace palomir::develop
