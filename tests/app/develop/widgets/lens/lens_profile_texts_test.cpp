// The lens profile manager's search rule and a profile's details line, as
// tables of cases, and the assignment card's lines and buttons for the counts
// a preview gives.

#include <gtest/gtest.h>

#include <QLocale>
#include <QTextDocument>

#include "lens_words.hpp"
#include "palomir/client/strings.hpp"
#include "palomir/design/buttons.hpp"
#include "palomir/develop/develop_text.hpp"
#include "palomir/develop/lens/lens_assignment.hpp"
#include "palomir/develop/lens/lens_profile_list.hpp"

namespace palomir::develop {
namespace {

namespace v1 = palomir::v1;

// Checks the lens window's text rules without a backend: searchMatches, profileDetails and
// plainToolTip are called directly on made-up values, and an AssignmentCard is built from a
// hand-filled LensAssignment and clicked without being shown. The rules are written as tables, and
// a failing row prints its reason or its input. The card's expected lines are looked up through
// the same string keys as the app's texts, so a change of wording alone does not break them, while
// the details lines are spelled out character by character.
TEST(LensProfileSearch,
     WordsAtSpacesEachFoundInSomeFieldWithEquivalentSpellingsEqualAndAccentsKept) {
    // The two strings look the same on screen but differ in their characters, so comparing them
    // character by character would find no match. The search has to bring both to one form first.
    const QString precomposed =
        QString::fromUtf8("Objectif Zeiss \xc3\xa9t\xc3\xa9");  // é as one character
    const QString decomposed =
        QString::fromUtf8("Objectif Zeiss e\xcc\x81te\xcc\x81");  // e + combining acute
    struct Case {
        const char* why;
        QString search;
        QStringList fields;
        bool matches;
    };
    // Runs of spaces yield no empty words: "SIGMA  art" is just two, one found in the first field
    // and one in the third. A tab stays inside its word, so "sigma\t35mm" is a single word that
    // "Sigma 35mm" does not contain. "m f1" splits into "m" and "f1", both inside "50mm F1.8",
    // which shows that a match may start in the middle of a field's word.
    const Case cases[] = {
        {"no words", QString(), {QStringLiteral("anything")}, true},
        {"spaces only", QStringLiteral("   "), {QStringLiteral("anything")}, true},
        {"two words across fields, any case",
         QStringLiteral("SIGMA  art"),
         {QStringLiteral("Sigma 35mm"), QStringLiteral("file.lcp"),
          QStringLiteral("35mm F1.4 DG HSM | Art")},
         true},
        {"word order does not matter",
         QStringLiteral("art sigma"),
         {QStringLiteral("Sigma 35mm"), QStringLiteral("Art")},
         true},
        {"only one of two words",
         QStringLiteral("sigma zeiss"),
         {QStringLiteral("Sigma 35mm")},
         false},
        {"a tab is no separator",
         QStringLiteral("sigma\t35mm"),
         {QStringLiteral("Sigma 35mm")},
         false},
        {"precomposed search, decomposed field",
         QString::fromUtf8("\xc3\xa9t\xc3\xa9"),
         {decomposed},
         true},
        {"decomposed search, precomposed field",
         QString::fromUtf8("e\xcc\x81te\xcc\x81"),
         {precomposed},
         true},
        {"accents are not folded", QStringLiteral("ete"), {precomposed}, false},
        {"a capital accented letter lowers",
         QString::fromUtf8("\xc3\x89T\xc3\x89"),
         {precomposed},
         true},
        {"plain containment", QStringLiteral("m f1"), {QStringLiteral("50mm F1.8")}, true},
    };
    for (const Case& c : cases) EXPECT_EQ(searchMatches(c.search, c.fields), c.matches) << c.why;
}

// Sets only the fields that the details line draws on; name and id stay empty, so neither can slip
// into the expected text unnoticed.
v1::LensProfile profile(double minimum, double maximum, bool raw, bool pictures,
                        const QStringList& cameras) {
    v1::LensProfile out;
    out.set_focal_minimum(minimum);
    out.set_focal_maximum(maximum);
    out.set_raw(raw);
    out.set_pictures(pictures);
    for (const QString& camera : cameras) out.add_cameras(camera.toStdString());
    return out;
}

TEST(LensProfileDetails, FocalRangeKindsAndTwoCamerasInTheLocale) {
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    const QLocale german(QLocale::German, QLocale::Germany);
    // Parts are set apart by a dot with two spaces on each side, while RAW and JPEG are joined
    // into one part by a dot with single spaces.
    const QString sep = QStringLiteral("  \u00B7  ");
    struct Case {
        v1::LensProfile profile;
        QLocale locale;
        QString details;
    };
    // Equal ends give one number, as in "50 mm", and different ends a range with an en dash. One
    // decimal is kept at most, and a zero one is dropped: 17.5 stays, 24.04 becomes 24. A minimum
    // of 0 leaves the focal part out even when the maximum is 85. Cameras after the second are not
    // listed, and a profile with nothing to say gives an empty string, without stray separators.
    const Case cases[] = {
        {profile(24, 70, true, true, {"A", "B", "C"}), english,
         QStringLiteral("24\u201370 mm") + sep + QStringLiteral("RAW \u00B7 JPEG") + sep + "A" +
             sep + "B"},
        {profile(50, 50, false, false, {}), english, QStringLiteral("50 mm")},
        {profile(17.5, 17.5, false, false, {}), english, QStringLiteral("17.5 mm")},
        {profile(17.5, 17.5, false, false, {}), german, QStringLiteral("17,5 mm")},
        {profile(24.04, 70, false, false, {}), english, QStringLiteral("24\u201370 mm")},
        {profile(0, 85, false, true, {}), english, QStringLiteral("JPEG")},
        {profile(0, 0, false, false, {}), english, QString()},
        {profile(0, 0, true, false, {"A", "B", "C", "D"}), english,
         QStringLiteral("RAW") + sep + "A" + sep + "B"},
        {profile(12, 24, false, false, {"Only"}), german,
         QStringLiteral("12\u201324 mm") + sep + "Only"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(profileDetails(c.profile, c.locale), c.details) << c.profile.ShortDebugString();
}

TEST(LensProfileToolTips, ShowFileNamesAsWrittenEvenWhenTheyLookLikeMarkup) {
    for (const QString& name :
         {QStringLiteral("plain & simple.lcp"), QStringLiteral("<b>bold</b> & <i>x</i>.lcp"),
          QStringLiteral("<img src=x>.lcp")}) {
        const QString tip = plainToolTip(name);
        QTextDocument shown;
        // Qt tool tips choose between HTML and plain text by this same test, so the document shows
        // what a reader would see. Unescaped, "<b>bold</b> & <i>x</i>.lcp" would read "bold &
        // x.lcp"; escaped but taken as plain text, "plain & simple.lcp" would show its entity.
        if (Qt::mightBeRichText(tip))
            shown.setHtml(tip);
        else
            shown.setPlainText(tip);
        EXPECT_EQ(shown.toPlainText(), name) << name.toStdString();
    }
}

TEST(LensAssignmentCard, LinesAndButtonsFollowThePreviewWithoutWrappingAround) {
    struct Case {
        // The counts are unsigned: 2 photos less 5 already using the profile would wrap to
        // 4294967293, so the card has to stop at 0.
        std::uint32_t photos, withProfile, withOther;
        QStringList lines;
        bool offersReplace;
    };
    const QString later = client::Strings::launch().text(
        developText(QStringLiteral("develop.lensProfiles.assign.later")));
    const auto count = [](std::int64_t n) {
        return counted("develop.lensProfiles.assign.count %lld", n);
    };
    const auto already = [](std::int64_t n) {
        return counted("develop.lensProfiles.assign.already %lld", n);
    };
    const auto other = [](std::int64_t n) {
        return counted("develop.lensProfiles.assign.other %lld", n);
    };
    // The first line counts the photos not yet using the profile: 6 less 1 gives 5, and the 2 with
    // another profile are still among them. Lines for a count of zero are left out, except the
    // first, and the closing line is always there. Replacing is offered only when some photo has
    // another profile.
    const Case cases[] = {
        {3, 0, 0, {count(3), later}, false},
        {5, 2, 0, {count(3), already(2), later}, false},
        {4, 4, 0, {count(0), already(4), later}, false},
        {6, 1, 2, {count(5), already(1), other(2), later}, true},
        // More using the profile than photos: never from the backend, shown as 0.
        {2, 5, 1, {count(0), already(5), other(1), later}, true},
    };
    for (const Case& c : cases) {
        LensAssignment assignment;
        assignment.lens.set_name("Lens");
        assignment.profile.set_lens_profile_id("p");
        assignment.profile.set_name("Profile");
        assignment.preview.set_photos(c.photos);
        assignment.preview.set_with_profile(c.withProfile);
        assignment.preview.set_with_other_profile(c.withOther);
        EXPECT_EQ(assignment.id(), QStringLiteral("Lens/p"));
        // An optional tells a callback that never ran from one that ran with false.
        std::optional<bool> confirmed;
        AssignmentCard card(
            assignment, [&](bool replace) { confirmed = replace; }, [] {});
        EXPECT_EQ(card.detailTexts(), c.lines)
            << c.photos << " " << c.withProfile << " " << c.withOther;
        ASSERT_NE(card.cancelButton(), nullptr);
        // Keep and replace come as a pair and take the place of apply; a card never has all three.
        EXPECT_EQ(card.keepButton() != nullptr, c.offersReplace);
        EXPECT_EQ(card.replaceButton() != nullptr, c.offersReplace);
        EXPECT_EQ(card.applyButton() == nullptr, c.offersReplace);
        // The default button is the replacing one when there is something to replace, so the
        // callback gets true there and false on the plain card.
        card.defaultButton()->click();
        EXPECT_EQ(confirmed, std::optional<bool>(c.offersReplace));
        if (c.offersReplace) {
            // Cleared so that the value checked next can only come from the keep button, which
            // confirms without replacing.
            confirmed.reset();
            card.keepButton()->click();
            EXPECT_EQ(confirmed, std::optional<bool>(false));
        }
    }
}

}  // namespace
}  // namespace palomir::develop
