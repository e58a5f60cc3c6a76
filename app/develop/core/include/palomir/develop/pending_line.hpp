#pragma once

// One line of the develop screen's pending notice: stages of the backend's
// unfinished work that are alike, in the order they were reported. A plain
// value; any thread.

#include <google/protobuf/repeated_ptr_field.h>

#include <cstddef>
#include <functional>
#include <vector>

#include "palomir/v1/render.pb.h"

namespace palomir::develop {

struct PendingLine {
    // Never empty.
    std::vector<palomir::v1::PendingStage> stages;

    // The stage that opened the line; the notice shows the line through it.
    const palomir::v1::PendingStage& first() const;

    // Groups stages into lines: a stage joins the first line whose first stage
    // has the same adjustment, the same model and a failure exactly when it
    // has one, and otherwise opens a new line at the end. Lines come in the
    // order of their first stages, and each keeps its stages in input order.
    static std::vector<PendingLine> lines(const std::vector<palomir::v1::PendingStage>& stages);
    static std::vector<PendingLine> lines(
        const google::protobuf::RepeatedPtrField<palomir::v1::PendingStage>& stages);

    // Stages equal one by one, every field compared.
    friend bool operator==(const PendingLine& a, const PendingLine& b);
};

// A hash that agrees with the stages' equality.
std::size_t hashValue(const palomir::v1::PendingStage& stage);
// The number of stages and then each stage's hash, in order.
std::size_t hashValue(const PendingLine& line);

}  // namespace palomir::develop

template <>
struct std::hash<palomir::develop::PendingLine> {
    std::size_t operator()(const palomir::develop::PendingLine& line) const {
        return palomir::develop::hashValue(line);
    }
};
