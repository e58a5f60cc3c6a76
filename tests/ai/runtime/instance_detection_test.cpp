// The instances the detector's boxes give: reading its output, and the rules that pick the
// people and the subject.

#include "palomir/ai/instance_detection.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace palomir::ai {
namespace {

constexpr std::int64_t k_classes = 4;  // three categories and "no object"

// One query's row: `probability` for `category`, the rest on "no object", and its box.
std::vector<float> query(std::int64_t category, float probability, float cx, float cy, float w,
                         float h) {
    std::vector<float> row(k_classes + 4, 0.0F);
    row[static_cast<std::size_t>(category)] = probability;
    row[k_classes - 1] = 1.0F - probability;
    row[k_classes] = cx;
    row[k_classes + 1] = cy;
    row[k_classes + 2] = w;
    row[k_classes + 3] = h;
    return row;
}

DetectedObject box(double left, double top, double right, double bottom, double score,
                   std::int64_t category = k_person_category) {
    return {.left = left,
            .top = top,
            .right = right,
            .bottom = bottom,
            .score = score,
            .category = category};
}

TEST(InstanceDetection, DetectionsAreTheConfidentQueriesHighestScoreFirst) {
    std::vector<float> output;
    for (const auto& row : {query(1, 0.8F, 0.5F, 0.5F, 0.2F, 0.4F),
                            query(2, 0.95F, 0.9F, 0.1F, 0.4F, 0.4F),    // clipped at the corner
                            query(1, 0.6F, 0.2F, 0.2F, 0.1F, 0.1F),     // below the threshold
                            query(0, 0.0F, 0.5F, 0.5F, 1.0F, 1.0F)}) {  // no object
        output.insert(output.end(), row.begin(), row.end());
    }
    const std::vector<DetectedObject> found = detections_of(output, 4, k_classes);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].category, 2);
    EXPECT_NEAR(found[0].score, 0.95, 1e-6);
    EXPECT_NEAR(found[0].left, 0.7, 1e-6);
    EXPECT_DOUBLE_EQ(found[0].top, 0.0);
    EXPECT_DOUBLE_EQ(found[0].right, 1.0);
    EXPECT_EQ(found[1].category, k_person_category);
    EXPECT_NEAR(found[1].left, 0.4, 1e-6);
    EXPECT_NEAR(found[1].bottom, 0.7, 1e-6);
    // An output of another length is no detections.
    EXPECT_TRUE(detections_of(std::span(output).first(7), 4, k_classes).empty());
}

TEST(InstanceDetection, PeopleAreEveryPersonOnceHighestScoreFirst) {
    const std::vector<DetectedObject> detections = {
        box(0.1, 0.1, 0.3, 0.9, 0.8), box(0.5, 0.2, 0.7, 0.9, 0.95),
        box(0.11, 0.1, 0.3, 0.88, 0.75),   // the first person found again
        box(0.4, 0.4, 0.6, 0.6, 0.99, 3),  // not a person
    };
    const std::vector<DetectedObject> people = person_instances(detections);
    ASSERT_EQ(people.size(), 2u);
    EXPECT_EQ(people[0], detections[1]);
    EXPECT_EQ(people[1], detections[0]);
    EXPECT_TRUE(person_instances({}).empty());
}

TEST(InstanceDetection, TheSubjectIsTheMostProminentDetection) {
    const DetectedObject centre = box(0.35, 0.2, 0.65, 0.9, 0.9);
    const DetectedObject beside = box(0.62, 0.25, 0.9, 0.9, 0.85);
    const DetectedObject small_corner = box(0.0, 0.0, 0.1, 0.1, 0.99, 3);
    const DetectedObject large_edge = box(0.0, 0.0, 0.15, 1.0, 0.9, 2);
    struct Case {
        std::vector<DetectedObject> detections;
        std::vector<DetectedObject> subject;
    } cases[] = {
        // Large and central beats small in a corner, whatever the scores.
        {{small_corner, centre}, {centre}},
        // Two people side by side are both the subject.
        {{centre, beside, small_corner}, {centre, beside}},
        // A large box at the edge is less prominent than a central one.
        {{large_edge, centre}, {centre}},
        {{}, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(subject_instances(c.detections), c.subject) << c.detections.size();
    }
}

}  // namespace
}  // namespace palomir::ai
