// The develop commands in the application's command table over a started
// application model: in the develop workspace they follow the application's
// own, none shows in the library, and a change the develop list reads tells
// the table's change.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app_model_fixture.hpp"

namespace palomir::shell {
namespace {

using testing::AppModelTest;

std::vector<std::string> commandIDs(const std::vector<design::Command>& list) {
    std::vector<std::string> out;
    for (const design::Command& command : list) out.push_back(command.id().toStdString());
    return out;
}

TEST_F(AppModelTest, TheDevelopListFollowsTheApplicationsInDevelopOnly) {
    model_ = makeModel();
    ASSERT_TRUE(start(*model_));
    ASSERT_NE(model_->develop(), nullptr);
    const std::vector<std::string> developIDs = commandIDs(model_->develop()->commands());
    ASSERT_EQ(developIDs.size(), 15u);

    const std::vector<std::string> inDevelop = commandIDs(model_->commands(Workspace::develop));
    const std::vector<std::string> application = commandIDs(model_->commands(Workspace::library));
    ASSERT_GE(inDevelop.size(), 10u + developIDs.size());
    EXPECT_EQ(std::vector<std::string>(inDevelop.begin() + 10, inDevelop.begin() + 25), developIDs);
    for (const std::string& id : developIDs)
        EXPECT_EQ(std::count(application.begin(), application.end(), id), 0) << id;

    // The counter lives on this test's stack: the connection goes with it, so
    // a change the model tells after the test (its start's own tasks ending in
    // the tear-down) writes nothing.
    int changes = 0;
    QObject counting;
    QObject::connect(model_.get(), &AppModel::commandsChanged, &counting, [&] { ++changes; });
    model_->develop()->setCompare(develop::Compare::split);
    EXPECT_GT(changes, 0);
    model_->develop()->setCompare(develop::Compare::off);
}

}  // namespace
}  // namespace palomir::shell
