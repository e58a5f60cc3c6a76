#pragma once

// The application's view of the machine-learning models the backend can
// install: the listed models, the installations under way with the last
// status of each install job, and the last error. Installs and removes models
// on request, follows each install job until it ends, and lists the models
// again after every final install job and every removal. A failed item is
// never shown as success: a final job that counts failed items but whose last
// report carries no item error has its items read.
//
// GUI thread only.

#include <QObject>
#include <QString>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "palomir/client/event_hub.hpp"
#include "palomir/client/palomir_error.hpp"
#include "palomir/client/palomir_host.hpp"
#include "palomir/client/task.hpp"
#include "palomir/v1/ai_service.pb.h"
#include "palomir/v1/job_service.pb.h"

namespace palomir::client {

// The models a failed operation needs: for MODEL_NOT_INSTALLED (600) the
// non-empty pieces between commas of the text detail "model_ids", or else of
// "model_id" (an empty or non-text one falls through), unchanged; empty for
// every other error.
std::vector<std::string> missingModelIDs(const PalomirError& error);
// The integer detail "versions"; none when absent or of another kind.
std::optional<std::int64_t> versions(const PalomirError& error);

class ModelsModel : public QObject {
    Q_OBJECT

  public:
    // Items read of a final job with failed items.
    static constexpr std::uint32_t kItemsPage = 100;

    // Takes its event stream from `events` before returning; the listening
    // and the first listing start on the next turn of the event loop.
    ModelsModel(std::shared_ptr<PalomirHost> host, EventHub& events);
    ~ModelsModel() override;
    ModelsModel(const ModelsModel&) = delete;
    ModelsModel& operator=(const ModelsModel&) = delete;

    const std::shared_ptr<PalomirHost>& host() const { return host_; }
    const std::vector<palomir::v1::Model>& models() const { return models_; }
    // By model id: the last status of its install job (empty until known).
    const std::map<std::string, palomir::v1::Job>& installing() const { return installing_; }
    const std::optional<PalomirError>& failure() const { return failure_; }
    // The screens set it back to none; the model never clears it.
    void setFailure(std::optional<PalomirError> failure);
    const TaskHandle& listening() const { return listening_; }
    // Install jobs started here and not yet seen final: job id to model id.
    const std::map<std::string, std::string>& jobs() const { return jobs_; }

    Task<> refresh();
    // Of the first model with the id; none when no model has it.
    std::optional<QString> modelName(const std::string& id) const;
    std::optional<bool> isInstalled(const std::string& id) const;
    // The first model of the task; null when none has it.
    const palomir::v1::Model* forTask(palomir::v1::ModelTask task) const;
    // download_bytes in SI units (1 kB = 1000 bytes), in the user's locale.
    std::optional<QString> downloadSizeText(const std::string& id) const;
    // 0 to 1; none when the model is not being installed.
    std::optional<double> installProgress(const std::string& id) const;

    // Unless the model is being installed already.
    void install(const std::string& id);
    void remove(const std::string& id);

  signals:
    void modelsChanged();
    void installingChanged();
    void failureChanged();

  private:
    Task<> listen(Stream<palomir::v1::Event> stream);
    Task<> installTask(std::string id);
    Task<> removeTask(std::string id);
    Task<> refreshTask();
    // Reads a final job's items and shows the first item error.
    Task<> readFailedItems(std::string jobID);
    // `itemsRead`: the items are the job's own first page, not an event's.
    void apply(const palomir::v1::Job& job,
               const google::protobuf::RepeatedPtrField<palomir::v1::ItemResult>& items,
               bool itemsRead);
    const palomir::v1::Model* find(const std::string& id) const;
    void setInstalling(const std::string& id, std::optional<palomir::v1::Job> job);

    const std::shared_ptr<PalomirHost> host_;
    std::vector<palomir::v1::Model> models_;
    std::map<std::string, palomir::v1::Job> installing_;
    std::optional<PalomirError> failure_;
    TaskHandle listening_;
    std::map<std::string, std::string> jobs_;
    // Last: goes first, so no task runs on a model that is gone.
    TaskScope scope_;
};

}  // namespace palomir::client
