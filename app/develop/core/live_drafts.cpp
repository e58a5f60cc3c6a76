// The live drafts of the open version.
#include "palomir/develop/live_drafts.hpp"

#include <google/protobuf/util/message_differencer.h>

#include <utility>

namespace palomir::develop {

namespace {

using google::protobuf::util::MessageDifferencer;

template <typename K, typename M>
bool sameMessages(const std::map<K, M>& a, const std::map<K, M>& b) {
    if (a.size() != b.size()) return false;
    for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j) {
        if (i->first != j->first || !MessageDifferencer::Equals(i->second, j->second)) return false;
    }
    return true;
}

// Puts `value` under `key` and tells whether it differed.
template <typename K, typename M>
bool put(std::map<K, M>& map, const K& key, M value) {
    const auto held = map.find(key);
    if (held == map.end()) {
        map.emplace(key, std::move(value));
        return true;
    }
    if (MessageDifferencer::Equals(held->second, value)) return false;
    held->second = std::move(value);
    return true;
}

}  // namespace

LiveDrafts::~LiveDrafts() = default;

void LiveDrafts::setDraft(std::map<Key, palomir::v1::ParameterValue> draft) {
    if (sameMessages(draft_, draft)) return;
    draft_ = std::move(draft);
    emit draftChanged();
}

void LiveDrafts::setStrayed(std::set<Key> strayed) {
    if (strayed_ == strayed) return;
    strayed_ = std::move(strayed);
    emit draftChanged();
}

bool LiveDrafts::setPreviewedFilm(std::optional<std::string> film) {
    if (previewedFilm_ == film) return false;
    previewedFilm_ = std::move(film);
    emit draftChanged();
    return true;
}

void LiveDrafts::setDraftMasks(std::map<std::string, palomir::v1::LocalAdjustment> masks) {
    if (sameMessages(draftMasks_, masks)) return;
    draftMasks_ = std::move(masks);
    emit draftChanged();
}

void LiveDrafts::setDraftSpots(std::map<std::string, palomir::v1::RetouchSpot> spots) {
    if (sameMessages(draftSpots_, spots)) return;
    draftSpots_ = std::move(spots);
    emit draftChanged();
}

bool LiveDrafts::putValue(const Key& key, const palomir::v1::ParameterValue& value) {
    return put(draft_, key, value);
}

bool LiveDrafts::putMask(const std::string& id, palomir::v1::LocalAdjustment mask) {
    return put(draftMasks_, id, std::move(mask));
}

bool LiveDrafts::putSpot(const std::string& id, palomir::v1::RetouchSpot spot) {
    return put(draftSpots_, id, std::move(spot));
}

}  // namespace palomir::develop
