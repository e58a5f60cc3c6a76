#pragma once
// The three removals of the storage tab's library section that cannot be
// undone, each asked twice before it reaches the storage model: the case on
// screen with its step, the texts of each card, whether a row's button may
// be pressed, and the moves between the cards. The view shows what
// `confirming` holds; nothing is removed but by the second card's action.
// GUI thread.
#include <QObject>
#include <QPointer>
#include <QString>
#include <optional>

#include "palomir/client/storage_model.hpp"

namespace palomir::settings {

struct StorageRemoval {
    enum class Case { histories, copies, library };
    Case which = Case::histories;
    // False while the first card shows, true while the second does.
    bool confirmed = false;

    // The case's name, one space, and "true" or "false": a sheet is keyed by it.
    QString identity() const;
    friend bool operator==(const StorageRemoval&, const StorageRemoval&) = default;
};

// The keys of a row and of its cards.
struct RemovalKeys {
    const char* title;
    const char* note;
    const char* action;
};
RemovalKeys rowKeys(StorageRemoval::Case which);
struct CardKeys {
    QString title;
    QString message;
    QString action;
    QString keep;
};
CardKeys cardKeys(const StorageRemoval& removal);

// Whether the row's button can be pressed now.
bool canAsk(StorageRemoval::Case which, const client::StorageModel& model);

class StorageRemovals : public QObject {
    Q_OBJECT
  public:
    explicit StorageRemovals(client::StorageModel& model, QObject* parent = nullptr);

    const std::optional<StorageRemoval>& confirming() const { return confirming_; }
    // A row's button: the case's first card, when its button can be pressed.
    void ask(StorageRemoval::Case which);
    // The card's action: the second card after the first; after the second,
    // the sheet closes and then the case's operation starts.
    void act();
    // The keep button, or the sheet closed any other way: nothing removed.
    void keep();

  signals:
    void confirmingChanged();

  private:
    void setConfirming(std::optional<StorageRemoval> removal);

    QPointer<client::StorageModel> model_;
    std::optional<StorageRemoval> confirming_;
};

}  // namespace palomir::settings
