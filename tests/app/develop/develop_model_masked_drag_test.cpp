// A drag in a document of many masks over the scripted host: every step sends
// the same calls whatever the number of masks, and each SetDraft carries only
// what the gesture changes.

#include <google/protobuf/util/message_differencer.h>

#include <string>
#include <vector>

#include "develop_edits_fixture.hpp"

namespace palomir::develop::testing {
namespace {

using style::ChangePhase;

// Runs a drag of four steps on a global parameter or on one mask, in documents of 1 and 32 masks,
// and checks that a step costs one SetDraft with one operation. A step is a full round: change the
// value, settle, answer the draft, then deliver a frame with that draft's number. Leaving out the
// answer or the frame would carry unfinished work into the next step. The large base gives the
// mask ids equal length, for example "mask-10000016" for index 16.
std::string maskID(int index) { return "mask-" + std::to_string(10000000 + index); }

v1::LocalAdjustment luminanceMask(int index) {
    v1::LocalAdjustment mask;
    mask.set_id(maskID(index));
    mask.set_name("mask");
    mask.set_enabled(true);
    mask.set_amount(100);
    (*mask.mutable_settings())["exposure"] = 0.1;
    v1::SelectionPart* part = mask.mutable_selection()->add_parts();
    part->set_mode(v1::SELECTION_MODE_ADD);
    // The low bound sets the masks apart: index 0 has 10 and index 31 has 41, still below the high
    // bound of 90. A request carrying the wrong mask would not match.
    part->mutable_luminance_range()->set_low(10.0 + index);
    part->mutable_luminance_range()->set_high(90);
    part->mutable_luminance_range()->set_falloff(20);
    return mask;
}

// The draft number ties a frame to the SetDraft it shows; 0 is used for the frame delivered before
// the drag.
v1::Frame dragFrame(std::uint64_t draftNumber) {
    v1::Frame frame;
    frame.set_session_id("main");
    frame.set_scale(1);
    frame.set_draft_number(draftNumber);
    return frame;
}

struct Drag {
    const char* name;
    int masks;
    bool onMask;
};

class MaskedDrag : public DevelopEditsTest, public ::testing::WithParamInterface<Drag> {
  protected:
    // The methods called since the `from`-th call, in order.
    std::vector<std::string> methodsFrom(std::size_t from) {
        const std::vector<palomir::testing::FakeBackend::Sent> sent = fake_.sent();
        std::vector<std::string> out;
        for (std::size_t i = from; i < sent.size(); ++i) out.push_back(sent[i].method);
        return out;
    }
};

TEST_P(MaskedDrag, EachStepSendsOneSetDraftOfWhatChangedWhateverTheMaskCount) {
    const Drag drag = GetParam();
    v1::EditDocument document =
        documentWith({{"exposure", "exposure_ev", 0}, {"contrast", "amount", 0}});
    for (int i = 0; i < drag.masks; ++i) *document.add_local_adjustments() = luminanceMask(i);
    giveDocument(document, 3);
    DevelopModel& model = openMain();
    model.layOut(QRectF(0, 0, 800, 600), QRectF(0, 0, 600, 400), 1);
    settle();
    deliver(dragFrame(0));
    // Integer division picks index 0 of 1 mask and index 16 of 32, so the larger document has
    // masks on both sides of the dragged one.
    const std::string dragged = maskID(drag.masks / 2);
    constexpr int kSteps = 4;
    for (int step = 1; step <= kSteps; ++step) {
        SCOPED_TRACE("step " + std::to_string(step));
        const std::size_t before = fake_.sent().size();
        // Step 1 gives 0.1, the value the mask already has, and a SetDraft is expected even then.
        const double value = 0.1 * step;
        if (drag.onMask) {
            model.maskEditing().setMaskParameter(dragged, "exposure", value, ChangePhase::ongoing);
        } else {
            model.setParameter("exposure", "exposure_ev", value, ChangePhase::ongoing);
        }
        settle();
        answerOldest(kSetDraft, drafted(static_cast<std::uint64_t>(step)));
        deliver(dragFrame(static_cast<std::uint64_t>(step)));
        // Comparing the whole list of methods also catches any extra call, such as a reload or a
        // commit.
        EXPECT_EQ(methodsFrom(before), std::vector<std::string>{kSetDraft});
        EXPECT_EQ(model.renderViewport().shownDraftRequest(), model.renderViewport().draftRequest())
            << "the step's frame is counted as shown";
        const v1::SetDraftRequest sent = requests<v1::SetDraftRequest>(kSetDraft).back();
        ASSERT_EQ(sent.operations_size(), 1);
        if (drag.onMask) {
            // The dragged mask is sent whole with only its exposure replaced, and no other mask
            // goes with it.
            v1::LocalAdjustment expected = luminanceMask(drag.masks / 2);
            (*expected.mutable_settings())["exposure"] = value;
            EXPECT_TRUE(google::protobuf::util::MessageDifferencer::Equals(
                sent.operations(0).update_local_adjustment().local_adjustment(), expected));
        } else {
            EXPECT_EQ(setNumbers(sent.operations()),
                      (std::map<std::string, double>{{"exposure.exposure_ev", value}}));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Documents, MaskedDrag,
                         ::testing::Values(Drag{"GlobalOverOneMask", 1, false},
                                           Drag{"GlobalOver32Masks", 32, false},
                                           Drag{"MaskOfOne", 1, true}, Drag{"MaskOf32", 32, true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace palomir::develop::testing
