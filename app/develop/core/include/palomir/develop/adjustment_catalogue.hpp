#pragma once

// The backend's catalogue of adjustments as the inspector lays it out, and
// the parameters a local adjustment (a mask) can set. Empty until it is
// loaded; the develop model owns exactly one for its whole life and loads it
// once, on its first turn of the loop. GUI thread only.
//
// layoutChanged announces every write of the layout, also of an equal one;
// localParametersChanged tells only of a change (compared as messages).

#include <QObject>
#include <functional>
#include <memory>
#include <vector>

#include "palomir/client/palomir_error.hpp"
#include "palomir/client/palomir_host.hpp"
#include "palomir/client/task.hpp"
#include "palomir/develop/inspector_layout.hpp"
#include "palomir/v1/module_service.pb.h"

namespace palomir::develop {

class AdjustmentCatalogue : public QObject {
    Q_OBJECT

  public:
    // Told of a failed call; a cancelled call's error included.
    using Reporter = std::function<void(const client::PalomirError&)>;

    AdjustmentCatalogue(std::shared_ptr<client::PalomirHost> host, Reporter report);
    ~AdjustmentCatalogue() override;
    AdjustmentCatalogue(const AdjustmentCatalogue&) = delete;
    AdjustmentCatalogue& operator=(const AdjustmentCatalogue&) = delete;

    const InspectorLayout& layout() const { return layout_; }
    void setLayout(InspectorLayout layout);
    const std::vector<palomir::v1::LocalParameter>& localParameters() const {
        return localParameters_;
    }

    // Reads the adjustments, then the local parameters; a failure is
    // reported and leaves the rest unread.
    client::Task<> load();

  signals:
    void layoutChanged();
    void localParametersChanged();

  private:
    const std::shared_ptr<client::PalomirHost> host_;
    const Reporter report_;
    InspectorLayout layout_;
    std::vector<palomir::v1::LocalParameter> localParameters_;
};

}  // namespace palomir::develop
