#pragma once
// An update driver that writes down every call the update model makes of it,
// in order, and keeps the automatic-install choice it is given.
#include <string>
#include <vector>

#include "palomir/settings/update_model.hpp"

namespace palomir::settings::testing {

class RecordingDriver final : public UpdateDriver {
  public:
    void checkForUpdates() override { calls.push_back("check"); }
    void proceed() override { calls.push_back("proceed"); }
    void cancelDownload() override { calls.push_back("cancel"); }
    void later() override { calls.push_back("later"); }
    void skip() override { calls.push_back("skip"); }
    bool installsAutomatically() const override { return installs; }
    void setInstallsAutomatically(bool on) override {
        installs = on;
        calls.push_back(on ? "automatic on" : "automatic off");
    }

    bool installs = true;
    std::vector<std::string> calls;
};

}  // namespace palomir::settings::testing
