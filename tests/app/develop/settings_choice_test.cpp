/*
 * Checks how copied settings are offered as a choice and how chosen ids are turned back into
 * settings to paste. The helpers build a layout and a copied response whose ids overlap only in
 * part, so ids known to one side alone are covered too. Tests build a choice from both, read its
 * sections and default ids, then hand it sets of ids and compare the resulting message with the
 * copied one. Adjustments use their bare id, masks carry the prefix "mask/" before theirs, and all
 * retouch spots share the single id "retouch".
 */
#include "palomir/develop/settings_choice.hpp"

#include <google/protobuf/util/message_differencer.h>
#include <gtest/gtest.h>

#include <QStringList>

#include "catalogue.hpp"
#include "qt_printers.hpp"

namespace palomir::develop {
namespace {

using google::protobuf::util::MessageDifferencer;
using testing::catalogue;
using testing::definition;

// One entry per group, the hidden geometry ids included, and ids the
// copied settings do not hold.
InspectorLayout layout() {
    // The second "exposure" entry, in group 2, must lose to the first in group 1; a choice that
    // let the later entry win would list exposure beside white_balance. The entries tone, sharpen
    // and lens_correction are never copied by fullResponse(), so they show that a known id without
    // copied settings makes no item.
    return InspectorLayout(catalogue({{"exposure", 1},
                                      {"tone", 1},
                                      {"white_balance", 2},
                                      {"sharpen", 3},
                                      {"denoise", 7},
                                      {"vignette", 6},
                                      {"lens_correction", 4},
                                      {"crop_rotate", 5},
                                      {"loose", 0},
                                      {"future", 9},
                                      {"exposure", 2}}));
}

// Callers vary the number to tell states apart: two adjustments with different numbers compare as
// unequal messages, so a state pasted under the wrong id is caught.
v1::AdjustmentState state(double number) {
    v1::AdjustmentState state;
    state.set_version(1);
    state.set_enabled(true);
    (*state.mutable_parameters())["amount"].set_number(number);
    return state;
}

v1::LocalAdjustment mask(const std::string& id) {
    v1::LocalAdjustment mask;
    mask.set_id(id);
    mask.set_name("Mask " + id);
    mask.set_amount(100);
    return mask;
}

// Copied settings of every kind: adjustments of most groups, one the layout
// does not know, three masks of which one belongs to the photo, two spots.
v1::CopySettingsResponse fullResponse() {
    v1::CopySettingsResponse response;
    v1::Settings& settings = *response.mutable_settings();
    double number = 1;
    // The numbers follow this order, so vignette gets 1, crop_rotate 2, exposure 3 and so on up to
    // 8 for unknown_to_layout. The ids are deliberately not in group order, which means the order
    // of the sections has to come from the layout.
    for (const char* id : {"vignette", "crop_rotate", "exposure", "white_balance", "denoise",
                           "loose", "future", "unknown_to_layout"}) {
        (*settings.mutable_adjustments())[id] = state(number++);
    }
    for (const char* id : {"sky", "brushed", "edge"}) {
        *settings.mutable_local_adjustments()->add_items() = mask(id);
    }
    settings.mutable_retouch_spots()->add_items()->set_id("s1");
    settings.mutable_retouch_spots()->add_items()->set_id("s2");
    response.add_photo_specific_local_adjustments("brushed");
    return response;
}

// "group/1: exposure | masks: mask/sky mask/brushed(unavailable)".
std::string describe(const SettingsChoice& choice) {
    // The text starts empty and the separator is written only before a later section, so a choice
    // without sections gives an empty string.
    std::string text;
    for (const SettingsChoice::Section& section : choice.sections()) {
        if (!text.empty()) text += " | ";
        text += section.id.toStdString() + ":";
        for (const SettingsChoice::Item& item : section.items) {
            text += " " + item.id.toStdString();
            if (!item.isAvailable) text += "(unavailable)";
        }
    }
    return text;
}

// No sorting step is needed, as a std::set already iterates in ascending order; expected lists
// must therefore be written in that order.
QStringList sorted(const std::set<QString>& ids) { return QStringList(ids.begin(), ids.end()); }

TEST(SettingsChoiceTest, SectionsFollowTheGroupOrderThenMasksThenRetouch) {
    const SettingsChoice choice(fullResponse(), layout());
    // Group 7 stands before group 6 and group 5 comes last, so the groups follow the layout's own
    // order and not their numbers. The ids loose (group 0) and future (group 9) are both copied
    // and in the catalogue, yet get no section, and neither does unknown_to_layout.
    EXPECT_EQ(describe(choice),
              "group/1: exposure | group/2: white_balance | group/7: denoise | group/6: vignette | "
              "group/5: crop_rotate | masks: mask/sky mask/brushed(unavailable) mask/edge | "
              "retouch: retouch");
    EXPECT_FALSE(choice.isEmpty());
    // Geometry, retouch spots and the photo's own mask are never chosen at first.
    EXPECT_EQ(
        sorted(choice.defaultChoice()),
        (QStringList{"denoise", "exposure", "mask/edge", "mask/sky", "vignette", "white_balance"}));
    // Without an argument settings() gives back everything copied, including the adjustments that
    // no section offers.
    EXPECT_TRUE(MessageDifferencer::Equals(choice.settings(), fullResponse().settings()));

    // The fixed indexes below rest on the order checked above: 0 is group 1, 4 is group 5, 5 the
    // masks and 6 the retouch section.
    const std::vector<SettingsChoice::Section>& sections = choice.sections();
    EXPECT_EQ(sections[0].title,
              (client::LocalizedText{"PalomirDevelopCore", "develop.group.light"}));
    EXPECT_EQ(sections[4].title,
              (client::LocalizedText{"PalomirDevelopCore", "develop.group.geometry"}));
    EXPECT_EQ(sections[5].title,
              (client::LocalizedText{"PalomirDevelopCore", "develop.rail.masks"}));
    EXPECT_EQ(sections[6].title,
              (client::LocalizedText{"PalomirDevelopCore", "develop.rail.heal"}));

    // The items carry what they stand for: the first catalogue entry of the
    // id, the whole mask, the number of spots.
    const SettingsChoice::Item& exposure = sections[0].items[0];
    // The kind is asserted before its accessor is dereferenced, because the accessor of another
    // kind returns null, as the mask item shows further down.
    ASSERT_EQ(exposure.kind.which(), SettingsChoice::Item::Kind::Case::adjustment);
    EXPECT_EQ(exposure.kind.adjustment()->ui_group(), v1::UI_GROUP_LIGHT);
    const SettingsChoice::Item& sky = sections[5].items[0];
    ASSERT_EQ(sky.kind.which(), SettingsChoice::Item::Kind::Case::mask);
    EXPECT_EQ(sky.kind.mask()->name(), "Mask sky");
    EXPECT_EQ(sky.kind.adjustment(), nullptr);
    EXPECT_EQ(sections[6].items[0].kind.which(), SettingsChoice::Item::Kind::Case::retouch);
    EXPECT_EQ(sections[6].items[0].kind.count(), 2);
}

TEST(SettingsChoiceTest, NothingTheLayoutKnowsGivesAnEmptyChoice) {
    v1::CopySettingsResponse unknownOnly;
    (*unknownOnly.mutable_settings()->mutable_adjustments())["unknown_to_layout"] = state(1);
    // An empty list of masks and of spots offers nothing either.
    unknownOnly.mutable_settings()->mutable_local_adjustments();
    // Calling the mutable accessor is enough to mark the field as present, so this response
    // differs from a default one by holding lists that are there but empty.
    unknownOnly.mutable_settings()->mutable_retouch_spots();
    for (const v1::CopySettingsResponse& response : {v1::CopySettingsResponse(), unknownOnly}) {
        // A default layout knows no ids at all, so both responses are tried with and without a
        // catalogue, four combinations in total.
        for (const InspectorLayout& known : {layout(), InspectorLayout()}) {
            const SettingsChoice choice(response, known);
            EXPECT_TRUE(choice.isEmpty());
            EXPECT_TRUE(choice.sections().empty());
            EXPECT_TRUE(choice.defaultChoice().empty());
        }
    }
}

// One choice and what it should paste. The adjustments are listed in sorted order, the masks in
// copied order. For masks, nullopt means the field is absent from the result, which is not the
// same as a present but empty list.
struct PickCase {
    const char* name;
    QStringList chosen;
    QStringList adjustments;
    std::optional<QStringList> masks;
    bool retouch;
};

TEST(SettingsChoiceTest, TheChosenIdsGiveTheSettingsToPaste) {
    const PickCase cases[] = {
        {"nothing", {}, {}, std::nullopt, false},
        {"adjustmentsOnly",
         {"exposure", "crop_rotate"},
         {"crop_rotate", "exposure"},
         std::nullopt,
         false},
        // Masks in their copied order, whatever the order of the choice.
        {"masksOnly", {"mask/edge", "mask/sky"}, {}, QStringList{"sky", "edge"}, false},
        // Availability is the screen's business, not this one's.
        {"unavailableMask", {"mask/brushed"}, {}, QStringList{"brushed"}, false},
        {"retouch", {"retouch"}, {}, std::nullopt, true},
        {"notOffered",
         {"unknown_to_layout", "mask/none", "gone"},
         {"unknown_to_layout"},
         std::nullopt,
         false},
        {"everything",
         {"exposure", "white_balance", "denoise", "vignette", "crop_rotate", "mask/sky",
          "mask/brushed", "mask/edge", "retouch"},
         {"crop_rotate", "denoise", "exposure", "vignette", "white_balance"},
         QStringList{"sky", "brushed", "edge"},
         true},
    };
    const v1::CopySettingsResponse response = fullResponse();
    // One choice serves all the cases, so asking for settings must not alter it; otherwise a later
    // case such as "everything" would miss what an earlier one took.
    const SettingsChoice choice(response, layout());
    for (const PickCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The set reorders the ids, so "mask/edge" comes before "mask/sky" in it. The expected
        // result is still sky, edge, which shows that the copied list is walked and not the set.
        const v1::Settings settings =
            choice.settings(std::set<QString>(c.chosen.begin(), c.chosen.end()));
        QStringList adjustments;
        // A protobuf map has no defined iteration order, hence the ids are collected here and
        // sorted before they are compared. Each state is matched with the copied one under the
        // same id, so exposure must still carry 3.
        for (const auto& [id, adjustment] : settings.adjustments()) {
            adjustments.append(QString::fromStdString(id));
            EXPECT_TRUE(
                MessageDifferencer::Equals(adjustment, response.settings().adjustments().at(id)));
        }
        adjustments.sort();
        EXPECT_EQ(adjustments, c.adjustments);
        // Presence is checked apart from the content, so that choosing no mask, or one that was
        // not copied such as "mask/none", leaves the field unset and not empty.
        EXPECT_EQ(settings.has_local_adjustments(), c.masks.has_value());
        if (c.masks) {
            QStringList masks;
            for (const v1::LocalAdjustment& mask : settings.local_adjustments().items()) {
                masks.append(QString::fromStdString(mask.id()));
            }
            EXPECT_EQ(masks, *c.masks);
        }
        EXPECT_EQ(settings.has_retouch_spots(), c.retouch);
        if (c.retouch) {
            EXPECT_TRUE(MessageDifferencer::Equals(settings.retouch_spots(),
                                                   response.settings().retouch_spots()));
        }
    }
}

TEST(SettingsChoiceTest, RetouchIsLeftOutWhenNoSpotsWereCopied) {
    v1::CopySettingsResponse response;
    (*response.mutable_settings()->mutable_adjustments())["exposure"] = state(1);
    const SettingsChoice choice(response, layout());
    EXPECT_EQ(describe(choice), "group/1: exposure");
    // The id "retouch" is asked for although it was never offered; with no copied spots it must
    // not create an empty field in the pasted settings.
    EXPECT_FALSE(choice.settings({"retouch", "exposure"}).has_retouch_spots());
}

TEST(SettingsChoiceTest, MasksAreFoundByTheirPrefix) {
    const std::pair<QStringList, bool> cases[] = {
        {{}, false},
        {{"exposure", "retouch"}, false},
        {{"masks", "group/1"}, false},
        {{"exposure", "mask/sky"}, true},
        {{"mask/"}, true},
    };
    for (const auto& [chosen, contains] : cases) {
        // The slash belongs to the prefix: the section id "masks" does not count as a mask, while
        // a bare "mask/" does, with no check that such a mask exists. On failure the chosen ids
        // are printed, joined by commas.
        EXPECT_EQ(SettingsChoice::containsMask(std::set<QString>(chosen.begin(), chosen.end())),
                  contains)
            << chosen.join(',').toStdString();
    }
}

}  // namespace
}  // namespace palomir::develop
