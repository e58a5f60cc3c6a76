#pragma once

// The open version's history as last read, and its snapshots: its revisions,
// where undo and redo lead and how many steps it holds, read from the
// backend when the history drawer asks for it; nothing again once another
// version opens. Snapshots are listed, made and deleted on the backend and
// not kept. The develop model owns exactly one for its whole life, clears it
// on each opening and, after a whole step of the document, has it read a
// history it holds again; reads run in the model's task scope. GUI thread
// only.
//
// historyChanged tells only of a change (compared as a message).

#include <QObject>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "palomir/client/palomir_error.hpp"
#include "palomir/client/palomir_host.hpp"
#include "palomir/client/task.hpp"
#include "palomir/v1/edit_service.pb.h"

namespace palomir::develop {

class VersionHistory : public QObject {
    Q_OBJECT

  public:
    // Told of a failed call; a cancelled call's error included.
    using Reporter = std::function<void(const client::PalomirError&)>;
    // The version open now; none while none is.
    using OpenVersion = std::function<std::optional<std::string>()>;

    VersionHistory(std::shared_ptr<client::PalomirHost> host, Reporter report,
                   client::TaskScope& scope, OpenVersion version);
    ~VersionHistory() override;
    VersionHistory(const VersionHistory&) = delete;
    VersionHistory& operator=(const VersionHistory&) = delete;

    const std::optional<palomir::v1::GetHistoryResponse>& history() const { return history_; }
    void setHistory(std::optional<palomir::v1::GetHistoryResponse> history);

    // Loads the open version's history into `history` (not awaited); an
    // answer for a version no longer open is dropped.
    void loadHistory();
    // The open version's snapshots; empty without one or after a failure.
    client::Task<std::vector<palomir::v1::Snapshot>> listSnapshots();
    // Names the open version's current revision.
    client::Task<> createSnapshot(std::string name);
    client::Task<> deleteSnapshot(palomir::v1::Snapshot snapshot);

  signals:
    void historyChanged();

  private:
    client::Task<> historyTask(std::string versionID);

    const std::shared_ptr<client::PalomirHost> host_;
    const Reporter report_;
    client::TaskScope& scope_;
    const OpenVersion version_;
    std::optional<palomir::v1::GetHistoryResponse> history_;
};

}  // namespace palomir::develop
