/*
 * Pins down four pieces of the develop panel without any window: how InspectorLayout sorts a
 * catalogue of adjustments into groups, which localized title a group number gets, how Drawer
 * values map to text, and how mergedOrder combines a saved order with the items present. The
 * layout tests build small catalogues from id and group number pairs, construct a layout from them
 * and turn its groups back into one line of text, so a wrong place, a missing id and a stray group
 * all show in a single string comparison. Lookups by id are checked on the same layouts, because
 * they follow other rules than the groups: ids hidden from the groups can still be found. The
 * title tests use the compiled-in string tables and so depend on their texts.
 */
#include "palomir/develop/inspector_layout.hpp"

#include <gtest/gtest.h>

#include <QStringList>

#include "catalogue.hpp"
#include "palomir/client/strings.hpp"
#include "palomir/develop/drawer.hpp"
#include "palomir/develop/order_merge.hpp"
#include "qt_printers.hpp"

namespace palomir::develop {
namespace {

using testing::catalogue;
using testing::definition;
using testing::describe;

// A default-constructed layout and one built from an empty list must behave alike, and a lookup in
// either gives a null pointer instead of failing.
TEST(InspectorLayoutTest, AnEmptyCatalogueLaysOutNothing) {
    for (const InspectorLayout& layout :
         {InspectorLayout(), InspectorLayout(std::vector<v1::Adjustment>{})}) {
        EXPECT_TRUE(layout.groups().empty());
        EXPECT_FALSE(layout.enhancements().has_value());
        EXPECT_TRUE(layout.adjustments().empty());
        EXPECT_TRUE(layout.byID().empty());
        EXPECT_EQ(layout.adjustment("exposure"), nullptr);
    }
}

// Each catalogue pair is an adjustment id and its group number, in the order received. The
// expected text reads "number: ids", with groups parted by " | ". An empty enhancements text means
// that the layout has no such group at all.
struct LayoutCase {
    const char* name;
    std::vector<std::pair<std::string, int>> catalogue;
    std::string groups;
    std::string enhancements;
};

// Groups come in the order 1, 2, 3, 6, 4, 5, while 7 is kept out of groups() and returned by
// enhancements(). Within a group, leading ids come first, then the others, then hot_pixels. In
// detailRuns the catalogue order hot_pixels, denoise, detail, super_resolution becomes detail,
// denoise, super_resolution, hot_pixels: detail moves to the front, hot_pixels to the end, and the
// two between keep their order.
TEST(InspectorLayoutTest, GroupsFollowTheFixedOrderAndTheThreeRuns) {
    const LayoutCase cases[] = {
        {"hotPixelsLast",
         {{"hot_pixels", 3}, {"sharpen", 3}, {"detail", 3}},
         "3: detail sharpen hot_pixels",
         ""},
        {"leadersFirstInCatalogueOrder",
         {{"hsl", 2}, {"color_adjust", 2}, {"white_balance", 2}, {"detail", 2}},
         "2: color_adjust detail hsl white_balance",
         ""},
        {"detailRuns",
         {{"hot_pixels", 3}, {"denoise", 3}, {"detail", 3}, {"super_resolution", 3}},
         "3: detail denoise super_resolution hot_pixels",
         ""},
        {"qualityApart",
         {{"hot_pixels", 7}, {"denoise", 7}, {"detail", 7}, {"super_resolution", 7}, {"tone", 1}},
         "1: tone",
         "7: detail denoise super_resolution hot_pixels"},
        {"fixedGroupOrder",
         {{"crop", 5},
          {"lens", 4},
          {"grain", 6},
          {"denoise", 7},
          {"dehaze", 3},
          {"hsl", 2},
          {"tone", 1}},
         "1: tone | 2: hsl | 3: dehaze | 6: grain | 4: lens | 5: crop",
         "7: denoise"},
        {"hiddenIdsInAGroup",
         {{"crop_rotate", 5},
          {"orientation", 5},
          {"perspective", 5},
          {"film_simulation", 6},
          {"grain", 6}},
         "6: grain",
         ""},
        {"hiddenWhateverTheirGroup",
         {{"crop_rotate", 1},
          {"orientation", 7},
          {"perspective", 3},
          {"film_simulation", 2},
          {"tone", 1}},
         "1: tone",
         ""},
        {"unspecifiedAndUnknownNumbers",
         {{"loose", 0}, {"future", 9}, {"negative", -3}, {"exposure", 1}},
         "1: exposure",
         ""},
        {"onlyHiddenAndUnknown", {{"crop_rotate", 5}, {"future", 12}}, "", ""},
        // The first entry of an id decides its group, as it decides the lookup.
        {"repeatedIds",
         {{"exposure", 1}, {"tone", 1}, {"exposure", 1}, {"tone", 2}, {"hsl", 2}, {"hsl", 7}},
         "1: exposure tone | 2: hsl",
         ""},
    };
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<v1::Adjustment> adjustments = catalogue(c.catalogue);
        const InspectorLayout layout(adjustments);
        EXPECT_EQ(describe(layout.groups()), c.groups);
        // describe takes a list of groups, so the optional group is wrapped in a list of one;
        // having none maps to the empty text of the case.
        EXPECT_EQ(layout.enhancements() ? describe({*layout.enhancements()}) : std::string(),
                  c.enhancements);
        // The catalogue stays as received, and every id can be looked up.
        ASSERT_EQ(layout.adjustments().size(), adjustments.size());
        // The sizes were asserted equal just before, so the index is valid in both lists. Repeated
        // ids are compared too, which shows that duplicates are dropped from the groups but not
        // from adjustments().
        for (std::size_t i = 0; i < adjustments.size(); ++i) {
            EXPECT_EQ(layout.adjustments()[i].id(), adjustments[i].id());
            // This covers hidden ids and those with an unknown group number as well, such as
            // crop_rotate and future, which appear in no group.
            EXPECT_NE(layout.adjustment(adjustments[i].id()), nullptr) << adjustments[i].id();
        }
    }
}

// Three entries with two distinct ids: byID() holds 2, and the second tone neither replaces the
// first nor opens a group 2.
TEST(InspectorLayoutTest, TheFirstEntryOfAnIdWins) {
    const InspectorLayout layout({definition("tone", 1, "first"), definition("tone", 2, "second"),
                                  definition("crop_rotate", 5, "crop")});
    // Asserted, not just expected, because the next line dereferences the pointer.
    ASSERT_NE(layout.adjustment("tone"), nullptr);
    EXPECT_EQ(layout.adjustment("tone")->label_en(), "first");
    EXPECT_EQ(layout.byID().size(), 2u);
    // One group is left: the second tone is a repeat and crop_rotate is hidden, so neither group 2
    // nor group 5 has anything to show.
    ASSERT_EQ(layout.groups().size(), 1u);
    EXPECT_EQ(layout.groups()[0].adjustments[0].label_en(), "first");
    // Hidden from the groups, not from the lookup.
    ASSERT_NE(layout.adjustment("crop_rotate"), nullptr);
    EXPECT_EQ(layout.adjustment("crop_rotate")->label_en(), "crop");
}

// Group::make picks its own adjustments out of the whole list, and an empty pick gives no value
// instead of an empty group. Effects is none because its one entry, film_simulation, is hidden;
// optics is none because no entry carries its number.
TEST(InspectorLayoutTest, AGroupOfNoQualifyingAdjustmentIsNone) {
    const std::vector<v1::Adjustment> adjustments =
        catalogue({{"film_simulation", 6}, {"tone", 1}});
    EXPECT_FALSE(InspectorLayout::Group::make(v1::UI_GROUP_EFFECTS, adjustments).has_value());
    EXPECT_FALSE(InspectorLayout::Group::make(v1::UI_GROUP_OPTICS, adjustments).has_value());
    const auto light = InspectorLayout::Group::make(v1::UI_GROUP_LIGHT, adjustments);
    ASSERT_TRUE(light.has_value());
    EXPECT_EQ(describe({*light}), "1: tone");
}

// Repeated parameter ids follow the same first-wins rule as repeated adjustment ids.
TEST(InspectorLayoutTest, ParametersAreFoundByTheFirstMatchingId) {
    v1::Adjustment tone = definition("tone", 1);
    for (const char* label : {"first", "second"}) {
        // The new parameter belongs to tone, so the pointer is only used to fill it in and must
        // not be deleted.
        v1::Parameter* parameter = tone.add_parameters();
        parameter->set_id("contrast");
        parameter->set_label_en(label);
    }
    tone.add_parameters()->set_id("whites");
    // The second tone lacks the parameters added above, so finding contrast and whites shows that
    // the search goes through the first entry.
    const InspectorLayout layout({tone, definition("tone", 1)});
    ASSERT_NE(layout.parameter("tone", "contrast"), nullptr);
    EXPECT_EQ(layout.parameter("tone", "contrast")->label_en(), "first");
    EXPECT_NE(layout.parameter("tone", "whites"), nullptr);
    EXPECT_EQ(layout.parameter("tone", "blacks"), nullptr);
    // An unknown adjustment gives null just like an unknown parameter of a known one, so callers
    // need a single check.
    EXPECT_EQ(layout.parameter("exposure", "contrast"), nullptr);
}

TEST(InspectorLayoutTest, GroupTitlesComeFromTheDevelopTable) {
    const std::pair<int, const char*> cases[] = {
        {1, "develop.group.light"},   {2, "develop.group.color"},    {3, "develop.group.detail"},
        {4, "develop.group.optics"},  {5, "develop.group.geometry"}, {6, "develop.group.effects"},
        {7, "develop.group.quality"}, {0, "develop.group.other"},    {12, "develop.group.other"},
        {-1, "develop.group.other"},
    };
    for (const auto& [number, key] : cases) {
        SCOPED_TRACE(number);
        // The cast lets numbers without a named group, such as 12 and -1, reach title(), which
        // must answer them with the "other" key.
        const client::LocalizedText text = title(static_cast<v1::UiGroup>(number));
        EXPECT_EQ(text, (client::LocalizedText{"PalomirDevelopCore", key}));
        // Every language's table has a text of its own for the key.
        for (client::AppLanguage language :
             {client::AppLanguage::english, client::AppLanguage::chineseSimplified,
              client::AppLanguage::japanese}) {
            // A key missing from a table comes back as the key itself, so a text that differs from
            // the key proves that the lookup found an entry.
            EXPECT_NE(client::Strings::compiledIn(language).text(text), text.key);
        }
    }
}

// Literal texts are compared here, so rewording one of these titles in a string table means
// changing this table too.
TEST(InspectorLayoutTest, GroupTitlesReadInEachLanguageAndAMissingKeyShowsItself) {
    struct TitleCase {
        int group;
        const char* en;
        const char* zhHans;
        const char* ja;
    };
    const TitleCase cases[] = {
        {1, "Light", "光线", "ライト"},
        {7, "Quality", "画质", "画質"},
        {0, "Other", "其他", "その他"},
        {12, "Other", "其他", "その他"},
    };
    const client::Strings english = client::Strings::compiledIn(client::AppLanguage::english);
    const client::Strings chinese =
        client::Strings::compiledIn(client::AppLanguage::chineseSimplified);
    const client::Strings japanese = client::Strings::compiledIn(client::AppLanguage::japanese);
    for (const TitleCase& c : cases) {
        SCOPED_TRACE(c.group);
        const client::LocalizedText text = title(static_cast<v1::UiGroup>(c.group));
        EXPECT_EQ(english.text(text), QString::fromUtf8(c.en));
        EXPECT_EQ(chinese.text(text), QString::fromUtf8(c.zhHans));
        EXPECT_EQ(japanese.text(text), QString::fromUtf8(c.ja));
    }
    const client::LocalizedText missing{"PalomirDevelopCore", "develop.group.unknown"};
    for (const client::Strings* strings : {&english, &chinese, &japanese}) {
        // The fallback is the bare key, without the table name in front.
        EXPECT_EQ(strings->text(missing), "develop.group.unknown");
    }
}

// Parsing is exact: a capital letter, a trailing space, an empty text and an unknown word all give
// no drawer.
TEST(DrawerTest, RawValuesGoBothWaysAndNothingElseIsADrawer) {
    const std::pair<Drawer, const char*> drawers[] = {{Drawer::history, "history"},
                                                      {Drawer::looks, "looks"},
                                                      {Drawer::film, "film"},
                                                      {Drawer::enhance, "enhance"}};
    for (const auto& [drawer, text] : drawers) {
        EXPECT_EQ(rawValue(drawer), text);
        EXPECT_EQ(drawerFromRawValue(text), drawer);
    }
    for (const char* text : {"", "History", "film ", "masks"}) {
        EXPECT_EQ(drawerFromRawValue(text), std::nullopt) << text;
    }
}

// present lists the items that exist now in their default order; saved may name items that are
// gone, or name one twice.
struct MergeCase {
    QStringList present;
    QStringList saved;
    QStringList merged;
};

// In the first case c and a come from the saved order. Then b goes after a, giving c, a, b, and d
// goes after c, giving c, d, a, b. An item with no placed predecessor goes to the front, as a does
// in the last case: d, b becomes a, d, b, and c then follows b. Saved items that are not present,
// and repeats of a saved item, are skipped.
TEST(OrderMergeTest, SavedOrderFirstThenEachNewItemAfterItsNearestPlacedPredecessor) {
    const MergeCase cases[] = {
        {{"a", "b", "c", "d"}, {"c", "a"}, {"c", "d", "a", "b"}},
        {{"a", "b"}, {"x", "b", "b", "a"}, {"b", "a"}},
        {{"a", "b", "c"}, {}, {"a", "b", "c"}},
        {{"a", "b", "c"}, {"c"}, {"a", "b", "c"}},
        {{"a", "b", "c"}, {"c", "a"}, {"c", "a", "b"}},
        {{}, {"a", "b"}, {}},
        {{"a", "b", "c", "d"}, {"d", "x", "b"}, {"a", "d", "b", "c"}},
    };
    for (const MergeCase& c : cases) {
        SCOPED_TRACE(c.present.join(',').toStdString() + " with " +
                     c.saved.join(',').toStdString());
        const std::vector<QString> present(c.present.begin(), c.present.end());
        const std::vector<QString> saved(c.saved.begin(), c.saved.end());
        EXPECT_EQ(mergedOrder(present, saved),
                  std::vector<QString>(c.merged.begin(), c.merged.end()));
    }
}

}  // namespace
}  // namespace palomir::develop
