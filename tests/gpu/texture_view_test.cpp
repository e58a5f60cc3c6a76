/*
 * Numbers every pixel of a small texture by its position, so that a value read back tells which
 * pixel it came from. One test writes through a view with a compute kernel and reads the whole
 * texture, another copies out of a view and reads the copy, and the last expects bad rectangles to
 * end the process. The GPU tests share one order of steps: fill the textures, add them to the
 * resident set and commit it, record into the list, then submit and wait before reading.
 */
#include <gtest/gtest.h>

#include <vector>

#include "gpu_test_support.hpp"
#include "scale_offset.hpp"

namespace palomir::gpu {
namespace {

using testing::shared_texture;

class TextureViewTest : public testing::SubmittingTest {
  protected:
    // A 6 x 5 texture whose pixel (x, y) holds 100 y + x in every channel.
    Texture numbered(const char* name) {
        Texture texture = testing::texture(device, shared_texture(6, 5, name));
        std::vector<float> values(6 * 5 * 4);
        // Four floats make one texel, stored row by row. For i = 33 the texel is 8, which is x = 2
        // of row 1, so the value is 102.
        for (std::size_t i = 0; i < values.size(); ++i) {
            const std::size_t texel = i / 4;
            const std::size_t value = 100 * (texel / 6) + texel % 6;
            values[i] = static_cast<float>(value);
        }
        testing::write_floats(texture, values);
        return texture;
    }
};

TEST_F(TextureViewTest, AKernelWritingAViewWritesTheRectangleOfTheViewedTexture) {
    Texture whole = numbered("whole");
    Texture in = testing::texture(device, shared_texture(3, 2, "in"));
    testing::write_floats(in, std::vector<float>(3 * 2 * 4, 1.0f));
    // Residency goes by the viewed texture: the view itself is never added.
    resident.add(whole);
    resident.add(in);
    resident.commit();
    Texture view = whole.view(2, 1, 3, 2);
    EXPECT_EQ(view.descriptor().width, 3u);
    EXPECT_EQ(view.descriptor().height, 2u);
    EXPECT_EQ(view.descriptor().format, whole.descriptor().format);

    const ComputePipeline kernel = testing::pipeline(device, library, "test_scale_offset");
    // With these parameters an input of 1 comes out as -1. numbered() writes no negative value, so
    // a written pixel can't be mistaken for an untouched one.
    const palomir::testing::ScaleOffset parameters = {{1.0f, 1.0f, 1.0f, 1.0f},
                                                      {-2.0f, -2.0f, -2.0f, -2.0f}};
    list.begin();
    const TextureBinding textures[] = {{0, &in}, {1, &view}};
    const BytesBinding constants[] = {{0, testing::bytes_of(parameters)}};
    ASSERT_TRUE(list.dispatch(kernel, {textures, {}, constants}, {3, 2, 1}).ok());
    ASSERT_TRUE(queue.submit_and_wait(list).ok());

    const std::vector<float> values = testing::read_floats(whole);
    for (std::uint32_t y = 0; y < 5; ++y) {
        for (std::uint32_t x = 0; x < 6; ++x) {
            // The far edges are exclusive: columns 2 to 4 and rows 1 to 2 change, and the other 24
            // pixels must keep their numbers.
            const bool inside = x >= 2 && x < 5 && y >= 1 && y < 3;
            EXPECT_EQ(values[(y * 6 + x) * 4], inside ? -1.0f : static_cast<float>(100 * y + x))
                << x << ", " << y;
        }
    }
}

TEST_F(TextureViewTest, CopiesReadAViewsRowsAndTheViewKeepsTheMemoryAlive) {
    Texture out = testing::texture(device, shared_texture(2, 2, "out"));
    resident.add(out);
    // The optional lets the test destroy its own handle before the copy is recorded.
    std::optional<Texture> whole = numbered("whole");
    // A view of a view covers the first texture's memory.
    Texture view = whole->view(1, 1, 4, 3).view(2, 1, 2, 2);
    // Adding a view adds the texture it views, which is then dropped.
    resident.add(view);
    resident.commit();
    whole.reset();
    list.begin();
    list.copy(view, out);
    ASSERT_TRUE(queue.submit_and_wait(list).ok());
    const std::vector<float> values = testing::read_floats(out);
    // The origins add up: (1, 1) and then (2, 1) start at pixel (3, 2) of the first texture, which
    // holds 203. The last pixel is (4, 3), which holds 304.
    const float expected[] = {203, 204, 303, 304};
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(values[i * 4], expected[i]) << i;
}

using TextureViewDeathTest = TextureViewTest;

TEST_F(TextureViewDeathTest, TheRectangleIsNotEmptyAndLiesWithinTheTexture) {
    const Texture whole = numbered("whole");
    EXPECT_DEATH((void)whole.view(0, 0, 0, 1),
                 "a view of 0x1 at \\(0, 0\\) lies within texture "
                 "'whole' of 6x5");
    // The corner (4, 0) is inside, but 4 + 3 = 7 goes past the width of 6.
    EXPECT_DEATH((void)whole.view(4, 0, 3, 1), "a view of 3x1 at \\(4, 0\\)");
    EXPECT_DEATH((void)whole.view(0, 5, 1, 1), "a view of 1x1 at \\(0, 5\\)");
}

}  // namespace
}  // namespace palomir::gpu
