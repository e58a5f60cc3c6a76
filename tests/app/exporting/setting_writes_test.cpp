// The writes of the file and size controls over the scripted host's export
// model: each step of a cascade is a change of its own, seen by observers in
// order; whole numbers for quality and pixels; the slider of each size mode.

#include "palomir/exporting/setting_writes.hpp"

#include <gtest/gtest.h>

#include <tuple>

#include "export_model_fixture.hpp"

namespace palomir::exporting::testing {
namespace {

using Seen = std::tuple<int, std::uint32_t, int>;  // format, bits, colour space

// Lets a test compare the whole run of states an observer meets during a write, where reading the
// model afterwards would show the last one alone.
class SettingWritesTest : public ExportModelTest {
  protected:
    std::vector<Seen> record(const std::function<void()>& write) {
        std::vector<Seen> seen;
        // With no receiver object given, the lambda runs directly inside each emission, so an
        // entry holds the settings as they stood at that very change.
        const auto connection = QObject::connect(model_.get(), &ExportModel::settingsChanged, [&] {
            const v1::ExportSettings& s = model_->settings();
            seen.emplace_back(int(s.format()), s.bits_per_channel(), int(s.color_space()));
        });
        write();
        // The lambda refers to the local list, while the model lives on into the next case, so the
        // connection has to end before this function returns.
        QObject::disconnect(connection);
        return seen;
    }
};

// A row gives the state before the write and each state after it. JPEG from a 16-bit linear TIFF
// changes the format first, then the depth to 8, then the linear space to sRGB. Display P3 is kept
// at 8 bits, so the HEIF row ends after two changes. Picking JPEG again gives two equal entries,
// because the depth is written even when it is 8 already.
TEST_F(SettingWritesTest, EachStepOfACascadeIsAChangeOfItsOwnInOrder) {
    using namespace palomir::v1;
    constexpr int srgb = EXPORT_COLOR_SPACE_SRGB;
    constexpr int p3 = EXPORT_COLOR_SPACE_DISPLAY_P3;
    constexpr int linear = EXPORT_COLOR_SPACE_LINEAR_REC2020;
    struct Case {
        const char* what;
        Seen from;
        std::function<void(ExportModel&)> write;
        std::vector<Seen> seen;
    };
    const std::vector<Case> cases{
        {"JPEG from 16-bit linear TIFF",
         {EXPORT_FORMAT_TIFF, 16, linear},
         [](ExportModel& m) { writeFormat(m, FormatChoice::jpeg); },
         {{EXPORT_FORMAT_JPEG, 16, linear},
          {EXPORT_FORMAT_JPEG, 8, linear},
          {EXPORT_FORMAT_JPEG, 8, srgb}}},
        {"HEIF from 16-bit PNG in Display P3",
         {EXPORT_FORMAT_PNG, 16, p3},
         [](ExportModel& m) { writeFormat(m, FormatChoice::heif); },
         {{EXPORT_FORMAT_HEIF, 16, p3}, {EXPORT_FORMAT_HEIF, 8, p3}}},
        {"JPEG again",
         {EXPORT_FORMAT_JPEG, 8, srgb},
         [](ExportModel& m) { writeFormat(m, FormatChoice::jpeg); },
         {{EXPORT_FORMAT_JPEG, 8, srgb}, {EXPORT_FORMAT_JPEG, 8, srgb}}},
        {"TIFF keeps depth and space",
         {EXPORT_FORMAT_PNG, 16, linear},
         [](ExportModel& m) { writeFormat(m, FormatChoice::tiff); },
         {{EXPORT_FORMAT_TIFF, 16, linear}}},
        {"eight from a linear space",
         {EXPORT_FORMAT_PNG, 16, linear},
         [](ExportModel& m) { writeDepth(m, DepthChoice::eight); },
         {{EXPORT_FORMAT_PNG, 8, linear}, {EXPORT_FORMAT_PNG, 8, srgb}}},
        {"eight keeps Display P3",
         {EXPORT_FORMAT_TIFF, 16, p3},
         [](ExportModel& m) { writeDepth(m, DepthChoice::eight); },
         {{EXPORT_FORMAT_TIFF, 8, p3}}},
        {"sixteen",
         {EXPORT_FORMAT_TIFF, 8, srgb},
         [](ExportModel& m) { writeDepth(m, DepthChoice::sixteen); },
         {{EXPORT_FORMAT_TIFF, 16, srgb}}},
        {"a colour space alone",
         {EXPORT_FORMAT_TIFF, 16, srgb},
         [](ExportModel& m) { writeColorSpace(m, EXPORT_COLOR_SPACE_LINEAR_REC2020); },
         {{EXPORT_FORMAT_TIFF, 16, linear}}},
    };
    // One model serves all rows, so each row first sets all three fields and nothing of the row
    // before remains in them.
    makeModel();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // This happens before record() connects, so the starting state is not among the entries
        // compared.
        model_->mutateSettings([&](v1::ExportSettings& s) {
            s.set_format(ExportFormat(std::get<0>(c.from)));
            s.set_bits_per_channel(std::get<1>(c.from));
            s.set_color_space(ExportColorSpace(std::get<2>(c.from)));
        });
        EXPECT_EQ(record([&] { c.write(*model_); }), c.seen);
    }
}

// The same number goes to both fields because they convert it differently: 89.6 is rounded to 90
// for quality but cut to 89 for pixels. Minus 3 becomes 0 in both, since the fields are unsigned.
TEST_F(SettingWritesTest, NumbersAreWrittenAsTheWireHoldsThem) {
    makeModel();
    struct Case {
        double value;
        std::uint32_t quality;
        std::uint32_t pixels;
    };
    for (const Case& c :
         std::vector<Case>{{90, 90, 90}, {89.6, 90, 89}, {1.2, 1, 1}, {0, 0, 0}, {-3, 0, 0}}) {
        writeQuality(*model_, c.value);
        writeSizeValue(*model_, SizeField::pixels, c.value);
        EXPECT_EQ(model_->settings().quality(), c.quality) << c.value;
        EXPECT_EQ(model_->settings().size().pixels(), c.pixels) << c.value;
    }
    // Both are written before either is read, which also shows that the second write leaves the
    // first value alone. Neither is rounded, so the comparison is exact.
    writeSizeValue(*model_, SizeField::megapixels, 24.3);
    writeSizeValue(*model_, SizeField::percentage, 12.5);
    EXPECT_EQ(model_->settings().size().megapixels(), 24.3);
    EXPECT_EQ(model_->settings().size().percentage(), 12.5);
    EXPECT_EQ(sizeValue(model_->settings(), SizeField::megapixels), 24.3);
    EXPECT_EQ(sizeValue(model_->settings(), SizeField::percentage), 12.5);
}

TEST(SizeFieldTest, LongAndShortEdgeShareThePixelsAndOtherModesHaveNoSlider) {
    using namespace palomir::v1;
    EXPECT_EQ(sizeField(RESIZE_MODE_LONG_EDGE), SizeField::pixels);
    EXPECT_EQ(sizeField(RESIZE_MODE_SHORT_EDGE), SizeField::pixels);
    EXPECT_EQ(sizeField(RESIZE_MODE_MEGAPIXELS), SizeField::megapixels);
    EXPECT_EQ(sizeField(RESIZE_MODE_PERCENTAGE), SizeField::percentage);
    // The number 99 has no named mode; it must give no slider rather than fall into one of the
    // four modes above.
    for (const ResizeMode mode :
         {RESIZE_MODE_UNSPECIFIED, RESIZE_MODE_ORIGINAL, RESIZE_MODE_DIMENSIONS, ResizeMode(99)}) {
        EXPECT_EQ(sizeField(mode), std::nullopt) << int(mode);
    }
}

}  // namespace
}  // namespace palomir::exporting::testing
