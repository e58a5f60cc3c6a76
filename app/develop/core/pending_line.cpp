/*
 * Gathers pending stages into lines and gives lines an equality and a hash that agree with each
 * other. Both public lines functions share one grouping template, which keeps the order in which
 * lines first appear.
 */
#include "palomir/develop/pending_line.hpp"

#include <google/protobuf/util/message_differencer.h>

#include <QtGlobal>
#include <string>

namespace palomir::develop {

namespace {

using palomir::v1::PendingStage;

// A failed stage never shares a line with one that has not failed. The item plays no part.
bool sameLine(const PendingStage& opener, const PendingStage& stage) {
    return opener.model_id() == stage.model_id() && opener.adjustment() == stage.adjustment() &&
           opener.has_failure() == stage.has_failure();
}

template <typename Stages>
std::vector<PendingLine> group(const Stages& stages) {
    std::vector<PendingLine> lines;
    for (const PendingStage& stage : stages) {
        // Comparing with the first stage is enough, since the others joined by matching it. Stages
        // of kinds A, B, A give two lines: A with two stages, then B.
        auto line = lines.begin();
        while (line != lines.end() && !sameLine(line->first(), stage)) ++line;
        if (line == lines.end()) {
            lines.push_back(PendingLine{{stage}});
        } else {
            line->stages.push_back(stage);
        }
    }
    return lines;
}

void combine(std::size_t& seed, std::size_t value) {
    seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

}  // namespace

const PendingStage& PendingLine::first() const {
    // Lines built by group hold at least one stage; one made by hand must too.
    Q_ASSERT(!stages.empty());
    return stages.front();
}

std::vector<PendingLine> PendingLine::lines(const std::vector<PendingStage>& stages) {
    return group(stages);
}

std::vector<PendingLine> PendingLine::lines(
    const google::protobuf::RepeatedPtrField<PendingStage>& stages) {
    return group(stages);
}

// The order of stages counts, here and in the hash.
bool operator==(const PendingLine& a, const PendingLine& b) {
    if (a.stages.size() != b.stages.size()) return false;
    for (std::size_t i = 0; i < a.stages.size(); ++i) {
        if (!google::protobuf::util::MessageDifferencer::Equals(a.stages[i], b.stages[i])) {
            return false;
        }
    }
    return true;
}

std::size_t hashValue(const PendingStage& stage) {
    // Only fields that equal stages share; the failure's details are left out.
    const std::hash<std::string> text;
    std::size_t seed = text(stage.adjustment());
    combine(seed, text(stage.item()));
    combine(seed, text(stage.model_id()));
    combine(seed, stage.has_failure());
    if (stage.has_failure()) {
        combine(seed, static_cast<std::size_t>(stage.failure().code()));
        combine(seed, text(stage.failure().message()));
    }
    // Whether progress is present is mixed in by itself, so a missing value and a progress of 0
    // feed the hash differently.
    combine(seed, stage.has_progress());
    // 0 and -0 are equal stages.
    if (stage.has_progress()) combine(seed, std::hash<double>()(stage.progress() + 0.0));
    return seed;
}

std::size_t hashValue(const PendingLine& line) {
    std::size_t seed = line.stages.size();
    for (const PendingStage& stage : line.stages) combine(seed, hashValue(stage));
    return seed;
}

}  // namespace palomir::develop
