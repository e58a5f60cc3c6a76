// The root view over a factory of stand-ins: each layer holds exactly what the
// factory made for it, so the root view relies on the screens' interface
// alone and never on a screen of its own making.
#include <gtest/gtest.h>

#include "palomir/shell/top_bar.hpp"
#include "root_fixture.hpp"
#include "stand_in_screens.hpp"

namespace palomir::shell {
namespace {

using palomir::testing::runPending;
using testing::RootViewTest;
using testing::saveShot;
using testing::StandIn;
using testing::StandInScreens;
using Layer = RootView::Layer;
using Content = RootView::Content;

// The stand-in named `name` inside `widget`, the widget itself included.
StandIn* standIn(QWidget* widget, const char* name) {
    if (!widget) return nullptr;
    if (widget->objectName() == QLatin1String(name)) return dynamic_cast<StandIn*>(widget);
    return dynamic_cast<StandIn*>(widget->findChild<QWidget*>(QString::fromLatin1(name)));
}

TEST_F(RootViewTest, EachLayerHoldsWhatTheFactoryMadeForIt) {
    StandInScreens standIns;
    makeModel();
    show(style::Ground::night, &standIns);
    ASSERT_TRUE(settled());

    ASSERT_EQ(root_->content(), Content::library);
    EXPECT_NE(standIn(root_->contentWidget(), "LibraryView"), nullptr);
    EXPECT_NE(standIn(root_->topBar()->context(), "LibraryContext"), nullptr);
    EXPECT_NE(standIn(root_->layer(Layer::notices), "MergeNotices"), nullptr);
    EXPECT_NE(standIn(root_->layer(Layer::notices), "ExportNotices"), nullptr);
    saveShot(grab(), QStringLiteral("root-stand-ins"));

    app_->setShowsExport(true);
    runPending();
    EXPECT_NE(standIn(root_->layer(Layer::exportPage), "ExportPage"), nullptr);
    app_->setShowsExport(false);
    runPending();

    app_->updates().setPresentsCard(true);
    runPending();
    EXPECT_NE(standIn(root_->layer(Layer::prompt), "UpdatePrompt"), nullptr);
}

}  // namespace
}  // namespace palomir::shell
