/*
 * Takes over the render and edit calls a viewport makes, so that a test decides when and with what
 * each MapPoints call ends. SetUp scripts the four methods, heldMaps joins the ids of the held
 * calls with their parsed requests, and answer runs a request's points through a Mapping and
 * releases the call by its id. An empty result from a Mapping marks that point as unmapped.
 * answerEveryHeld and stepAt first wait until a fitting call is held.
 */
#pragma once

// The develop viewport over the scripted host, which holds every MapPoints
// call until the test answers it, in any order, with a mapping of its own
// choosing; drafts are answered at once, commits and edits held.

#include <cmath>
#include <functional>
#include <optional>
#include <vector>

#include "draft_calls.hpp"
#include "viewport_fixture.hpp"

namespace palomir::develop::testing {

inline constexpr const char* kMap = "palomir.v1.RenderService/MapPoints";
inline constexpr const char* kApply = "palomir.v1.EditService/ApplyOperations";

using Mapping = std::function<std::optional<QPointF>(QPointF)>;
inline const Mapping identity = [](QPointF p) { return std::optional<QPointF>(p); };
inline const Mapping unmappable = [](QPointF) { return std::optional<QPointF>(); };

class HeldMapPointsTest : public DevelopViewportTest {
  protected:
    void SetUp() override {
        DevelopViewportTest::SetUp();
        fake_.script(kMap, held());
        v1::SetDraftResponse drafted;
        drafted.set_draft_number(1);
        // Every draft gets this same answer, so the draft number stays 1 however many drafts a
        // test sends.
        fake_.script(kSetDraft, answerNow(drafted));
        fake_.script(kCommitDraft, held());
        fake_.script(kApply, held());
    }

    struct HeldMap {
        std::uint64_t id;
        v1::MapPointsRequest request;
    };
    std::vector<HeldMap> heldMaps() {
        std::vector<HeldMap> out;
        const std::vector<FakeBackend::Sent> sent = fake_.sent();
        // heldCalls gives ids only, while the request bytes are in the sent log, so the two are
        // matched by id.
        for (const std::uint64_t id : fake_.heldCalls(kMap)) {
            for (const FakeBackend::Sent& one : sent) {
                if (one.id != id) continue;
                HeldMap held{id, {}};
                EXPECT_TRUE(held.request.ParseFromString(one.request));
                out.push_back(held);
            }
        }
        return out;
    }
    // Answers with one mapped point per point asked, or with exactly
    // `length` points when given.
    void answer(const HeldMap& held, const Mapping& mapping,
                std::optional<int> length = std::nullopt) {
        v1::MapPointsResponse response;
        for (const v1::NormalizedPoint& point : held.request.points()) {
            // Checked before a point is added: with three points asked and a length of 2 the
            // response holds two, and a length of 0 leaves it empty.
            if (length && response.points_size() == *length) break;
            const std::optional<QPointF> to = mapping(QPointF(point.x(), point.y()));
            v1::MappedPoint* mapped = response.add_points();
            mapped->set_mapped(to.has_value());
            if (to) {
                mapped->mutable_point()->set_x(to->x());
                mapped->mutable_point()->set_y(to->y());
            }
        }
        ASSERT_TRUE(fake_.release(held.id, false, response.SerializeAsString()));
        settle();
    }
    void answerEveryHeld(const Mapping& mapping) {
        ASSERT_TRUE(runUntil([&] { return !heldMaps().empty(); }));
        // The list is taken once, before the first answer, so a call that an answer sets off stays
        // held for the next round.
        for (const HeldMap& held : heldMaps()) answer(held, mapping);
    }
    // The held step that asked for the cropped-output point `at`.
    HeldMap stepAt(QPointF at) {
        std::optional<HeldMap> found;
        EXPECT_TRUE(runUntil([&] {
            for (const HeldMap& held : heldMaps()) {
                if (held.request.from() != v1::COORDINATE_SPACE_CROPPED_OUTPUT) continue;
                // A step is known by the last point of its request; when several held steps fit,
                // the later one in the list wins.
                const v1::NormalizedPoint& p = held.request.points(held.request.points_size() - 1);
                if (std::abs(p.x() - at.x()) < 1e-9 && std::abs(p.y() - at.y()) < 1e-9)
                    found = held;
            }
            return found.has_value();
        })) << "no step asked for "
            << at.x() << ", " << at.y();
        // ASSERT cannot be used in a function that returns a value, so a failed wait is recorded
        // above and an empty call with id 0 is returned.
        return found.value_or(HeldMap{0, {}});
    }
};

}  // namespace palomir::develop::testing
