// The develop services on their own, with real services over the scripted C
// interface: each is none until handed over, and servicesChanged tells of a
// handover, of a replacement and of a withdrawal of one of them, never of a
// set that changes nothing; setting one leaves the others as they are.

#include "palomir/develop/develop_services.hpp"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <functional>
#include <memory>
#include <vector>

#include "event_loop.hpp"
#include "fake_backend.hpp"
#include "palomir/client/event_hub.hpp"
#include "palomir/client/lens_profiles_model.hpp"
#include "palomir/client/models_model.hpp"
#include "palomir/client/palomir_host.hpp"
#include "palomir/client/settings_clipboard.hpp"

namespace palomir::develop {
namespace {

using palomir::testing::FakeBackend;

class DevelopServicesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        auto created = client::PalomirHost::create(fake_.functions(), client::PalomirHostOptions());
        ASSERT_TRUE(created.ok());
        host_ = created.value();
        hub_ = std::make_unique<client::EventHub>(host_);
        clipboards_[0] = std::make_unique<client::SettingsClipboard>(host_);
        clipboards_[1] = std::make_unique<client::SettingsClipboard>(host_);
        models_[0] = std::make_unique<client::ModelsModel>(host_, *hub_);
        models_[1] = std::make_unique<client::ModelsModel>(host_, *hub_);
        profiles_[0] = std::make_unique<client::LensProfilesModel>(host_, *hub_);
        profiles_[1] = std::make_unique<client::LensProfilesModel>(host_, *hub_);
    }

    void TearDown() override {
        for (auto& each : profiles_) each.reset();
        for (auto& each : models_) each.reset();
        for (auto& each : clipboards_) each.reset();
        hub_->stop();
        palomir::testing::runPending();
        hub_.reset();
        host_->close();
    }

    FakeBackend fake_;
    std::shared_ptr<client::PalomirHost> host_;
    std::unique_ptr<client::EventHub> hub_;
    std::unique_ptr<client::SettingsClipboard> clipboards_[2];
    std::unique_ptr<client::ModelsModel> models_[2];
    std::unique_ptr<client::LensProfilesModel> profiles_[2];
};

TEST_F(DevelopServicesTest, EachServiceIsToldOnlyWhenItChangesAndLeavesTheOthersAlone) {
    DevelopServices services;
    EXPECT_EQ(services.clipboard(), nullptr);
    EXPECT_EQ(services.aiModels(), nullptr);
    EXPECT_EQ(services.lensProfiles(), nullptr);

    // One service: its set, given the first or the second of its kind, or
    // none; and the pointer the services hold of it now.
    struct Service {
        const char* name;
        std::function<void(DevelopServices&, int)> set;
        std::function<const void*(const DevelopServices&)> held;
        std::function<const void*(int)> given;
    };
    const auto given = [](auto& pair) {
        return [&pair](int which) -> const void* {
            return which < 0 ? nullptr : pair[static_cast<std::size_t>(which)].get();
        };
    };
    const std::vector<Service> kinds = {
        {"clipboard",
         [this](DevelopServices& s, int which) {
             s.setClipboard(which < 0 ? nullptr
                                      : clipboards_[static_cast<std::size_t>(which)].get());
         },
         [](const DevelopServices& s) -> const void* { return s.clipboard(); }, given(clipboards_)},
        {"AI models",
         [this](DevelopServices& s, int which) {
             s.setAIModels(which < 0 ? nullptr : models_[static_cast<std::size_t>(which)].get());
         },
         [](const DevelopServices& s) -> const void* { return s.aiModels(); }, given(models_)},
        {"lens profiles",
         [this](DevelopServices& s, int which) {
             s.setLensProfiles(which < 0 ? nullptr
                                         : profiles_[static_cast<std::size_t>(which)].get());
         },
         [](const DevelopServices& s) -> const void* { return s.lensProfiles(); },
         given(profiles_)},
    };
    // The sets in turn (-1: none) and whether each is told.
    struct Step {
        int which;
        bool told;
    };
    const Step steps[] = {{-1, false}, {0, true}, {0, false}, {1, true}, {-1, true}, {-1, false}};
    for (const Service& kind : kinds) {
        SCOPED_TRACE(kind.name);
        QSignalSpy told(&services, &DevelopServices::servicesChanged);
        std::vector<const void*> others;
        for (const Service& other : kinds) {
            if (&other != &kind) others.push_back(other.held(services));
        }
        int expected = 0;
        for (const Step& step : steps) {
            kind.set(services, step.which);
            expected += step.told ? 1 : 0;
            EXPECT_EQ(told.count(), expected) << "set to " << step.which;
            EXPECT_EQ(kind.held(services), kind.given(step.which));
        }
        // Handed over for good, so that the next kind is set beside it.
        kind.set(services, 1);
        std::vector<const void*> othersAfter;
        for (const Service& other : kinds) {
            if (&other != &kind) othersAfter.push_back(other.held(services));
        }
        EXPECT_EQ(othersAfter, others);
    }
    EXPECT_EQ(services.clipboard(), clipboards_[1].get());
    EXPECT_EQ(services.aiModels(), models_[1].get());
    EXPECT_EQ(services.lensProfiles(), profiles_[1].get());
}

}  // namespace
}  // namespace palomir::develop
