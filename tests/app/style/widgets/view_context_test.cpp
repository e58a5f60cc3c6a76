/*
 * Checks how widgets find their style context and what reaches them when it changes. The tests set
 * values on an outer context, then read them back through `of` and `themeOf` from widgets further
 * down. Spies count `changed`, so a real change must be announced and a repeated value must stay
 * quiet.
 */
#include "palomir/style/view_context.hpp"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QWidget>

#include "palomir/client/memory_preference_store.hpp"

namespace palomir::style {
namespace {

TEST(ViewContext, FoundThroughTheParentChainAndOverriddenPerSubtree) {
    QWidget window;
    auto* panel = new QWidget(&window);
    auto* photo = new QWidget(panel);
    auto* mark = new QWidget(photo);
    // With no context on the chain the lookup gives null, yet a theme is still returned: the
    // default one.
    EXPECT_EQ(ViewContext::of(mark), nullptr);
    EXPECT_EQ(ViewContext::themeOf(mark), Theme());

    ViewContext* context = ViewContext::install(&window);
    EXPECT_EQ(ViewContext::of(mark), context);
    ViewContext* over = ViewContext::overrideMarkGround(photo, MarkGround::photo);
    EXPECT_EQ(ViewContext::of(mark), over);
    EXPECT_EQ(ViewContext::of(panel), context);
    EXPECT_EQ(over->theme().markGround(), MarkGround::photo);

    QSignalSpy outerChanges(context, &ViewContext::changed);
    QSignalSpy innerChanges(over, &ViewContext::changed);
    // The override has to pass on the outer change and keep its own mark ground: `mark` turns to
    // day but stays on photo, while `panel`, outside the override, reads card.
    context->setGroundAndBackdrop(Ground::day, Backdrop::opposite);
    EXPECT_EQ(outerChanges.size(), 1);
    EXPECT_EQ(innerChanges.size(), 1);
    EXPECT_EQ(ViewContext::themeOf(mark).ground(), Ground::day);
    EXPECT_EQ(ViewContext::themeOf(mark).markGround(), MarkGround::photo);
    EXPECT_EQ(ViewContext::themeOf(panel).markGround(), MarkGround::card);
    EXPECT_EQ(window.palette().color(QPalette::Base),
              Theme(Ground::day, Backdrop::opposite, false).cardFill());

    // Equal values change nothing.
    context->setGroundAndBackdrop(Ground::day, Backdrop::opposite);
    // Not covered and scale 1 are the starting values, so setting them here must not signal
    // either.
    context->setWorkspaceCovered(false);
    context->setScale(1);
    EXPECT_EQ(outerChanges.size(), 1);

    context->setWorkspaceCovered(true);
    EXPECT_TRUE(over->isWorkspaceCovered());
}

TEST(ViewContext, ReadsTheAccessibilityKeys) {
    QWidget window;
    ViewContext* context = ViewContext::install(&window);
    client::MemoryPreferenceStore preferences;
    context->readAccessibility(preferences);
    EXPECT_FALSE(context->reduceMotion());
    EXPECT_FALSE(context->reduceTransparency());
    EXPECT_FALSE(context->increasedContrast());

    QSignalSpy changes(context, &ViewContext::changed);
    preferences.set(client::PreferenceValue(true), "accessibility.reduceMotion");
    preferences.set(client::PreferenceValue(true), "accessibility.increaseContrast");
    preferences.set(client::PreferenceValue(std::int64_t{1}),
                    "accessibility.reduceTransparency");  // not a Boolean
    // Two settings turn on in this one read, and the spy must count one signal, not two.
    context->readAccessibility(preferences);
    EXPECT_TRUE(context->reduceMotion());
    EXPECT_FALSE(context->reduceTransparency());
    EXPECT_TRUE(context->theme().increasedContrast());
    EXPECT_DOUBLE_EQ(context->theme().glassOpacity(), 0.85);
    EXPECT_EQ(changes.size(), 1);
    context->readAccessibility(preferences);
    EXPECT_EQ(changes.size(), 1);
}

TEST(ViewContext, ASheetFollowsThePresentingContext) {
    QWidget window, sheet;
    ViewContext* context = ViewContext::install(&window);
    // The sheet has no parent, so the parent chain alone could not lead it to the window's
    // context.
    ViewContext::adopt(&sheet, context);
    context->setGroundAndBackdrop(Ground::day, Backdrop::grey);
    EXPECT_EQ(ViewContext::themeOf(&sheet), context->theme());
}

}  // namespace
}  // namespace palomir::style
