// What the mask tool offers to pick on the photo, from the waiting part and
// the selected part: by table, then through the develop model's own state.

#include <gtest/gtest.h>

#include "palomir/develop/develop_model.hpp"

namespace palomir::develop {
namespace {

namespace v1 = palomir::v1;

// Calling `mutable_ai_selection()` is what gives the part its kind; the task then decides whether
// there are instances to pick.
v1::SelectionPart ai(v1::AiSelectionTask task) {
    v1::SelectionPart part;
    part.mutable_ai_selection()->set_task(task);
    return part;
}

v1::SelectionPart colorRange() {
    v1::SelectionPart part;
    part.mutable_color_range()->set_range(25);
    return part;
}

// The bare call matters: it marks the brush as present though it has no strokes. Without it the
// part would equal the one without a kind, and the brush case would test nothing of its own.
v1::SelectionPart brush() {
    v1::SelectionPart part;
    part.mutable_brush();
    return part;
}

TEST(MaskPickState, FromTheWaitingPartAndTheSelectedPart) {
    const PendingPart waitsForColour(PartKind::colorRange, std::nullopt, v1::SELECTION_MODE_ADD);
    // A waiting picture part offers nothing to pick on the photo, and it does not hide the
    // selected part either.
    const PendingPart waitsForPicture(PartKind::imageMask, std::nullopt, v1::SELECTION_MODE_ADD);
    struct Case {
        const char* name;
        std::optional<PendingPart> pending;
        std::optional<v1::SelectionPart> selected;
        MaskPickState expected;
    };
    // The two rows with both values set fix the precedence: a waiting colour wins over a selected
    // subject, while a waiting picture lets the selected person through as `aiInstances`.
    const std::vector<Case> cases = {
        {"nothing", std::nullopt, std::nullopt, MaskPickState::none},
        {"a colour part waits", waitsForColour, std::nullopt, MaskPickState::pendingColorRange},
        {"the waiting part comes first", waitsForColour, ai(v1::AI_SELECTION_TASK_SUBJECT),
         MaskPickState::pendingColorRange},
        {"a picture part waits", waitsForPicture, std::nullopt, MaskPickState::none},
        {"a colour range", std::nullopt, colorRange(), MaskPickState::colorRange},
        {"a subject", std::nullopt, ai(v1::AI_SELECTION_TASK_SUBJECT), MaskPickState::aiInstances},
        {"a person", waitsForPicture, ai(v1::AI_SELECTION_TASK_PERSON), MaskPickState::aiInstances},
        {"the sky", std::nullopt, ai(v1::AI_SELECTION_TASK_SKY), MaskPickState::none},
        {"a brush", std::nullopt, brush(), MaskPickState::none},
        {"a part without a kind", std::nullopt, v1::SelectionPart(), MaskPickState::none},
    };
    for (const Case& c : cases)
        EXPECT_EQ(maskPickState(c.pending, c.selected), c.expected) << c.name;
    // The values the other tools read by number.
    EXPECT_EQ(static_cast<int>(MaskPickState::pendingColorRange), 0);
    // `none` is not the zero value: a state initialised to zero reads as `pendingColorRange`, so
    // code that means "nothing to pick" has to say so.
    EXPECT_EQ(static_cast<int>(MaskPickState::none), 3);
}

}  // namespace
}  // namespace palomir::develop
