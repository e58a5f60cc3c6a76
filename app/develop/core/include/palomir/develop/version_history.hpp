#pragma once

// The open version's history as last read: its revisions, where undo and redo
// lead and how many steps it holds. Nothing until the history drawer asks for
// it, and nothing again once another version opens. The develop model owns
// exactly one for its whole life, reads the history from the backend and
// hands it over; after a whole step of the document it reads a history it
// holds again. GUI thread only.
//
// historyChanged tells only of a change (compared as a message).

#include <QObject>
#include <optional>

#include "palomir/v1/edit_service.pb.h"

namespace palomir::develop {

class VersionHistory : public QObject {
    Q_OBJECT

  public:
    VersionHistory() = default;
    ~VersionHistory() override;
    VersionHistory(const VersionHistory&) = delete;
    VersionHistory& operator=(const VersionHistory&) = delete;

    const std::optional<palomir::v1::GetHistoryResponse>& history() const { return history_; }
    void setHistory(std::optional<palomir::v1::GetHistoryResponse> history);

  signals:
    void historyChanged();

  private:
    std::optional<palomir::v1::GetHistoryResponse> history_;
};

}  // namespace palomir::develop
