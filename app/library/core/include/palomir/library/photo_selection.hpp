#pragma once

// The library's selection: an explicit set of version ids, or every photo of the
// current query except some, and the anchor that range clicks measure from.
// Plain value; the library model changes it on the GUI thread.

#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>

#include "palomir/v1/catalog_service.pb.h"

namespace palomir::library {

class PhotoSelection {
  public:
    struct Mode {
        // explicit_: exactly the ids are selected; all: every photo of the query
        // except the ids.
        enum class Case : std::uint8_t { explicit_, all };

        static Mode explicitly(QSet<QString> ids) { return Mode(Case::explicit_, std::move(ids)); }
        static Mode all(QSet<QString> except) { return Mode(Case::all, std::move(except)); }

        Case kind = Case::explicit_;
        QSet<QString> ids;

        // Whether a command acts on the photo: not excluded from all; in a non-empty
        // explicit set; for an empty explicit set, the current photo alone, which
        // stands in for it (nothing without a current photo).
        bool covers(const QString& id, const std::optional<QString>& current) const;

        // The id when covers() holds, nothing otherwise.
        std::optional<QString> target(const QString& id,
                                      const std::optional<QString>& current) const;

        friend bool operator==(const Mode&, const Mode&) = default;

      private:
        Mode(Case kind, QSet<QString> ids) : kind(kind), ids(std::move(ids)) {}
    };

    // The empty selection: explicit, no ids, no anchor.
    PhotoSelection() = default;
    PhotoSelection(Mode mode, std::optional<QString> anchor)
        : mode(std::move(mode)), anchor(std::move(anchor)) {}

    Mode mode = Mode::explicitly({});
    std::optional<QString> anchor;

    bool isSelected(const QString& id) const;
    // explicit: the set's size whatever the total; all: total minus exclusions, at least 0.
    qint64 count(qint64 of) const;
    // Only an explicit selection without ids; all is never empty.
    bool isEmpty() const;

    // The selector that commands and counts send: the explicit ids, or the query
    // less the exclusions, ids in ascending code-point order.
    palomir::v1::AssetSelector selector(const palomir::v1::Query& query) const;

    void clear();
    // Everything; the anchor stays.
    void selectAll();

    // A click on a photo. extend with an anchor and the clicked id both among
    // order selects the run between them (the anchor stays); otherwise toggle
    // flips the photo and a plain click selects it alone, both moving the anchor.
    void click(const QString& id, bool toggle, bool extend, const QStringList& order);

    // Several photos at once: without toggle exactly these; with toggle, all of
    // them unselected when all were selected, otherwise all selected.
    void select(const QSet<QString>& ids, bool toggle, const QString& newAnchor);

    friend bool operator==(const PhotoSelection&, const PhotoSelection&) = default;
};

// IDs in ascending Unicode code-point order (by UTF-8 bytes, not UTF-16 units).
QList<std::string> sortedByCodePoint(const QSet<QString>& ids);

}  // namespace palomir::library
