// The copy-settings sheet over the scripted host: what the load asks for, the
// progress while it runs, a failure's text in place of the list, and a load
// cut short that leaves the sheet as it was; the box's drawing in its three
// states. Grabs go under test-shots/.

#include "palomir/develop/looks/copy_settings_sheet.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPainter>

#include "develop_model_fixture.hpp"
#include "palomir/client/backend_texts.hpp"
#include "palomir/client/settings_clipboard.hpp"
#include "palomir/design/buttons.hpp"
#include "palomir/design/labels.hpp"
#include "palomir/style/view_context.hpp"
#include "palomir/v1/edit_service.pb.h"

namespace palomir::develop::testing {
namespace {

// The fake host scripts, counts, holds and records the call under this one string, so it has to
// match the method the sheet calls.
inline constexpr const char* kCopySettings = "palomir.v1.EditService/CopySettings";

// Creates the folder on each call, because saving an image does not create missing folders and the
// tests ignore what save() returns.
inline QString shotsDir() {
    QDir().mkpath(PALOMIR_TEST_SHOTS_DIR);
    return QStringLiteral(PALOMIR_TEST_SHOTS_DIR);
}

class CopySheetTest : public DevelopModelTest {
  protected:
    void SetUp() override {
        DevelopModelTest::SetUp();
        // A held call stays unanswered until answer() releases it, which keeps the sheet loading
        // while a test looks at it. It is scripted before showSheet() makes the sheet send the
        // call.
        fake_.script(kCopySettings, held());
        window.resize(900, 600);
        style::ViewContext::install(&window)->setGroundAndBackdrop(style::Ground::night,
                                                                   style::Backdrop::matching);
        clipboard = std::make_unique<client::SettingsClipboard>(host_);
    }

    void TearDown() override {
        // The sheet is built from the model and the clipboard, so it goes before them. Deleting it
        // also takes it out of the window's children, so the window does not delete it again; if
        // no sheet was made the pointer is null and the delete does nothing.
        delete sheet;
        clipboard.reset();
        DevelopModelTest::TearDown();
    }

    // Ends once exactly one call has reached the host. A failed ASSERT leaves this helper but not
    // the test that called it.
    void showSheet(const std::string& version) {
        makeModel();
        clipboard->setRequest(client::SettingsClipboard::Request(version));
        // The request set on the line above is dereferenced here, so the two lines cannot change
        // places.
        sheet = new CopySettingsSheet(*model_, *clipboard, *clipboard->request(), ticker, &window);
        sheet->setGeometry(window.rect());
        window.show();
        ASSERT_TRUE(runUntil([&] { return count(kCopySettings) == 1; }));
    }

    // Ends the single held call, as a failure when `failed` is set, then settles so that the sheet
    // has handled the answer before the test reads it.
    void answer(bool failed, const std::string& bytes) {
        const std::vector<std::uint64_t> calls = fake_.heldCalls(kCopySettings);
        ASSERT_EQ(calls.size(), 1u);
        ASSERT_TRUE(fake_.release(calls.front(), failed, bytes));
        settle();
    }

    QWidget window;
    style::FrameTicker ticker{clock_};
    std::unique_ptr<client::SettingsClipboard> clipboard;
    QPointer<CopySettingsSheet> sheet;
};

TEST_F(CopySheetTest, TheLoadAsksForEveryAdjustmentThenMasksAndSpotsChangedOnly) {
    showSheet("v7");
    const std::vector<v1::CopySettingsRequest> sent =
        requests<v1::CopySettingsRequest>(kCopySettings);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].version_id(), "v7");
    EXPECT_TRUE(sent[0].changed_only());
    // Built from the catalogue, so a new adjustment needs no change here. Comparing vectors also
    // checks order and duplicates: a catalogue of a, b must give a, b, local_adjustments, retouch.
    std::vector<std::string> expected;
    for (const v1::Adjustment& adjustment : model_->catalogue().layout().adjustments())
        expected.push_back(adjustment.id());
    expected.push_back("local_adjustments");
    expected.push_back("retouch");
    EXPECT_EQ(std::vector<std::string>(sent[0].selection().adjustments().begin(),
                                       sent[0].selection().adjustments().end()),
              expected);
    EXPECT_EQ(sheet->body()->objectName(), QStringLiteral("loading"));
    EXPECT_FALSE(sheet->copyButton()->isEnabled());
    EXPECT_FALSE(sheet->policyRow()->isVisible());
    window.grab().save(shotsDir() + QStringLiteral("/copy-sheet-loading.png"));
}

struct LoadEnd {
    const char* name;
    v1::ErrorCode code;
    bool shows;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// LoadEnd; without it a failing case prints raw bytes.
void PrintTo(const LoadEnd& c, std::ostream* out) { *out << c.name; }

class CopySheetLoadEndTest : public CopySheetTest, public ::testing::WithParamInterface<LoadEnd> {};

TEST_P(CopySheetLoadEndTest, AFailureShowsItsTextAndACancellationLeavesTheSheetLoading) {
    showSheet("v7");
    answer(true, wireError(GetParam().code));
    EXPECT_EQ(sheet->failure().has_value(), GetParam().shows);
    EXPECT_FALSE(sheet->choice().has_value());
    EXPECT_FALSE(sheet->copyButton()->isEnabled());
    // A cancelled load has no text to look up, so its case ends with the loading body still in
    // place.
    if (!GetParam().shows) {
        EXPECT_EQ(sheet->body()->objectName(), QStringLiteral("loading"));
        return;
    }
    EXPECT_EQ(sheet->body()->objectName(), QStringLiteral("failure"));
    auto* shown = sheet->body()->findChild<QLabel*>(QStringLiteral("failureText"));
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->text(), client::localizedText(*sheet->failure()).resolved());
    window.grab().save(shotsDir() + QStringLiteral("/copy-sheet-failed.png"));
    // Only Cancel is left.
    sheet->cancelButton()->click();
    // Cancel drops the request and leaves no settings behind, so nothing is there to paste.
    EXPECT_FALSE(clipboard->request().has_value());
    EXPECT_FALSE(clipboard->hasSettings());
}

INSTANTIATE_TEST_SUITE_P(Ends, CopySheetLoadEndTest,
                         ::testing::Values(LoadEnd{"NotFound", v1::ERROR_CODE_NOT_FOUND, true},
                                           LoadEnd{"Internal", v1::ERROR_CODE_INTERNAL, true},
                                           LoadEnd{"Cancelled", v1::ERROR_CODE_CANCELLED, false}),
                         [](const ::testing::TestParamInfo<LoadEnd>& info) {
                             // These names become part of the test names, so they must be unique
                             // and hold only letters, digits and underscores.
                             return std::string(info.param.name);
                         });

TEST(CopySheetBox, OffIsAHairlineFrameAndOnAndMixedAreFilledWithTheirGlyph) {
    const style::Theme theme(style::Ground::night, style::Backdrop::matching, false);
    // Three cells of 20 pixels side by side. Each box is inset by 3, so the mixed one, i = 2,
    // spans x from 43 to 57 and has its centre at 50.
    QImage strip(3 * 20, 20, QImage::Format_ARGB32_Premultiplied);
    strip.fill(Qt::black);
    {
        // The inner block ends the painter before the strip is scaled and its pixels are read.
        QPainter painter(&strip);
        const CheckState states[] = {CheckState::off, CheckState::on, CheckState::mixed};
        for (int i = 0; i < 3; ++i)
            paintCheckBox(painter, QRectF(i * 20 + 3, 3, 14, 14), states[i], theme);
    }
    strip.scaled(strip.size() * 8).save(shotsDir() + QStringLiteral("/copy-sheet-boxes.png"));
    // Off leaves its middle empty; on and mixed fill a corner's inside with
    // the accent and draw their glyph in the dark ink at the centre.
    EXPECT_EQ(strip.pixelColor(10, 10), QColor(Qt::black));
    // The lowest red value in the 6 × 6 pixels around a cell's centre, x and y from 7 to 12. The
    // accent's red is 242, so a result under 120 means that dark ink was drawn there; a search
    // tolerates smoothed edges and the glyph's exact shape.
    const auto darkest = [&](int left) {
        int red = 255;
        for (int y = 7; y < 13; ++y)
            for (int x = left + 7; x < left + 13; ++x)
                red = std::min(red, strip.pixelColor(x, y).red());
        return red;
    };
    for (int i = 1; i < 3; ++i) {
        EXPECT_EQ(strip.pixelColor(i * 20 + 5, 5), QColor(242, 207, 29)) << i;
        EXPECT_LT(darkest(i * 20), 120) << i;
    }
    // The minus is a flat bar: the rows above and below the centre stay accent.
    EXPECT_EQ(strip.pixelColor(2 * 20 + 10, 6), QColor(242, 207, 29));
    EXPECT_EQ(strip.pixelColor(2 * 20 + 10, 14), QColor(242, 207, 29));
}

}  // namespace
}  // namespace palomir::develop::testing
