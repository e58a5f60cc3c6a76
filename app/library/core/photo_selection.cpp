/*
 * Keeps a photo selection as a kind and a set of ids: in the explicit kind the set holds the
 * selected ids, in the all kind the excluded ones. Clicks and group selections rewrite that set
 * and an anchor for ranges, and selector turns the result into a request message.
 */
#include "palomir/library/photo_selection.hpp"

#include <algorithm>

namespace palomir::library {

// An empty explicit set falls back to the current photo; once the set holds an id, current no
// longer counts.
bool PhotoSelection::Mode::covers(const QString& id, const std::optional<QString>& current) const {
    switch (kind) {
        case Case::all:
            return !ids.contains(id);
        case Case::explicit_:
            return ids.isEmpty() ? current == id : ids.contains(id);
    }
    return false;
}

std::optional<QString> PhotoSelection::Mode::target(const QString& id,
                                                    const std::optional<QString>& current) const {
    if (covers(id, current)) {
        return id;
    }
    return std::nullopt;
}

bool PhotoSelection::isSelected(const QString& id) const {
    return mode.kind == Mode::Case::all ? !mode.ids.contains(id) : mode.ids.contains(id);
}

// Clamped because the exclusions may outnumber the given total: 3 photos with 5 exclusions count
// as 0.
qint64 PhotoSelection::count(qint64 of) const {
    const auto size = static_cast<qint64>(mode.ids.size());
    return mode.kind == Mode::Case::all ? std::max<qint64>(of - size, 0) : size;
}

bool PhotoSelection::isEmpty() const {
    return mode.kind == Mode::Case::explicit_ && mode.ids.isEmpty();
}

QList<std::string> sortedByCodePoint(const QSet<QString>& ids) {
    QList<std::string> sorted;
    sorted.reserve(ids.size());
    for (const QString& id : ids) {
        sorted.push_back(id.toStdString());
    }
    // std::string compares its bytes as unsigned char, and UTF-8 byte order is
    // code-point order.
    std::sort(sorted.begin(), sorted.end());
    return sorted;
}

palomir::v1::AssetSelector PhotoSelection::selector(const palomir::v1::Query& query) const {
    palomir::v1::AssetSelector made;
    const QList<std::string> sorted = sortedByCodePoint(mode.ids);
    if (mode.kind == Mode::Case::explicit_) {
        palomir::v1::VersionList* versions = made.mutable_versions();
        for (const std::string& id : sorted) {
            versions->add_version_ids(id);
        }
    } else {
        palomir::v1::QuerySelection* selection = made.mutable_query();
        *selection->mutable_query() = query;
        for (const std::string& id : sorted) {
            selection->add_excluded_version_ids(id);
        }
    }
    return made;
}

void PhotoSelection::clear() {
    mode = Mode::explicitly({});
    anchor.reset();
}

// The anchor stays, so a later extending click can still run from it.
void PhotoSelection::selectAll() { mode = Mode::all({}); }

void PhotoSelection::click(const QString& id, bool toggle, bool extend, const QStringList& order) {
    // A range replaces the selection and leaves the anchor, so repeated extending clicks pivot on
    // the same photo. With order a, b, c, d and anchor c, a click on a selects a, b and c. If
    // either end is not in the order, the click is handled as one that does not extend.
    if (extend && anchor) {
        const qsizetype from = order.indexOf(*anchor);
        const qsizetype to = order.indexOf(id);
        if (from >= 0 && to >= 0) {
            QSet<QString> run;
            for (qsizetype i = std::min(from, to); i <= std::max(from, to); ++i) {
                run.insert(order[i]);
            }
            mode = Mode::explicitly(std::move(run));
            return;
        }
    }
    if (toggle) {
        // The same flip serves both kinds: taking an id out of the exclusions selects it.
        if (!mode.ids.remove(id)) {
            mode.ids.insert(id);
        }
    } else {
        mode = Mode::explicitly({id});
    }
    anchor = id;
}

void PhotoSelection::select(const QSet<QString>& ids, bool toggle, const QString& newAnchor) {
    anchor = newAnchor;
    if (!toggle) {
        mode = Mode::explicitly(ids);
        return;
    }
    // A partly selected group becomes wholly selected; a wholly selected one is deselected. With
    // explicit {a} and ids {a, b}, allSelected is false and so is the comparison with all, so both
    // are inserted and b joins.
    const bool allSelected =
        std::all_of(ids.begin(), ids.end(), [this](const QString& id) { return isSelected(id); });
    // Selecting means joining an explicit set or leaving the exclusions of all.
    const bool addToSet = allSelected == (mode.kind == Mode::Case::all);
    for (const QString& id : ids) {
        if (addToSet) {
            mode.ids.insert(id);
        } else {
            mode.ids.remove(id);
        }
    }
}

}  // namespace palomir::library
