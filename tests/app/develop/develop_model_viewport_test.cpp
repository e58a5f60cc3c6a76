// The viewport the develop model posts, zoom, frames and the compare modes.

#include <chrono>
#include <set>

#include "develop_model_fixture.hpp"

namespace palomir::develop::testing {
namespace {

using namespace std::chrono_literals;

// Session ids of the posts from index from onward, in the order they were sent. A test passes the
// count it took before an action, so posts from the set-up do not blur the order it checks. An
// index at or past the end gives an empty list.
std::vector<std::string> viewportSessions(const std::vector<v1::SetViewportRequest>& requests,
                                          std::size_t from) {
    std::vector<std::string> sessions;
    for (std::size_t i = from; i < requests.size(); ++i)
        sessions.push_back(requests[i].session_id());
    return sessions;
}

// The 1500 x 1000 output at scale 0.25 stands for a 6000 x 4000 picture, since 1500 / 0.25 = 6000.
// The region covers the whole output from its zero origin. Draft number, duration and histogram
// stay unset, so a test adds them where its case depends on them.
v1::Frame frameOf(const std::string& sessionID) {
    v1::Frame frame;
    frame.set_session_id(sessionID);
    frame.set_scale(0.25);
    frame.mutable_output_size()->set_width(1500);
    frame.mutable_output_size()->set_height(1000);
    frame.mutable_region()->set_width(1500);
    frame.mutable_region()->set_height(1000);
    return frame;
}

TEST_F(DevelopModelTest, TheFittedViewportIsTheFreeAreaInDevicePixels) {
    DevelopModel& model = makeModel();
    // Without a session the picture size falls back to a 3 x 2 shape and the fit scale to 1, so
    // geometry computed this early still has a usable aspect ratio and a scale that is not zero.
    EXPECT_EQ(model.renderViewport().pictureSize(), QSizeF(3, 2)) << "before any size is known";
    EXPECT_EQ(model.renderViewport().fitScale(), 1) << "with no free area";
    openAnswered("v1", session("s1"));
    EXPECT_EQ(count(kSetViewport), 0u) << "no free area yet";
    model.layOut(QRectF(0, 0, 800, 600), QRectF(0, 0, 600, 400), 2);
    ASSERT_TRUE(runUntil([&] { return count(kSetViewport) == 1; }));
    const v1::Viewport sent = requests<v1::SetViewportRequest>(kSetViewport)[0].viewport();
    // The free area is given in points and the posted size in device pixels: 600 x 400 points at a
    // backing of 2 become 1200 x 800. The first rectangle, 800 x 600, does not enter into the
    // size.
    EXPECT_EQ(sent.size().width(), 1200u);
    EXPECT_EQ(sent.size().height(), 800u);
    // A fitted viewport carries scale 0 and a zero origin, unlike a zoomed one, which names a real
    // scale and the corner of the region it wants.
    EXPECT_EQ(sent.scale(), 0);
    EXPECT_EQ(sent.x(), 0u);
    EXPECT_EQ(sent.y(), 0u);
    EXPECT_EQ(sent.color_target().primaries(), v1::OUTPUT_PRIMARIES_DISPLAY_P3);
    EXPECT_EQ(sent.color_target().transfer(), v1::TRANSFER_FUNCTION_LINEAR);
    EXPECT_EQ(sent.color_target().peak(), 1);
    EXPECT_TRUE(sent.histogram());
    EXPECT_TRUE(sent.curve_histogram());
    EXPECT_FALSE(sent.clipping());
    EXPECT_FALSE(sent.has_mask());
    EXPECT_EQ(model.renderViewport().visibleGeometry(), QRectF(0, 0, 600, 400));

    model.layOut(QRectF(0, 0, 800, 600), QRectF(0, 0, 600, 400), 2);
    // A free area half a point high is refused outright instead of being stored, so the last
    // usable area, 600 x 400, stays in force for later geometry.
    model.layOut(QRectF(0, 0, 800, 600), QRectF(0, 0, 600, 0.5), 2);
    settle();
    EXPECT_EQ(count(kSetViewport), 1u) << "an equal or degenerate layout sends nothing";
    EXPECT_EQ(model.renderViewport().free(), QRectF(0, 0, 600, 400));
}

// Stepping moves along fixed zoom stops, here 0.25, 0.5, 1, 2 and 8, and not by a factor of the
// current zoom. From a fit of 0.3 the step in lands on 0.5, the next stop above. Stepping out from
// 0.5 would reach 0.25; for the 2000 pixel source that lies below its fit of 0.3, so the zoom
// becomes the fit. For the 6000 pixel source the fit is 0.1, so 0.25 is kept.
TEST_F(DevelopModelTest, ZoomSteps) {
    struct Case {
        const char* name;
        double sourceWidth;  // fitted into 600 x 400 points at backing 1
        std::optional<double> from;
        bool in;
        std::optional<double> expected;  // none: fit
    };
    const std::vector<Case> cases = {
        {"in from a fit of 0.3", 2000, std::nullopt, true, 0.5},
        {"in from 1", 6000, 1.0, true, 2.0},
        {"in from 8", 6000, 8.0, true, 8.0},
        {"out from 0.5", 6000, 0.5, false, 0.25},
        {"out from 0.5 to the fit", 2000, 0.5, false, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new model for each case keeps the zoom left by the previous one out of the next.
        model_.reset();
        DevelopModel& model = makeModel();
        model.layOut(QRectF(0, 0, 600, 400), QRectF(0, 0, 600, 400), 1);
        // The height is two thirds of the width, matching the 600 x 400 area, so the fit scale
        // follows from the width alone: 600 / 2000 = 0.3.
        openAnswered("v", session("s", 1, static_cast<std::uint32_t>(c.sourceWidth),
                                  static_cast<std::uint32_t>(c.sourceWidth * 2 / 3)));
        if (c.from) model.zoom(*c.from, QPointF(300, 200));
        model.stepZoom(c.in);
        if (c.expected) {
            // An assertion that stops the case here, because the scale value read next has a
            // meaning just when the zoom is not the fit.
            ASSERT_FALSE(model.renderViewport().zoom().isFit());
            EXPECT_EQ(model.renderViewport().zoom().scaleValue(), *c.expected);
        } else {
            EXPECT_TRUE(model.renderViewport().zoom().isFit());
        }
    }
}

TEST_F(DevelopModelTest, ZoomingAsksForTheVisibleRegionWithItsMarginAndRefreshesOnlyOutsideIt) {
    DevelopModel& model = makeModel();
    model.layOut(QRectF(0, 0, 2000, 1000), QRectF(0, 0, 2000, 1000), 1);
    openAnswered("v", session("s", 1, 6000, 4000));
    // The tighter side decides the fit: 2000 / 6000 is about 0.33 and 1000 / 4000 is 0.25, so the
    // height wins.
    EXPECT_DOUBLE_EQ(model.renderViewport().fitScale(), 0.25);
    model.zoom(2, QPointF(1000, 500));
    settle();
    v1::Viewport sent = requests<v1::SetViewportRequest>(kSetViewport).back().viewport();
    // The zoom is 2 but the requested scale is 1: the render is not asked for more pixels than the
    // source has, and the enlargement is left to the display.
    EXPECT_EQ(sent.scale(), 1);
    // At zoom 2 the 2000 x 1000 area shows 1000 x 500 source pixels around the centre (3000,
    // 2000). A margin of 35 % is added on every side, giving 1000 + 2 * 350 = 1700 and 500 + 2 *
    // 175 = 850. The origin is then 3000 - 850 = 2150 and 2000 - 425 = 1575.
    EXPECT_EQ(sent.size().width(), 1700u);
    EXPECT_EQ(sent.size().height(), 850u);
    EXPECT_EQ(sent.x(), 2150u);
    EXPECT_EQ(sent.y(), 1575u);

    model.zoom(1, QPointF(1000, 500));
    settle();
    // The baseline is taken after settling at zoom 1, so that the post caused by that zoom is not
    // counted against the small moves that follow.
    const std::size_t atOne = count(kSetViewport);
    model.pan(QPointF(100, 50));
    model.zoom(0.9, QPointF(1000, 500));
    settle();
    EXPECT_EQ(count(kSetViewport), atOne) << "still inside the margin and the band";
    // At 0.7 the area shows about 2857 x 1429 source pixels, which still fits in the 3400 x 1700
    // region that a 35 % margin gives at zoom 1, even after the pan. It is thus the change of
    // scale that forces the new post: 0.9 is close enough to the rendered scale of 1, and 0.7 is
    // not.
    model.zoom(0.7, QPointF(1000, 500));
    settle();
    EXPECT_EQ(count(kSetViewport), atOne + 1);
    // A zoom equal to the fit scale turns into the fit itself, which also drops the requested
    // region. The pan below then has nothing to move and must not bring back a free zoom.
    model.zoom(0.25, QPointF(1000, 500));
    EXPECT_TRUE(model.renderViewport().zoom().isFit());
    EXPECT_FALSE(model.renderViewport().requested().has_value());
    model.pan(QPointF(10, 10));
    EXPECT_TRUE(model.renderViewport().zoom().isFit());
    model.zoom(20, QPointF(1000, 500));
    EXPECT_EQ(model.renderViewport().zoom().scaleValue(), 8) << "held to the largest zoom";
}

TEST_F(DevelopModelTest, AZoomedPictureKeepsItsPlaceWhenTheFreeAreaChanges) {
    DevelopModel& model = makeModel();
    model.layOut(QRectF(0, 0, 2000, 1000), QRectF(0, 0, 2000, 1000), 1);
    openAnswered("v", session("s", 1, 6000, 4000));
    model.zoom(2, QPointF(1000, 500));
    // The fitted picture is 1500 x 1000 and starts at x = 250, so the anchor at x = 1000 lies over
    // source pixel (1000 - 250) / 0.25 = 3000. At zoom 2 that pixel is 6000 points from the
    // picture's left edge, so the origin is 1000 - 6000 = -5000. Vertically it is 500 - 4000 =
    // -3500.
    EXPECT_EQ(model.renderViewport().photoOrigin(), QPointF(-5000, -3500))
        << "the point under the anchor stays";
    model.layOut(QRectF(0, 0, 2000, 1000), QRectF(0, 0, 1800, 1000), 1);
    // The source point in the middle of the free area stays in the middle. Narrowing the area from
    // 2000 to 1800 moves the middle from 1000 to 900, so the origin moves left by the same 100
    // points.
    EXPECT_EQ(model.renderViewport().photoOrigin(), QPointF(-5100, -3500));
}

TEST_F(DevelopModelTest, ASmallZoomedPictureStaysCentred) {
    DevelopModel& model = makeModel();
    model.layOut(QRectF(0, 0, 600, 400), QRectF(0, 0, 600, 400), 1);
    openAnswered("v", session("s", 1, 300, 100));
    model.zoom(3, QPointF(0, 0));
    model.pan(QPointF(-40, 25));
    // At zoom 3 the picture is 900 x 300 in an area of 600 x 400. It is wider than the area, so
    // the horizontal pan of -40 applies, within a range of -300 to 0. It is lower than the area,
    // so the vertical pan of 25 is dropped and y is (400 - 300) / 2 = 50.
    EXPECT_EQ(model.renderViewport().photoOrigin(), QPointF(-40, 50))
        << "the lower picture stays centred vertically";
}

// Both sessions need a new viewport when the layout changes, and the one posted first depends on
// the mode: the before session when it alone is on show, the main session in the split view.
TEST_F(DevelopModelTest, PostOrderFollowsTheCompareMode) {
    for (const Compare mode : {Compare::before, Compare::split}) {
        SCOPED_TRACE(static_cast<int>(mode));
        model_.reset();
        // The fake backend keeps its call counts across both passes of the loop, so positions are
        // taken relative to this count. The main session is opened at index opened and the before
        // session at opened + 1.
        const std::size_t opened = count(kOpenSession);
        DevelopModel& model = makeModel();
        model.layOut(QRectF(0, 0, 800, 600), QRectF(0, 0, 600, 400), 1);
        openAnswered("v", session("main"));
        model.toggleCompare(mode);
        answerOpen(opened + 1, session("before"));
        EXPECT_EQ(requests<v1::OpenSessionRequest>(kOpenSession).back().view(),
                  v1::SESSION_VIEW_BEFORE);
        ASSERT_EQ(model.renderViewport().beforeSessionID(), "before");
        const std::size_t from = count(kSetViewport);
        // Narrowing the free area from 600 to 500 makes the viewports already sent to both
        // sessions out of date, so one layout change yields a post for each, starting at index
        // from.
        model.layOut(QRectF(0, 0, 800, 600), QRectF(0, 0, 500, 400), 1);
        settle();
        const auto sessions =
            viewportSessions(requests<v1::SetViewportRequest>(kSetViewport), from);
        if (mode == Compare::before) {
            EXPECT_EQ(sessions, (std::vector<std::string>{"before", "main"}));
        } else {
            EXPECT_EQ(sessions, (std::vector<std::string>{"main", "before"}));
        }
        model.toggleCompare(mode);
        EXPECT_EQ(model.renderViewport().compare(), Compare::off)
            << "the same mode again turns compare off";
        // The close request goes out asynchronously, hence the wait. Testing the last close, not
        // the number of closes, keeps the check valid on the second pass, when earlier closes are
        // already recorded.
        ASSERT_TRUE(runUntil([&] {
            const auto closed = requests<v1::CloseSessionRequest>(kCloseSession);
            return !closed.empty() && closed.back().session_id() == "before";
        }));
        // Leaves no version open and lets the resulting calls finish, so that they do not fall
        // into the counts the next pass starts from.
        model.open(std::nullopt);
        settle();
    }
}

// Turning compare off while the before session is still being opened leaves no session id to close
// yet. The model has to act when the answer arrives: it closes the session it no longer wants, or
// the backend would keep it open, and it clears the pending state without storing the id.
TEST_F(DevelopModelTest, ABeforeSessionThatArrivesAfterCompareWasTurnedOffIsClosed) {
    DevelopModel& model = makeModel();
    openAnswered("v", session("main"));
    model.toggleCompare(Compare::split);
    ASSERT_TRUE(model.renderViewport().openingBefore().has_value());
    model.toggleCompare(Compare::split);
    EXPECT_EQ(model.renderViewport().compare(), Compare::off);
    answerOpen(1, session("late"));
    ASSERT_TRUE(runUntil([&] { return count(kCloseSession) == 1; }));
    EXPECT_EQ(requests<v1::CloseSessionRequest>(kCloseSession)[0].session_id(), "late");
    EXPECT_FALSE(model.renderViewport().beforeSessionID().has_value());
    EXPECT_FALSE(model.renderViewport().openingBefore().has_value());
    EXPECT_EQ(count(kOpenSession), 2u) << "compare is off, so no other before session";

    // The crop tool blocks compare, so the toggle leaves the mode off instead of queueing it until
    // cropping ends.
    model.setTool(Tool::crop);
    model.toggleCompare(Compare::before);
    EXPECT_EQ(model.renderViewport().compare(), Compare::off) << "no compare while cropping";
}

// The before session belongs to one version. Opening another version replaces both sessions while
// the chosen compare mode survives.
TEST_F(DevelopModelTest, ABeforeSessionFollowsTheOpenVersionAndItsRenderFailures) {
    DevelopModel& model = makeModel();
    model.layOut(QRectF(0, 0, 800, 600), QRectF(0, 0, 600, 400), 1);
    openAnswered("a", session("main-a"));
    model.toggleCompare(Compare::split);
    answerOpen(1, session("before-a"));
    ASSERT_TRUE(model.renderViewport().sentBeforeViewport().has_value());

    v1::Event failed;
    // The failure names the before session, so just that session's sent viewport is forgotten. The
    // main viewport and the wait for its frame must stay untouched, or a failed comparison would
    // end the main picture's rendering state.
    failed.mutable_render_failed()->set_session_id("before-a");
    publish(failed);
    EXPECT_FALSE(model.renderViewport().sentBeforeViewport().has_value());
    EXPECT_TRUE(model.renderViewport().sentViewport().has_value());
    EXPECT_TRUE(model.renderViewport().awaitsFrame());

    model.open("b");
    EXPECT_EQ(model.renderViewport().compare(), Compare::split) << "split stays selected";
    EXPECT_FALSE(model.renderViewport().beforeSessionID().has_value());
    // Four opens are the main and before sessions of version a followed by those of version b; the
    // two closes are the sessions of a. Waiting for both totals makes the fixed indexes below
    // valid.
    ASSERT_TRUE(runUntil([&] { return count(kOpenSession) == 4 && count(kCloseSession) == 2; }));
    const auto opened = requests<v1::OpenSessionRequest>(kOpenSession);
    // With split still selected, the before session for b is requested ahead of its main session,
    // so it takes index 2 and the main one index 3.
    EXPECT_EQ(opened[2].version_id(), "b");
    EXPECT_EQ(opened[2].view(), v1::SESSION_VIEW_BEFORE)
        << "the before session for b opens at once";
    EXPECT_EQ(opened[3].version_id(), "b");
    EXPECT_EQ(opened[3].view(), v1::SESSION_VIEW_UNSPECIFIED);
    // A set, because the order in which the two old sessions are closed is not part of what is
    // checked.
    std::set<std::string> closed;
    for (const auto& request : requests<v1::CloseSessionRequest>(kCloseSession))
        closed.insert(request.session_id());
    EXPECT_EQ(closed, (std::set<std::string>{"main-a", "before-a"}));
}

// A frame counts as the answer to the latest viewport when its rendering began no earlier than the
// request, give or take a small slack. The start is worked out as arrival time minus the frame's
// duration.
TEST_F(DevelopModelTest, FramesGoToTheirSessionAndTheSlackDecidesTheAwaitedFrame) {
    DevelopModel& model = makeModel();
    model.layOut(QRectF(0, 0, 800, 600), QRectF(0, 0, 600, 400), 1);
    openAnswered("v", session("main"));
    ASSERT_TRUE(model.renderViewport().awaitsFrame());
    QSignalSpy frames(&model.renderViewport(), &RenderViewport::frameChanged);

    // A frame for an unknown session is dropped without a signal and without becoming the current
    // frame.
    deliver(frameOf("elsewhere"));
    EXPECT_EQ(frames.count(), 0);
    EXPECT_FALSE(model.renderViewport().frame().has_value());

    clock_.advance(50ms);
    v1::Frame slow = frameOf("main");
    // Arriving 50 ms after the request with a duration of 100 ms, the frame began 50 ms before the
    // request. It is still shown and its histogram used, but the wait goes on.
    slow.set_duration_ns(100'000'000);
    v1::FrameHistogram* histogram = slow.mutable_histogram();
    histogram->set_pixels(10);
    for (int bin = 0; bin < 4; ++bin) {
        histogram->add_red(bin == 1 ? 4 : 1);
        histogram->add_green(1);
        histogram->add_blue(1);
        histogram->add_luminance(2);
    }
    for (int c = 0; c < 3; ++c) {
        histogram->add_low(c == 0 ? 3 : 0);
        histogram->add_high(c == 2 ? 5 : 0);
    }
    slow.set_reference_white(0.75);
    slow.set_histogram_stops(4);
    deliver(slow);
    ASSERT_TRUE(model.renderViewport().frame().has_value());
    EXPECT_TRUE(model.renderViewport().awaitsFrame()) << "its rendering began before the request";
    // Bins are scaled by the tallest, which is 4 here, so the red counts 1, 4, 1, 1 become 0.25,
    // 1, 0.25, 0.25.
    EXPECT_EQ(model.renderViewport().histogram().red, (std::vector<double>{0.25, 1, 0.25, 0.25}));
    // Clipping is a share of the histogram's pixels: 3 low ones out of 10 give 0.3 and 5 high ones
    // give 0.5. Low counts sit in the first channel and high counts in the third, so clipping in a
    // single channel is enough to be reported.
    EXPECT_DOUBLE_EQ(model.renderViewport().histogram().shadowClipping, 0.3);
    EXPECT_DOUBLE_EQ(model.renderViewport().histogram().highlightClipping, 0.5);
    EXPECT_DOUBLE_EQ(model.renderViewport().histogram().referenceWhite, 0.75);
    EXPECT_DOUBLE_EQ(model.renderViewport().histogram().hdrStops, 4);
    EXPECT_EQ(model.renderViewport().pictureSize(), QSizeF(6000, 4000));
    EXPECT_EQ(model.renderViewport().frameRect(), QRectF(0, 0, 600, 400));

    v1::Frame quick = frameOf("main");
    // Still 50 ms after the request, a duration of 60 ms puts the start 10 ms before it. The slack
    // therefore covers 10 ms but not 50 ms.
    quick.set_duration_ns(60'000'000);
    deliver(quick);
    EXPECT_FALSE(model.renderViewport().awaitsFrame()) << "it began within the slack";
    // One signal for the slow frame and one for the quick one; the frame for the unknown session
    // added none.
    EXPECT_EQ(frames.count(), 2);
}

// A costly draft's frame comes rendered at a smaller scale: it takes the
// place the full frame takes, fitted or zoomed in, and is shown filtered.
TEST_F(DevelopModelTest, AFrameRenderedCoarserTakesTheFullFramesPlace) {
    DevelopModel& model = makeModel();
    model.layOut(QRectF(0, 0, 800, 600), QRectF(0, 0, 600, 400), 1);
    openAnswered("v", session("main"));
    // The output size is the whole picture at the given scale, while the region is the part the
    // frame carries, counted in pixels of that scaled output and not of the source.
    const auto frame = [](double scale, std::uint32_t x, std::uint32_t y, std::uint32_t width,
                          std::uint32_t height) {
        v1::Frame made = frameOf("main");
        made.set_scale(scale);
        made.mutable_output_size()->set_width(static_cast<std::uint32_t>(6000 * scale));
        made.mutable_output_size()->set_height(static_cast<std::uint32_t>(4000 * scale));
        made.mutable_region()->set_x(x);
        made.mutable_region()->set_y(y);
        made.mutable_region()->set_width(width);
        made.mutable_region()->set_height(height);
        return made;
    };
    const struct {
        const char* name;
        v1::Frame full;
        v1::Frame coarse;
    } cases[] = {
        {"fitted", frame(0.1, 0, 0, 600, 400), frame(0.05, 0, 0, 300, 200)},
        {"zoomed in", frame(1, 2000, 1000, 600, 400), frame(1.0 / 3, 666, 333, 201, 134)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both cases share one model, so the fitted case has to run first and the zoom is applied
        // when the second begins.
        if (std::string(c.name) == "zoomed in") model.zoom(2, QPointF(300, 200));
        deliver(c.full);
        const std::optional<QRectF> full = model.renderViewport().frameRect();
        ASSERT_TRUE(full.has_value());
        // Coarser is judged against the scale the viewport calls for, not against the screen: at
        // zoom 2 a frame at scale 1 is stretched on display and still counts as full.
        EXPECT_FALSE(model.renderViewport().coarser(*model.renderViewport().frame()));
        deliver(c.coarse);
        const std::optional<QRectF> coarse = model.renderViewport().frameRect();
        ASSERT_TRUE(coarse.has_value());
        EXPECT_TRUE(model.renderViewport().coarser(*model.renderViewport().frame()));
        // The coarse frame's pixels cover the window the full frame shows.
        EXPECT_LE(coarse->left(), full->left());
        EXPECT_LE(coarse->top(), full->top());
        EXPECT_GE(coarse->right(), full->right());
        EXPECT_GE(coarse->bottom(), full->bottom());
        // One coarse pixel covers 3 source pixels, or 6 points at zoom 2, so outward rounding may
        // add at most about 6 points per side. On the left the frame starts at source pixel 666 *
        // 3 = 1998 instead of 2000, which is 4 points further out. The extra 0.01 absorbs floating
        // point error.
        EXPECT_LT(full->left() - coarse->left(), 6.01);
        EXPECT_LT(coarse->right() - full->right(), 6.01);
    }
}

TEST_F(DevelopModelTest, TheBeforeFrameOnlySetsTheBeforeFrame) {
    DevelopModel& model = makeModel();
    model.layOut(QRectF(0, 0, 800, 600), QRectF(0, 0, 600, 400), 1);
    openAnswered("v", session("main"));
    model.toggleCompare(Compare::sideBySide);
    answerOpen(1, session("before"));
    deliver(frameOf("before"));
    EXPECT_TRUE(model.renderViewport().beforeFrame().has_value());
    EXPECT_FALSE(model.renderViewport().frame().has_value());
    // The wait concerns the main session alone, so a before frame must not end it.
    EXPECT_TRUE(model.renderViewport().awaitsFrame());
    EXPECT_EQ(model.renderViewport().beforeFrameRect(), QRectF(0, 0, 600, 400));
}

TEST_F(DevelopModelTest, ScreenHeadroomAndTheSdrPreview) {
    DevelopModel& model = makeModel();
    model.layOut(QRectF(0, 0, 800, 600), QRectF(0, 0, 600, 400), 1);
    openAnswered("v", session("main"));
    // Reads the peak of the last viewport posted, so the model has to settle after a change before
    // this is called.
    auto peak = [&] {
        return requests<v1::SetViewportRequest>(kSetViewport)
            .back()
            .viewport()
            .color_target()
            .peak();
    };
    model.updateScreen(2, 4, 1);
    settle();
    EXPECT_TRUE(model.renderViewport().screenShowsHDR());
    EXPECT_EQ(peak(), 2);
    const std::size_t sent = count(kSetViewport);
    // From 2 to 2.08 is a change of 4 %, below the threshold, so small drifts in the screen's
    // headroom do not each cost a new render.
    model.updateScreen(2.08, 4, 1);
    settle();
    EXPECT_EQ(count(kSetViewport), sent) << "a change under 5 % is ignored";
    // Previewing SDR holds the peak and the shown headroom at 1 although the screen still offers
    // more.
    model.setPreviewsSDR(true);
    settle();
    EXPECT_EQ(peak(), 1);
    EXPECT_EQ(model.renderViewport().shownHeadroom(), 1);
    // Once the screen has no headroom left, the preview switch is turned off as well, since there
    // is no HDR picture for it to replace.
    model.updateScreen(1, 1, 1);
    settle();
    EXPECT_FALSE(model.renderViewport().screenShowsHDR());
    EXPECT_FALSE(model.renderViewport().previewsSDR());
    EXPECT_EQ(model.renderViewport().headroom(), 1);
}

TEST_F(DevelopModelTest, AMainFrameShowsTheNewestDraftItRendered) {
    DevelopModel& model = makeModel();
    openAnswered("v", session("main"));
    // Pairs of request number and draft number, in rising order. A frame that rendered draft 12
    // contains every draft up to 12, so the newest match is draft 11 of request 2. That pair and
    // the older one are removed, and draft 14 stays for a later frame.
    model.work()->takenDrafts = {{1, 10}, {2, 11}, {3, 14}};
    v1::Frame frame = frameOf("main");
    frame.set_draft_number(12);
    deliver(frame);
    EXPECT_EQ(model.renderViewport().shownDraftRequest(), 2);
    EXPECT_EQ(model.work()->takenDrafts, (std::vector<std::pair<int, std::uint64_t>>{{3, 14}}));
    // No remaining pair has a draft number of 9 or less, so the shown request stays at 2 and does
    // not go backwards.
    frame.set_draft_number(9);
    deliver(frame);
    EXPECT_EQ(model.renderViewport().shownDraftRequest(), 2) << "an older draft changes nothing";
}

TEST_F(DevelopModelTest, AFailedViewportIsForgottenAndReported) {
    // Scripted before the model exists, so that the first viewport it posts already meets the
    // refusal.
    fake_.script(kSetViewport, FakeBackend::Answer(FakeBackend::When::beforeReturn, true,
                                                   wireError(v1::ERROR_CODE_INVALID_ARGUMENT)));
    DevelopModel& model = makeModel();
    model.layOut(QRectF(0, 0, 800, 600), QRectF(0, 0, 600, 400), 1);
    openAnswered("v", session("main"));
    ASSERT_TRUE(runUntil([&] { return model.failure().has_value(); }));
    EXPECT_EQ(model.failure()->code, v1::ERROR_CODE_INVALID_ARGUMENT);
    // A layout equal to the sent viewport posts nothing. Keeping a refused viewport as sent would
    // therefore block every retry with the same geometry.
    EXPECT_FALSE(model.renderViewport().sentViewport().has_value())
        << "so that the next request posts again";
}

TEST_F(DevelopModelTest, AFailedViewportEndsTheWaitForAFrameAndTheNextChangePostsAgain) {
    fake_.script(kSetViewport, FakeBackend::Answer(FakeBackend::When::beforeReturn, true,
                                                   wireError(v1::ERROR_CODE_INTERNAL)));
    DevelopModel& model = makeModel();
    model.layOut(QRectF(0, 0, 800, 600), QRectF(0, 0, 600, 400), 1);
    openAnswered("v", session("main"));
    ASSERT_TRUE(runUntil([&] { return model.failure().has_value(); }));
    settle();
    EXPECT_FALSE(model.renderViewport().awaitsFrame())
        << "no frame answers a refused viewport, so nothing is shown as rendering";

    // Replaces the scripted refusal, so the next post succeeds. The layout below also narrows the
    // free area, which makes the new viewport differ from the refused one.
    fake_.script(kSetViewport, answerNow(v1::SetViewportResponse()));
    const std::size_t sent = count(kSetViewport);
    model.layOut(QRectF(0, 0, 800, 600), QRectF(0, 0, 500, 400), 1);
    ASSERT_TRUE(runUntil([&] { return count(kSetViewport) == sent + 1; }));
    settle();
    EXPECT_TRUE(model.renderViewport().sentViewport().has_value());
    EXPECT_TRUE(model.renderViewport().awaitsFrame()) << "the posted viewport's frame is awaited";
    deliver(frameOf("main"));
    // The delivered frame has no duration set, so it counts as begun on arrival, after the
    // request, and ends the wait.
    EXPECT_FALSE(model.renderViewport().awaitsFrame());
}

TEST_F(DevelopModelTest, TheSplitLineStaysOnThePicture) {
    DevelopModel& model = makeModel();
    model.layOut(QRectF(0, 0, 800, 400), QRectF(0, 0, 800, 400), 1);
    openAnswered("v", session("main", 1, 600, 400));
    EXPECT_EQ(model.renderViewport().visibleGeometry(), QRectF(100, 0, 600, 400));
    // The picture fits at scale 1 and is centred, spanning x from 100 to 700. The line starts
    // halfway across it: 100 + 600 / 2 = 400.
    EXPECT_EQ(model.renderViewport().splitLocation(), 400);
    // The position is a fraction of the picture's width, held between 0 and 1. Locations left of
    // 100 give 0 and those right of 700 give 1, so 790 ends on the right edge. In between, 250
    // gives (250 - 100) / 600 = 0.25.
    model.moveSplit(0);
    EXPECT_EQ(model.renderViewport().splitPosition(), 0);
    model.moveSplit(790);
    EXPECT_EQ(model.renderViewport().splitPosition(), 1);
    model.moveSplit(250);
    EXPECT_EQ(model.renderViewport().splitPosition(), 0.25);
    EXPECT_EQ(model.renderViewport().splitLocation(), 250);
}

}  // namespace
}  // namespace palomir::develop::testing
