// The render viewport: each property tells its own group's signal and no
// other, once for a real change and not for an equal value; the frames tell of
// every write; a frame put in place waits to be told.

#include "palomir/develop/render_viewport.hpp"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace palomir::develop {
namespace {

using Signal = void (RenderViewport::*)();

// The order of this table is the order of every list of counts below. The frames test also reaches
// into slots 0 and 1 by number, so a new signal should go at the end.
const std::vector<std::pair<const char*, Signal>>& allSignals() {
    static const std::vector<std::pair<const char*, Signal>> signals_ = {
        {"frame", &RenderViewport::frameChanged},
        {"beforeFrame", &RenderViewport::beforeFrameChanged},
        {"histogram", &RenderViewport::histogramChanged},
        {"sourceSize", &RenderViewport::sourceSizeChanged},
        {"compare", &RenderViewport::compareChanged},
        {"zoom", &RenderViewport::zoomChanged},
        {"viewport", &RenderViewport::viewportChanged},
        {"screen", &RenderViewport::screenChanged},
        {"awaitsFrame", &RenderViewport::awaitsFrameChanged},
    };
    return signals_;
}

// Counts every signal of one render viewport.
struct Spies {
    // Counting starts here: signals sent before the spies are made are not seen, which lets a test
    // prepare its view first.
    explicit Spies(RenderViewport& view) {
        for (const auto& [name, signal] : allSignals())
            spies.push_back(std::make_unique<QSignalSpy>(&view, signal));
    }
    // Each signal's count, in the order of allSignals.
    std::vector<int> counts() const {
        std::vector<int> out;
        for (const auto& spy : spies) out.push_back(static_cast<int>(spy->count()));
        return out;
    }
    std::vector<std::unique_ptr<QSignalSpy>> spies;
};

// Gives the counts expected when one signal was told `count` times and the others not at all. For
// beforeFrameChanged and 1 that is a 1 in the second slot and 0 in the other eight.
std::vector<int> only(Signal signal, int count) {
    std::vector<int> out;
    for (const auto& [name, each] : allSignals()) out.push_back(each == signal ? count : 0);
    return out;
}

palomir::v1::Viewport viewportOf(std::uint32_t width) {
    palomir::v1::Viewport viewport;
    viewport.mutable_size()->set_width(width);
    viewport.mutable_size()->set_height(10);
    return viewport;
}

// Two calls with the same session name build frames with the same contents, which the frames test
// needs to write an equal frame twice.
client::PalomirFrame frameOf(const char* session) {
    palomir::v1::Frame metadata;
    metadata.set_session_id(session);
    return client::PalomirFrame(std::move(metadata), 1, nullptr);
}

// The setter must write a value that a fresh view does not hold yet, and the same one on each
// call, or the count of one signal no longer holds.
struct SetterCase {
    const char* name;
    Signal signal;
    std::function<void(RenderViewport&)> set;
};

TEST(RenderViewport, EachPropertyTellsItsOwnSignalOnlyOnARealChange) {
    const std::vector<SetterCase> cases = {
        {"histogram", &RenderViewport::histogramChanged,
         [](RenderViewport& v) {
             v.setHistogram(style::HistogramData({1}, {1}, {1}, {1}, 0, 0, 1, 0));
         }},
        {"curveHistogram", &RenderViewport::histogramChanged,
         [](RenderViewport& v) {
             v.setCurveHistogram({0.5, 1});
         }},
        {"sourceSize", &RenderViewport::sourceSizeChanged,
         [](RenderViewport& v) { v.setSourceSize(QSizeF(600, 400)); }},
        {"compare", &RenderViewport::compareChanged,
         [](RenderViewport& v) { v.setCompare(Compare::split); }},
        {"splitPosition", &RenderViewport::compareChanged,
         [](RenderViewport& v) { v.setSplitPosition(0.25); }},
        {"beforeSessionID", &RenderViewport::compareChanged,
         [](RenderViewport& v) { v.setBeforeSessionID("before"); }},
        {"zoom", &RenderViewport::zoomChanged,
         [](RenderViewport& v) { v.setZoom(Zoom::scale(2)); }},
        {"photoOrigin", &RenderViewport::zoomChanged,
         [](RenderViewport& v) { v.setPhotoOrigin(QPointF(-20, -10)); }},
        {"geometry", &RenderViewport::viewportChanged,
         [](RenderViewport& v) {
             v.setGeometry(QRectF(0, 0, 800, 600), QRectF(0, 0, 600, 600), 2);
         }},
        {"sentViewport", &RenderViewport::viewportChanged,
         [](RenderViewport& v) { v.setSentViewport(viewportOf(30)); }},
        {"sentBeforeViewport", &RenderViewport::viewportChanged,
         [](RenderViewport& v) { v.setSentBeforeViewport(viewportOf(30)); }},
        {"requested", &RenderViewport::viewportChanged,
         [](RenderViewport& v) {
             v.setRequested(RenderViewport::Requested{QRectF(0, 0, 10, 10), 0.5});
         }},
        {"headroom", &RenderViewport::screenChanged, [](RenderViewport& v) { v.setHeadroom(2.5); }},
        {"screenShowsHDR", &RenderViewport::screenChanged,
         [](RenderViewport& v) { v.setScreenShowsHDR(true); }},
        {"previewsSDR", &RenderViewport::screenChanged,
         [](RenderViewport& v) { v.setPreviewsSDR(true); }},
        {"awaitsFrame", &RenderViewport::awaitsFrameChanged,
         [](RenderViewport& v) { v.setAwaitsFrame(true); }},
        {"askedForFrame", &RenderViewport::awaitsFrameChanged,
         [](RenderViewport& v) { v.setAskedForFrame(std::chrono::seconds(3)); }},
        {"draftRequest", &RenderViewport::awaitsFrameChanged,
         [](RenderViewport& v) { v.setDraftRequest(4); }},
        {"shownDraftRequest", &RenderViewport::awaitsFrameChanged,
         [](RenderViewport& v) { v.setShownDraftRequest(4); }},
    };
    for (const SetterCase& each : cases) {
        SCOPED_TRACE(each.name);
        RenderViewport view;
        Spies spies(view);
        // The first call is a real change and the second writes the equal value, so exactly one
        // signal is due. Each case has its own view, so no value carries over from the case
        // before.
        each.set(view);
        each.set(view);
        // The whole list is compared, so a setter that also told another group's signal would fail
        // here.
        EXPECT_EQ(spies.counts(), only(each.signal, 1));
    }
}

TEST(RenderViewport, SettersTheModelActsOnSayWhetherTheValueChanged) {
    RenderViewport view;
    // Fit, off and no SDR preview are what a new view already holds, so writing them first reports
    // no change.
    EXPECT_FALSE(view.setZoom(Zoom::fit()));
    EXPECT_TRUE(view.setZoom(Zoom::scale(2)));
    EXPECT_FALSE(view.setZoom(Zoom::scale(2)));
    EXPECT_FALSE(view.setCompare(Compare::off));
    EXPECT_TRUE(view.setCompare(Compare::before));
    EXPECT_FALSE(view.setCompare(Compare::before));
    EXPECT_FALSE(view.setPreviewsSDR(false));
    EXPECT_TRUE(view.setPreviewsSDR(true));
    EXPECT_FALSE(view.setPreviewsSDR(true));
    // With the SDR preview on and no headroom set, the shown headroom is 1.
    EXPECT_DOUBLE_EQ(view.shownHeadroom(), 1.0);
}

TEST(RenderViewport, FramesTellOfEveryWriteAndAPutFrameWaitsToBeTold) {
    RenderViewport view;
    Spies spies(view);
    view.setFrame(frameOf("main"));
    // An equal frame is told again, unlike the other properties, whose setters stay silent for an
    // equal value.
    view.setFrame(frameOf("main"));
    view.setBeforeFrame(frameOf("before"));
    // Clearing the before frame is a write as well and is told, which makes two for its signal in
    // slot 1.
    view.setBeforeFrame(std::nullopt);
    std::vector<int> expected = only(&RenderViewport::frameChanged, 2);
    expected[1] = 2;
    EXPECT_EQ(spies.counts(), expected);

    // Putting stores the frame at once, so it can be read back, but the counts stay as they were
    // until tellFrame adds the third frameChanged.
    view.putFrame(frameOf("later"));
    EXPECT_EQ(view.frame()->metadata.session_id(), "later");
    EXPECT_EQ(spies.counts(), expected);
    view.tellFrame();
    expected[0] = 3;
    EXPECT_EQ(spies.counts(), expected);
}

TEST(RenderViewport, ReceivingTakesTheBeforeFrameAndDropsOtherSessions) {
    RenderViewport view;
    // Set before the spies are made, so its compareChanged is left out of the counts checked at
    // the end.
    view.setBeforeSessionID("before");
    Spies spies(view);
    int hooks = 0;
    RenderViewport::Arrival arrival;
    arrival.mainSession = "main";
    arrival.stored = [&] { ++hooks; };
    arrival.told = [&] { ++hooks; };

    // This frame's session is the before session, so it is stored as the before frame although it
    // is not the main session, and the main frame stays empty.
    view.receive(frameOf("before"), arrival);
    ASSERT_TRUE(view.beforeFrame().has_value());
    EXPECT_FALSE(view.frame().has_value());
    view.receive(frameOf("stale"), arrival);
    EXPECT_FALSE(view.frame().has_value()) << "a closed session's frame is dropped";
    // With no main session even a frame named "main" has nowhere to go, though the same name would
    // have matched a moment earlier.
    arrival.mainSession.reset();
    view.receive(frameOf("main"), arrival);
    EXPECT_FALSE(view.frame().has_value()) << "without a main session every other frame goes";
    EXPECT_EQ(spies.counts(), only(&RenderViewport::beforeFrameChanged, 1));
    EXPECT_EQ(hooks, 0) << "the owner hears only of main frames";
}

TEST(RenderViewport, AMainFrameMarksItsDraftShownEndsTheWaitAndCarriesItsHistograms) {
    RenderViewport view;
    view.setAskedForFrame(std::chrono::seconds(10));
    view.setAwaitsFrame(true);
    // Each pair is a draft request and the draft number it was given. A frame shows a request when
    // its own draft number is at least that request's.
    std::vector<std::pair<int, std::uint64_t>> taken = {{1, 11}, {4, 12}, {6, 13}};
    std::vector<std::string> heard;
    QObject::connect(&view, &RenderViewport::frameChanged,
                     [&] { heard.push_back("frameChanged"); });
    RenderViewport::Arrival arrival;
    arrival.mainSession = "main";
    // The view works on the caller's own list through this pointer and takes out the pairs that a
    // frame has shown.
    arrival.takenDrafts = &taken;
    // Called when the new frame can already be read but before frameChanged, while `told` comes
    // after the signal. The hook records whether the frame was there, so a changed order shows in
    // `heard`.
    arrival.stored = [&] {
        heard.push_back(view.frame() ? "stored with the frame" : "stored without it");
    };
    arrival.told = [&] { heard.push_back("told"); };

    // Begun 15 ms before it was asked for: within the slack, it shows the request.
    palomir::v1::Frame metadata;
    metadata.set_session_id("main");
    metadata.set_draft_number(12);
    metadata.set_duration_ns(std::chrono::nanoseconds(std::chrono::milliseconds(15)).count());
    metadata.mutable_curve_histogram()->add_luminance(7);
    // The frame's start is its arrival less its duration: 10 s - 15 ms = 9.985 s, just before the
    // request at 10 s.
    arrival.now = std::chrono::seconds(10);
    view.receive(client::PalomirFrame(metadata, 1, nullptr), arrival);
    EXPECT_EQ(heard, (std::vector<std::string>{"stored with the frame", "frameChanged", "told"}));
    // Draft number 12 covers the pairs with 11 and 12, so requests 1 and 4 are shown and 4 is the
    // newest. The pair {6, 13} is still ahead of the frame and stays in the list.
    EXPECT_EQ(view.shownDraftRequest(), 4) << "the newest draft the frame shows";
    EXPECT_EQ(taken, (std::vector<std::pair<int, std::uint64_t>>{{6, 13}}));
    EXPECT_FALSE(view.awaitsFrame());
    ASSERT_FALSE(view.curveHistogram().empty());
    // The curve histogram came with the frame's metadata; nothing in this test sets it on the view
    // directly.
    EXPECT_GT(view.curveHistogram().front(), 0);

    // Begun well before the newest request: the wait goes on.
    view.setAskedForFrame(std::chrono::seconds(20));
    view.setAwaitsFrame(true);
    // Draft 9 is below the one number left, 13, so nothing leaves the list and the shown request
    // must not fall back from 4.
    metadata.set_draft_number(9);
    metadata.set_duration_ns(std::chrono::nanoseconds(std::chrono::milliseconds(25)).count());
    // Now the start is 20 s - 25 ms = 19.975 s. That is too early for the request at 20 s, where
    // 15 ms was still accepted.
    arrival.now = std::chrono::seconds(20);
    view.receive(client::PalomirFrame(metadata, 2, nullptr), arrival);
    EXPECT_TRUE(view.awaitsFrame());
    EXPECT_EQ(view.shownDraftRequest(), 4) << "no taken draft is that old";
    EXPECT_EQ(taken.size(), 1u);
    // The frame is stored all the same: an old start keeps the wait going but does not keep the
    // picture from being replaced.
    EXPECT_EQ(view.frame()->number, 2u);
}

}  // namespace
}  // namespace palomir::develop
