// The checks of a finished export plan and the render scale its size rule
// gives for one photo.

#include "palomir/export/export_plan.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace palomir::exporting {
namespace {

// Gives a plan that passes the check as it stands, so a refusal in the table below comes from the
// change its case makes. Size and HDR keep their defaults, and several cases rely on that.
ExportPlan valid_plan() {
    ExportPlan plan;
    plan.format = io::PictureFormat::jpeg;
    plan.quality = 0.9F;
    plan.bits_per_channel = 8;
    plan.color = io::PictureColor::srgb;
    plan.destination = "/exports";
    plan.file_name = check_file_name_template("").value();
    return plan;
}

// A missing detail throws from at and a detail that is not a string throws from std::get, so
// either one fails the test instead of comparing as empty text.
std::string detail(const Error& error, const char* name) {
    return std::get<std::string>(error.details().at(name));
}

TEST(ExportPlanCheck, RefusesTheFirstFaultWithItsArgumentAndReason) {
    const char* gain_map =
        "a gain map needs JPEG or HEIF at 8 bits in a colour space with a transfer function";
    struct Case {
        const char* name;
        std::function<void(ExportPlan&)> change;
        const char* argument;  // empty: accepted
        const char* reason;
    };
    // The NUL case gives its length by hand: 12 characters, the NUL and 10 more make 23. Without
    // the length the string would end at the NUL and the path would pass as an ordinary one.
    const std::vector<Case> cases = {
        {"jpeg 8 srgb", [](ExportPlan&) {}, "", ""},
        {"jpeg 16", [](ExportPlan& p) { p.bits_per_channel = 16; }, "bits_per_channel",
         "jpeg does not store 16 bits a channel in this colour space"},
        {"png 8 linear",
         [](ExportPlan& p) {
             p.format = io::PictureFormat::png;
             // The depth stays at 8 from valid_plan. The change is to format and colour, yet the
             // refusal names bits_per_channel, since the depth is judged together with both.
             p.color = io::PictureColor::linear_srgb;
         },
         "bits_per_channel", "png does not store 8 bits a channel in this colour space"},
        {"tiff 16 linear rec2020",
         [](ExportPlan& p) {
             p.format = io::PictureFormat::tiff;
             p.bits_per_channel = 16;
             // Linear colour is accepted once the depth is 16, the counterpart of the refused
             // 8-bit linear PNG above.
             p.color = io::PictureColor::linear_rec2020;
         },
         "", ""},
        {"heif 12 bits",
         [](ExportPlan& p) {
             p.format = io::PictureFormat::heif;
             p.bits_per_channel = 12;
         },
         "bits_per_channel", "heif does not store 12 bits a channel in this colour space"},
        {"quality above 1", [](ExportPlan& p) { p.quality = 1.01F; }, "quality",
         "the quality is from 0 to 1"},
        {"quality nan", [](ExportPlan& p) { p.quality = std::nanf(""); }, "quality",
         "the quality is from 0 to 1"},
        {"hdr jpeg", [](ExportPlan& p) { p.hdr = true; }, "", ""},
        {"hdr png",
         [](ExportPlan& p) {
             // PNG at 8 bits in sRGB passes without HDR, so the refusal is due to the gain map
             // alone.
             p.format = io::PictureFormat::png;
             p.hdr = true;
         },
         "hdr", gain_map},
        {"hdr png 16",
         [](ExportPlan& p) {
             p.format = io::PictureFormat::png;
             // Even at 16 bits the argument named is hdr and not bits_per_channel.
             p.bits_per_channel = 16;
             p.hdr = true;
         },
         "hdr", gain_map},
        {"edge 0", [](ExportPlan& p) { p.size.mode = ResizeMode::long_edge; }, "size",
         "the edge is at least one pixel long"},
        {"short edge 0", [](ExportPlan& p) { p.size.mode = ResizeMode::short_edge; }, "size",
         "the edge is at least one pixel long"},
        {"dimensions 0 high",
         [](ExportPlan& p) {
             p.size.mode = ResizeMode::dimensions;
             // The height keeps its default, so a good width alone does not satisfy the rule.
             p.size.width = 10;
         },
         "size", "the dimensions are at least one pixel each"},
        {"megapixels infinite",
         [](ExportPlan& p) {
             p.size.mode = ResizeMode::megapixels;
             // Infinity is more than 0 and is still refused with this reason, so a check that
             // merely compared with 0 would let it through.
             p.size.megapixels = std::numeric_limits<double>::infinity();
         },
         "size", "the megapixels are more than 0"},
        {"percentage 100",
         [](ExportPlan& p) {
             p.size.mode = ResizeMode::percentage;
             // The upper bound is inclusive: 100 passes, while the default percentage in the next
             // case is refused.
             p.size.percentage = 100;
         },
         "", ""},
        {"percentage 0", [](ExportPlan& p) { p.size.mode = ResizeMode::percentage; }, "size",
         "the percentage is above 0 and at most 100"},
        {"relative destination", [](ExportPlan& p) { p.destination = "exports"; }, "destination",
         "the destination is an absolute path"},
        {"empty destination", [](ExportPlan& p) { p.destination.clear(); }, "destination",
         "the destination is an absolute path"},
        {"destination with a NUL",
         [](ExportPlan& p) { p.destination = std::string("/tmp/exports\0/elsewhere", 23); },
         "destination", "the destination holds a NUL character"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh plan for each case keeps one case's change from leaking into the next.
        ExportPlan plan = valid_plan();
        c.change(plan);
        const Status checked = check_export_plan(plan);
        // An accepted case has no error to inspect, so the loop moves on before the checks on the
        // error.
        if (std::string(c.argument).empty()) {
            EXPECT_TRUE(checked.ok()) << describe_error(checked.error());
            continue;
        }
        ASSERT_FALSE(checked.ok());
        EXPECT_EQ(checked.error().code(), ErrorCode::invalid_argument);
        // The message is the same for all refusals in the table; the details tell which argument
        // failed and why.
        EXPECT_EQ(checked.error().message(), "an argument is not valid");
        EXPECT_EQ(detail(checked.error(), "argument"), c.argument);
        EXPECT_EQ(detail(checked.error(), "reason"), c.reason);
    }
}

TEST(ExportScale, FollowsTheSizeRuleAndNeverEnlarges) {
    struct Case {
        const char* name;
        ExportSize size;
        double scale;
    };
    // For a photo of 6000 by 4000, the short edge gives 1000 / 4000 = 0.25. The dimensions take
    // the smaller of 3000 / 6000 and 1000 / 4000, again 0.25. Six megapixels out of 24 give the
    // square root of 0.25, which is 0.5. A long edge of 8000 would give 1.33 and is held at 1.
    const std::vector<Case> cases = {
        {"original", {}, 1.0},
        {"long edge 2048", {.mode = ResizeMode::long_edge, .pixels = 2048}, 2048.0 / 6000.0},
        {"long edge 8000", {.mode = ResizeMode::long_edge, .pixels = 8000}, 1.0},
        {"short edge 1000", {.mode = ResizeMode::short_edge, .pixels = 1000}, 0.25},
        {"dimensions", {.mode = ResizeMode::dimensions, .width = 3000, .height = 1000}, 0.25},
        {"megapixels 6", {.mode = ResizeMode::megapixels, .megapixels = 6.0}, 0.5},
        {"percentage 40", {.mode = ResizeMode::percentage, .percentage = 40.0}, 0.4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // No frame is passed, so the rule is applied to the photo's own size.
        EXPECT_DOUBLE_EQ(export_scale(6000, 4000, c.size, std::nullopt), c.scale);
    }
}

TEST(ExportScale, FitsTheFramedPictureRatherThanThePhoto) {
    const io::PictureFrame frame{.shape = io::FrameShape::border,
                                 .tone = io::FrameTone::white,
                                 .info = io::FrameInfo::automatic};
    const io::FrameLayout layout = io::frame_layout(6000, 4000, frame, std::nullopt);
    // The border must really widen the picture. With a layout of 6000 the framed and the unframed
    // scale could be equal, and the check below would prove nothing.
    ASSERT_GT(layout.width, 6000U);
    const ExportSize size{.mode = ResizeMode::long_edge, .pixels = 1000};
    // The long edge is the framed one, so the scale comes out below 1000 / 6000 and the border
    // fits within the 1000 pixels too.
    EXPECT_DOUBLE_EQ(export_scale(6000, 4000, size, frame),
                     1000.0 / std::max(layout.width, layout.height));
}

}  // namespace
}  // namespace palomir::exporting
