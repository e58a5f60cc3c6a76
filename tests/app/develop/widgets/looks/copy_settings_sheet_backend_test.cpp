// The copy-settings sheet over the real CopySettings: the synthetic Bayer
// photo first unedited, then edited with light, effects and geometry
// adjustments, a gradient mask, a brush mask (which stays with this photo)
// and a retouch spot; the default choice, section and item clicks, the mask
// policy row, and what Copy, Escape and a click on the backdrop leave in the
// clipboard. Grabs go under test-shots/.

#include <gtest/gtest.h>

#include <QTest>

#include "edit_operations.hpp"
#include "looks_fixture.hpp"
#include "palomir/client/settings_clipboard.hpp"
#include "palomir/design/buttons.hpp"
#include "palomir/design/card.hpp"
#include "palomir/design/segmented_control.hpp"
#include "palomir/develop/looks/copy_settings_sheet.hpp"

namespace palomir::develop {
namespace {

using palomir::testing::runUntil;
using testing::addPaintedStroke;
using testing::insertDustSpot;
using testing::kGenerous;
using testing::setNumber;
using testing::word;

// Edits a version through the real edit service, opens a CopySettingsSheet on it and works the
// sheet with mouse and keys. The clipboard links the steps: showSheet puts a request into it, and
// copying or dismissing clears that request, while hasSettings and settings tell what was copied.
// Tests that need something to choose call edit before showSheet, because the sheet reads the
// version when it opens. The operation builders supply one mask that can go to other photos and
// one that cannot.
v1::Operation insertMask(std::uint32_t index, const std::string& id, const std::string& name,
                         const std::function<void(v1::SelectionPart&)>& shape) {
    v1::Operation operation;
    operation.mutable_insert_local_adjustment()->set_index(index);
    v1::LocalAdjustment* mask =
        operation.mutable_insert_local_adjustment()->mutable_local_adjustment();
    mask->set_id(id);
    mask->set_name(name);
    mask->set_enabled(true);
    mask->set_amount(100);
    v1::SelectionPart* part = mask->mutable_selection()->add_parts();
    part->set_mode(v1::SELECTION_MODE_ADD);
    shape(*part);
    (*mask->mutable_settings())["exposure"] = 0.5;
    return operation;
}

// Both ends share the same x, so the gradient runs straight down. It serves as the shape for
// insertMask.
void linear(v1::SelectionPart& part) {
    v1::LinearGradient* gradient = part.mutable_linear_gradient();
    gradient->mutable_start()->set_x(0.5);
    gradient->mutable_start()->set_y(0.1);
    gradient->mutable_end()->set_x(0.5);
    gradient->mutable_end()->set_y(0.5);
}

class CopySheetOverTheBackend : public testing::LooksOverTheBackend {
  protected:
    void SetUp() override {
        OPEN_PHOTO_OR_SKIP();
        // The sheet reads only the model's layout.
        model->open(std::nullopt);
        clipboard = std::make_unique<client::SettingsClipboard>(real.host());
    }

    void TearDown() override {
        // The sheet in the window was built on the clipboard, and the clipboard on the host, so
        // they are released in that order before the base fixture ends.
        window.reset();
        clipboard.reset();
        LooksOverTheBackend::TearDown();
    }

    void edit() {
        v1::GetDocumentRequest ask;
        ask.set_version_id(versionID);
        const auto current = testing::wait(client::EditServiceClient(real.host()).getDocument(ask));
        // The assertions in here leave only this function, so callers wrap it in
        // ASSERT_NO_FATAL_FAILURE to stop as well.
        ASSERT_TRUE(current.ok()) << current.error().message;
        v1::ApplyOperationsRequest edit;
        edit.set_version_id(versionID);
        edit.set_actor(v1::ACTOR_USER);
        // The revision just read is sent along as the expected one, tying the edit to the document
        // as it was fetched. All the operations then go in a single request.
        edit.set_expected_revision(current.value().revision());
        *edit.add_operations() = setNumber("exposure", "exposure_ev", 0.7);
        *edit.add_operations() = setNumber("tone", "contrast", 20);
        *edit.add_operations() = setNumber("vignette", "amount", -20);
        *edit.add_operations() = setNumber("crop_rotate", "angle", 3);
        *edit.add_operations() = insertMask(0, "sky", "Sky & Sea", linear);
        *edit.add_operations() = insertMask(1, "painted", "Painted", addPaintedStroke);
        *edit.add_operations() = insertDustSpot();
        const auto applied =
            testing::wait(client::EditServiceClient(real.host()).applyOperations(edit));
        ASSERT_TRUE(applied.ok()) << applied.error().message;
    }

    // A sheet for the version over a window of the main window's size, loaded.
    CopySettingsSheet* showSheet() {
        // A second call destroys the window of the first, so a sheet pointer from an earlier call
        // must not be used after it.
        window = std::make_unique<testing::ViewWindow>(QSize(1000, 720));
        // The request has to be set before the sheet is built, since the next line dereferences
        // it.
        clipboard->setRequest(client::SettingsClipboard::Request(versionID));
        auto* sheet = new CopySettingsSheet(*model, *clipboard, *clipboard->request(), ticker);
        EXPECT_TRUE(window->show(sheet, QRect(QPoint(0, 0), window->window.size())));
        // Loading ends in a choice or in a failure, and either one ends the wait; callers check
        // which they got. EXPECT is used because ASSERT cannot return from a function that has a
        // result.
        EXPECT_TRUE(runUntil([&] { return sheet->choice() || sheet->failure(); }, kGenerous));
        return sheet;
    }

    // The section holding the item `itemID`.
    static QString sectionOf(const CopySettingsSheet& sheet, const QString& itemID) {
        // Needs a loaded sheet, because choice() is dereferenced without a check.
        for (const SettingsChoice::Section& section : sheet.choice()->sections())
            for (const SettingsChoice::Item& item : section.items)
                if (item.id == itemID) return section.id;
        // An empty string means that no section holds the item.
        return {};
    }

    static void click(QWidget* row) {
        // Lands 10 pixels from the right edge at half height, so the row has to react over its
        // whole width and not only at its check mark or text.
        QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(row->width() - 10, row->height() / 2));
    }

    QImage grab() { return window->window.grab().toImage(); }

    style::FrameTicker ticker{clock};
    std::unique_ptr<client::SettingsClipboard> clipboard;
    std::unique_ptr<testing::ViewWindow> window;
};

TEST_F(CopySheetOverTheBackend, AnUneditedVersionHasNothingToCopy) {
    CopySettingsSheet* sheet = showSheet();
    ASSERT_TRUE(sheet->choice().has_value());
    EXPECT_TRUE(sheet->choice()->isEmpty());
    // The body's object name tells which of its contents the sheet is showing.
    EXPECT_EQ(sheet->body()->objectName(), QStringLiteral("nothing"));
    EXPECT_FALSE(sheet->copyButton()->isEnabled());
    EXPECT_FALSE(sheet->policyRow()->isVisible());
    QTest::keyClick(sheet, Qt::Key_Return);
    EXPECT_TRUE(clipboard->request().has_value()) << "Return does nothing while Copy is disabled";
    EXPECT_FALSE(clipboard->hasSettings());
    testing::saveImage(grab(), QStringLiteral("copy-sheet-nothing"));
}

TEST_F(CopySheetOverTheBackend, TheChoiceStartsWithoutGeometryAndRetouchAndFollowsEveryClick) {
    ASSERT_NO_FATAL_FAILURE(edit());
    CopySettingsSheet* sheet = showSheet();
    ASSERT_TRUE(sheet->choice().has_value());
    ASSERT_FALSE(sheet->failure().has_value()) << sheet->failure()->message;
    // The sections are looked up through items known to be in them. Exposure and tone have to
    // share one, because the mixed state below comes from switching off just one of the two.
    const QString light = sectionOf(*sheet, QStringLiteral("exposure"));
    const QString geometry = sectionOf(*sheet, QStringLiteral("crop_rotate"));
    const QString effects = sectionOf(*sheet, QStringLiteral("vignette"));
    EXPECT_EQ(geometry, QStringLiteral("group/5"));
    EXPECT_EQ(sectionOf(*sheet, QStringLiteral("tone")), light);
    ASSERT_NE(sheet->row(QStringLiteral("mask/painted")), nullptr);
    ASSERT_NE(sheet->row(QStringLiteral("retouch")), nullptr);

    // The default choice: every section on but geometry and retouch; the
    // brushed mask stays with the photo, so the masks count the gradient only.
    const std::pair<QString, CheckState> states[] = {{light, CheckState::on},
                                                     {effects, CheckState::on},
                                                     {geometry, CheckState::off},
                                                     {QStringLiteral("masks"), CheckState::on},
                                                     {QStringLiteral("retouch"), CheckState::off}};
    for (const auto& [id, state] : states) {
        ASSERT_NE(sheet->header(id), nullptr) << id.toStdString();
        EXPECT_EQ(sheet->header(id)->state(), state) << id.toStdString();
    }
    CopyChoiceRow* painted = sheet->row(QStringLiteral("mask/painted"));
    // The brushed mask is listed, so that the user sees it exists, but its row is disabled and its
    // tag gives the reason.
    EXPECT_FALSE(painted->isEnabled());
    EXPECT_EQ(painted->tag(), word("develop.copy.photoSpecific"));
    // The name holds an ampersand, which Qt buttons can take as a shortcut mark; the row has to
    // give it back as written.
    EXPECT_EQ(sheet->row(QStringLiteral("mask/sky"))->text(), QStringLiteral("Sky & Sea"));
    EXPECT_EQ(sheet->row(QStringLiteral("retouch"))->text(),
              client::Strings::launch().format(
                  developText(QStringLiteral("develop.copy.spots %lld")), {std::int64_t(1)}));
    EXPECT_TRUE(sheet->copyButton()->isEnabled());
    EXPECT_TRUE(sheet->policyRow()->isVisible());

    // An item click makes its section mixed; a header click fills a mixed
    // section, clears an on one and fills an off one.
    click(sheet->row(QStringLiteral("tone")));
    // Exposure is still on while tone is now off, so the header can be neither on nor off.
    EXPECT_EQ(sheet->header(light)->state(), CheckState::mixed);
    testing::saveImage(grab(), QStringLiteral("copy-sheet-mixed"));
    click(sheet->header(light));
    EXPECT_EQ(sheet->header(light)->state(), CheckState::on);
    EXPECT_TRUE(sheet->chosen().count(QStringLiteral("tone")));
    click(sheet->header(QStringLiteral("masks")));
    // The gradient is the only mask that can be chosen, so it alone decides the header's state;
    // the disabled brushed mask does not make it mixed.
    EXPECT_EQ(sheet->header(QStringLiteral("masks"))->state(), CheckState::off);
    EXPECT_FALSE(sheet->policyRow()->isVisible()) << "no mask chosen";
    click(sheet->header(QStringLiteral("masks")));
    EXPECT_TRUE(sheet->chosen().count(QStringLiteral("mask/sky")));
    EXPECT_FALSE(sheet->chosen().count(QStringLiteral("mask/painted")))
        << "a photo's own mask is never chosen";
    click(painted);
    EXPECT_FALSE(sheet->chosen().count(QStringLiteral("mask/painted")));
    click(sheet->header(QStringLiteral("retouch")));
    // The section has a single row, so header and row have to agree.
    EXPECT_EQ(sheet->header(QStringLiteral("retouch"))->state(), CheckState::on);
    EXPECT_EQ(sheet->row(QStringLiteral("retouch"))->state(), CheckState::on);

    // Append survives the policy row going away.
    ASSERT_TRUE(sheet->policyRow()->isVisible());
    // Segment 1 is the append choice.
    sheet->policyControl()->segment(1)->click();
    EXPECT_EQ(sheet->policy(), MaskPolicy::append);
    // This removes the last chosen mask and with it the policy row, but the sheet has to remember
    // the policy.
    click(sheet->row(QStringLiteral("mask/sky")));
    EXPECT_FALSE(sheet->policyRow()->isVisible());
    EXPECT_EQ(sheet->policy(), MaskPolicy::append);

    // Return copies what is chosen.
    const std::set<QString> chosen = sheet->chosen();
    QTest::keyClick(sheet, Qt::Key_Return);
    // A cleared request is how the sheet reports that it is finished.
    EXPECT_FALSE(clipboard->request().has_value());
    ASSERT_TRUE(clipboard->hasSettings());
    // The policy goes along with the settings even though no mask was copied this time.
    EXPECT_EQ(clipboard->localPolicy(), v1::LOCAL_ADJUSTMENTS_POLICY_APPEND);
    const v1::Settings& copied = *clipboard->settings();
    EXPECT_TRUE(copied.adjustments().contains("exposure"));
    EXPECT_TRUE(copied.adjustments().contains("tone"));
    // Geometry was off from the start and never clicked, the gradient was unticked just before,
    // and retouch was switched on by its header; the copied settings have to show all three.
    EXPECT_FALSE(copied.adjustments().contains("crop_rotate"));
    EXPECT_FALSE(copied.has_local_adjustments());
    EXPECT_TRUE(copied.has_retouch_spots());
    EXPECT_TRUE(chosen.count(QStringLiteral("retouch")));
}

TEST_F(CopySheetOverTheBackend, TheButtonsStayUnderThePointerWhileTheMaskRowComesAndGoes) {
    ASSERT_NO_FATAL_FAILURE(edit());
    CopySettingsSheet* sheet = showSheet();
    ASSERT_TRUE(sheet->choice().has_value());
    ASSERT_TRUE(sheet->policyRow()->isVisible());
    // Lets the pending layout work finish, since the positions read below are only final after it.
    palomir::testing::runPending();
    const auto copyAt = [&] {
        // The centre of Copy in the sheet's coordinates and not the card's, because the card
        // itself changes size and a position within it would shift.
        return sheet->copyButton()->mapTo(sheet, sheet->copyButton()->rect().center());
    };
    const QPoint before = copyAt();
    const QRect card = sheet->card()->geometry();
    const int middle = sheet->height() / 2;
    // One pixel of play allows for the rounding of a half.
    EXPECT_NEAR(card.center().y(), middle, 1) << "centred when it comes";
    // Unticking the mask takes the policy row away: the card shrinks from
    // its top, so Copy stays where the pointer is.
    click(sheet->row(QStringLiteral("mask/sky")));
    ASSERT_FALSE(sheet->policyRow()->isVisible());
    palomir::testing::runPending();
    EXPECT_LT(sheet->card()->height(), card.height());
    // Less height with an unchanged lower edge means that the top edge moved down.
    EXPECT_EQ(sheet->card()->geometry().bottom(), card.bottom());
    EXPECT_EQ(copyAt(), before);
    click(sheet->row(QStringLiteral("mask/sky")));
    palomir::testing::runPending();
    ASSERT_TRUE(sheet->policyRow()->isVisible());
    EXPECT_EQ(copyAt(), before);
    // The third click takes the policy row away again, so the click on Copy below is tried on the
    // shrunken card.
    click(sheet->row(QStringLiteral("mask/sky")));
    palomir::testing::runPending();
    // A click where Copy was copies.
    QWidget* under = sheet->childAt(before);
    ASSERT_NE(under, nullptr);
    // The event goes to whichever child lies at the old position, converted to that child's
    // coordinates. Had the button moved, another widget would get the click and nothing would be
    // copied.
    QTest::mouseClick(under, Qt::LeftButton, {}, under->mapFrom(sheet, before));
    EXPECT_FALSE(clipboard->request().has_value());
    ASSERT_TRUE(clipboard->hasSettings()) << "the click landed on Copy, not on the backdrop";
    EXPECT_TRUE(clipboard->settings()->adjustments().contains("exposure"));
    testing::saveImage(grab(), QStringLiteral("copy-sheet-without-masks"));
}

TEST_F(CopySheetOverTheBackend, EscapeAndABackdropClickLeaveTheClipboardAsItWas) {
    ASSERT_NO_FATAL_FAILURE(edit());
    v1::Settings earlier;
    (*earlier.mutable_adjustments())["grain"];
    // The grain entry matches none of the adjustments made by edit, and the policy is the opposite
    // of the one picked below, so anything that leaked from the sheet would show.
    clipboard->store(earlier, v1::LOCAL_ADJUSTMENTS_POLICY_REPLACE);
    const std::function<void(CopySettingsSheet*)> dismissals[] = {
        [](CopySettingsSheet* sheet) { QTest::keyClick(sheet, Qt::Key_Escape); },
        [](CopySettingsSheet* sheet) {
            // This point near the corner lies outside the centred card, so it counts as the
            // backdrop.
            QTest::mouseClick(sheet, Qt::LeftButton, {}, QPoint(12, 12));
        },
        [](CopySettingsSheet* sheet) { sheet->cancelButton()->click(); },
    };
    for (const auto& dismiss : dismissals) {
        // Each way of dismissing gets a new sheet and a new request, because the previous round
        // ended both.
        CopySettingsSheet* sheet = showSheet();
        ASSERT_TRUE(sheet->choice().has_value());
        // Changes the sheet's policy to append, so that a dismissal has something it could wrongly
        // pass on.
        sheet->policyControl()->segment(1)->click();
        // A click on the card is not on the backdrop.
        QTest::mouseClick(sheet, Qt::LeftButton, {},
                          sheet->card()->geometry().topLeft() + QPoint(40, 8));
        // The click was sent to the sheet itself at a point just inside the card, so the sheet has
        // to tell card from backdrop by position.
        ASSERT_TRUE(clipboard->request().has_value());
        dismiss(sheet);
        EXPECT_FALSE(clipboard->request().has_value());
        ASSERT_TRUE(clipboard->hasSettings());
        // The messages are compared as bytes. With a single map entry there is no order of entries
        // that could differ between two equal messages.
        EXPECT_EQ(clipboard->settings()->SerializeAsString(), earlier.SerializeAsString());
        EXPECT_EQ(clipboard->localPolicy(), v1::LOCAL_ADJUSTMENTS_POLICY_REPLACE);
    }
}

}  // namespace
}  // namespace palomir::develop
