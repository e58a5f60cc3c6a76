/*
 * Records chains of dispatches between begin_row_pass and end_row_pass and compares the result
 * with the same steps computed one after another on the CPU. Within a pass the work is done in
 * bands of rows, and textures named as transient keep their rows in band memory and never receive
 * them in their own. The tests check the pixels, the sharing of band memory, the order relative to
 * commands outside the pass, and the rules enforced while recording. Textures made by the fixture
 * join its residency set and must be committed before submission.
 */
#include <gtest/gtest.h>

#include <span>
#include <variant>
#include <vector>

#include "gpu_test_support.hpp"
#include "scale_offset.hpp"

namespace palomir::gpu {
namespace {

using palomir::testing::scale_offset_row;
using palomir::testing::ScaleOffset;
using testing::shared_texture;

// Fills textures before a pass runs, so a transient that still holds this value afterwards was not
// written.
constexpr float k_untouched = 1234.5f;

// The steps use different scales and offsets, so one that is skipped or run out of turn changes
// the output.
const ScaleOffset k_steps[] = {{{1.5f, -2.0f, 0.25f, 3.0f}, {0.1f, 0.2f, -0.3f, 7.0f}},
                               {{0.75f, 1.25f, -4.0f, 0.5f}, {-1.0f, 0.0625f, 2.0f, 0.0f}},
                               {{2.0f, 0.5f, 1.0f, -1.0f}, {0.0f, -0.5f, 0.125f, 1.0f}},
                               {{-0.5f, 3.0f, 0.75f, 2.0f}, {0.25f, 0.0f, -1.0f, 0.5f}}};

class RowPassTest : public testing::SubmittingTest {
  protected:
    ComputePipeline kernel = testing::pipeline(device, library, "test_scale_offset");

    // Adds the texture to the residency set without committing, so a test can make several and
    // commit once. Submitting before that commit is a contract failure.
    Texture make(GridSize size, const char* name, float fill) {
        Texture made = testing::texture(device, shared_texture(size.width, size.height, name));
        testing::write_floats(made, std::vector<float>(made.pixel_bytes() / 4, fill));
        resident.add(made);
        return made;
    }

    // Texture 0 is read and texture 1 is written, over the whole of the target. Since the
    // assertion sits in a helper, a failure leaves the helper and not the calling test.
    void record_step(const Texture& from, const Texture& to, const ScaleOffset& step) {
        const TextureBinding textures[] = {{0, &from}, {1, &to}};
        const BytesBinding constants[] = {{0, testing::bytes_of(step)}};
        const TextureDescriptor& d = to.descriptor();
        ASSERT_TRUE(list.dispatch(kernel, {textures, {}, constants}, {d.width, d.height, 1}).ok());
    }
};

// The first `count` steps one after another, as the reference computes them.
std::vector<float> reference(std::vector<float> values, std::size_t count = std::size(k_steps)) {
    // Holds one step's output; the swap then makes it the next step's input, so no step writes
    // over values it is still reading. Four floats make a pixel, hence the division by 4.
    std::vector<float> next(values.size());
    for (const ScaleOffset& step : std::span(k_steps).first(count)) {
        scale_offset_row(values.data(), next.data(), values.size() / 4, step);
        values.swap(next);
    }
    return values;
}

TEST_F(RowPassTest, BandsThroughAChainComputeWhatItsDispatchesComputeInTurn) {
    // Sizes of one band, of several with a short last one, and of rows wider
    // than a band's bytes; origins anywhere in the pass's row space.
    const struct {
        // The widest case has rows of 4097 x 16 = 65,552 bytes.
        GridSize size;
        std::int64_t origin;
        bool first_transient;
    } cases[] = {{{1, 1, 1}, 0, true},
                 {{5, 3, 1}, -2, false},
                 {{64, 200, 1}, 7, true},
                 {{333, 70, 1}, 0, false},
                 {{4097, 3, 1}, 5, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.size.width << "x" << c.size.height);
        Texture in = make(c.size, "in", 0.0f);
        std::vector<float> values(in.pixel_bytes() / 4);
        for (std::size_t i = 0; i < values.size(); ++i) values[i] = 0.37f * i - 11.0f;
        testing::write_floats(in, values);
        Texture first = make(c.size, "first", k_untouched);
        Texture second = make(c.size, "second", k_untouched);
        Texture third = make(c.size, "third", k_untouched);
        Texture out = make(c.size, "out", k_untouched);
        resident.commit();

        list.begin();
        list.begin_row_pass();
        record_step(in, first, k_steps[0]);
        record_step(first, second, k_steps[1]);
        record_step(second, third, k_steps[2]);
        record_step(third, out, k_steps[3]);
        // One origin for each dispatch, in the order recorded. A transient below is given the same
        // origin as the dispatches that use it.
        const std::int64_t origins[] = {c.origin, c.origin, c.origin, c.origin};
        std::vector<RowPassTexture> transient;
        // When `first` is not listed, it remains an ordinary texture and must hold its rows after
        // the pass, as a later reader would expect.
        if (c.first_transient) transient.push_back({&first, c.origin});
        transient.push_back({&second, c.origin});
        transient.push_back({&third, c.origin});
        list.end_row_pass(origins, transient);
        // Transients one dispatch apart never meet: the first and the third
        // share band memory.
        const auto& pass = std::get<detail::RowPassCommand>(testing::recorded(list).back());
        std::vector<std::uint32_t> slots;
        for (const detail::TransientRows& rows : pass.transients) slots.push_back(rows.slot);
        // The first transient is last read by the second dispatch and the third is first written
        // by the third, so they can both use slot 0. The second and third meet in the third
        // dispatch, so when only these two are listed they need slots 0 and 1.
        EXPECT_EQ(slots, c.first_transient ? (std::vector<std::uint32_t>{0, 1, 0})
                                           : (std::vector<std::uint32_t>{0, 1}));
        ASSERT_TRUE(queue.submit_and_wait(list).ok());

        // The floats are compared exactly: splitting the work into bands may not change even the
        // last bit.
        EXPECT_EQ(testing::read_floats(out), reference(values));
        // A transient's rows live in band memory: its own bytes stay as they were.
        const std::vector<float> untouched(values.size(), k_untouched);
        EXPECT_EQ(testing::read_floats(second), untouched);
        EXPECT_EQ(testing::read_floats(third), untouched);
        if (c.first_transient) {
            EXPECT_EQ(testing::read_floats(first), untouched);
        } else {
            EXPECT_EQ(testing::read_floats(first), reference(values, 1))
                << "a texture read after the pass";
        }
    }
}

TEST_F(RowPassTest, CommandsAroundAPassRunInTheirOrder) {
    const GridSize size{40, 30, 1};
    Texture in = make(size, "in", 0.5f);
    Texture first = make(size, "first", k_untouched);
    Texture second = make(size, "second", k_untouched);
    Texture out = make(size, "out", k_untouched);
    Texture copied = make(size, "copied", k_untouched);
    resident.commit();

    list.begin();
    // This dispatch is outside the pass but writes what the pass reads first, and the copy at the
    // end reads what the pass writes last. Either one moving across the pass would show in
    // `copied`.
    record_step(in, first, k_steps[0]);
    list.begin_row_pass();
    record_step(first, second, k_steps[1]);
    record_step(second, out, k_steps[2]);
    const std::int64_t origins[] = {0, 0};
    const RowPassTexture transient[] = {{&second, 0}};
    list.end_row_pass(origins, transient);
    list.copy(out, copied);
    ASSERT_TRUE(queue.submit_and_wait(list).ok());

    // Three of the four steps were recorded, so the reference stops after three.
    EXPECT_EQ(testing::read_floats(copied),
              reference(std::vector<float>(in.pixel_bytes() / 4, 0.5f), 3));
}

using RowPassDeathTest = RowPassTest;

TEST_F(RowPassDeathTest, PassesAreCheckedAsTheyAreRecorded) {
    const GridSize size{8, 8, 1};
    Texture in = make(size, "in", 0.0f);
    Texture out = make(size, "out", 0.0f);
    Texture spare = make(size, "spare", 0.0f);
    resident.commit();
    const std::int64_t one[] = {0};
    // The failing calls run in child processes, so in this process the list advances only through
    // the calls outside EXPECT_DEATH: begin, open a pass, record one dispatch.
    list.begin();
    EXPECT_DEATH(list.end_row_pass(one, {}), "end_row_pass requires an open row pass");
    list.begin_row_pass();
    EXPECT_DEATH(list.begin_row_pass(), "a row pass is already open");
    EXPECT_DEATH(list.copy(in, out), "a row pass holds only dispatches");
    record_step(in, out, k_steps[0]);
    EXPECT_DEATH(list.end_row_pass({}, {}), "0 row origins for 1 dispatches");
    // A transient starts with no content, so its first use in the pass must write it. `in` is only
    // read, and `spare` below is bound by no dispatch at all.
    const RowPassTexture read_only[] = {{&in, 0}};
    EXPECT_DEATH(list.end_row_pass(one, read_only),
                 "transient texture 'in' is not first bound by a dispatch of the pass that "
                 "writes it");
    const RowPassTexture unbound[] = {{&spare, 0}};
    EXPECT_DEATH(list.end_row_pass(one, unbound), "transient texture 'spare'");
    // Drops the recording with its pass still open, so nothing is submitted.
    list.discard();
}

}  // namespace
}  // namespace palomir::gpu
