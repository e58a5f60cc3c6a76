// Opening and closing versions, superseded openings, the backend's events and
// failure reporting of the develop model.

#include "develop_model_fixture.hpp"

namespace palomir::develop::testing {
namespace {

// Sets just the id and a number of empty parts, which is enough here because the tests look at
// part counts and not at what the parts contain.
v1::LocalAdjustment local(const std::string& id, int parts) {
    v1::LocalAdjustment adjustment;
    adjustment.set_id(id);
    for (int part = 0; part < parts; ++part) adjustment.mutable_selection()->add_parts();
    return adjustment;
}

// Follows one successful opening from the answer to the places that keep it: session id, revision,
// source size, part counts, details and the first viewport.
TEST_F(DevelopModelTest, OpeningStoresTheSessionDocumentSizeAndDetails) {
    DevelopModel& model = makeModel();
    model.layOut(QRectF(0, 0, 800, 600), QRectF(0, 0, 600, 400), 1);
    // The answer carries revision 7 and a 6000 by 4000 source. Mask "m" is added twice below, with
    // 2 and then 5 parts; the count kept must be 2, and "n" must have an entry although it has no
    // parts.
    v1::OpenSessionResponse response = session("s1", 7, 6000, 4000);
    *response.mutable_document()->add_local_adjustments() = local("m", 2);
    *response.mutable_document()->add_local_adjustments() = local("n", 0);
    *response.mutable_document()->add_local_adjustments() = local("m", 5);
    openAnswered("v1", response);

    EXPECT_EQ(model.versionID(), "v1");
    EXPECT_EQ(model.sessionID(), "s1");
    EXPECT_EQ(model.work()->sessionID, "s1");
    EXPECT_EQ(model.revision(), 7u);
    EXPECT_EQ(model.renderViewport().sourceSize(), QSizeF(6000, 4000));
    EXPECT_EQ(model.maskEditing().settledParts(), (std::map<std::string, int>{{"m", 2}, {"n", 0}}))
        << "the first of a repeated id counts";
    // The scripted answer carries an id other than the requested "v1". Finding it here shows that
    // the answer was stored, while the request is checked on its own at the end.
    EXPECT_EQ(model.details()->version().version_id(), "details");
    const auto viewports = requests<v1::SetViewportRequest>(kSetViewport);
    ASSERT_EQ(viewports.size(), 1u) << "the first viewport goes out when the session opens";
    EXPECT_EQ(viewports[0].session_id(), "s1");
    EXPECT_EQ(requests<v1::GetVersionRequest>(kGetVersion)[0].version_id(), "v1");
}

TEST_F(DevelopModelTest, AnAnswerWithoutSizeOrDocumentGivesZeroAndAnEmptyDocument) {
    DevelopModel& model = makeModel();
    v1::OpenSessionResponse response;
    response.set_session_id("s1");
    openAnswered("v1", response);
    EXPECT_EQ(model.renderViewport().sourceSize(), QSizeF(0, 0));
    ASSERT_TRUE(model.document().has_value());
    // A size of 0 bytes means that no field is set. The document is present but empty, which is
    // different from the missing document of a model without a session.
    EXPECT_EQ(model.document()->ByteSizeLong(), 0u);
    EXPECT_TRUE(model.maskEditing().settledParts().empty());
}

TEST_F(DevelopModelTest, ASupersededOpeningClosesItsLateSessionAndStoresNothing) {
    // Lets the host still answer the call after the model has cancelled it, the case in which a
    // session is opened for nobody.
    fake_.keepOnCancel(kOpenSession);
    DevelopModel& model = makeModel();
    model.open("a");
    ASSERT_TRUE(runUntil([&] { return count(kOpenSession) == 1; }));
    model.open("b");
    ASSERT_TRUE(runUntil([&] { return count(kOpenSession) == 2; }));
    // The cancelled call still returns the session it opened.
    ASSERT_TRUE(runUntil([&] { return !fake_.counts().cancels.empty(); }))
        << "the opening is cancelled";
    // Call 0 belongs to "a", although "b" is the current version by now. Its session must be
    // closed again, since nothing else in the model would remember its id, and none of its values
    // may be stored.
    answerOpen(0, session("sa", 9, 100, 50));
    ASSERT_TRUE(runUntil([&] { return count(kCloseSession) == 1; }));
    EXPECT_EQ(requests<v1::CloseSessionRequest>(kCloseSession)[0].session_id(), "sa");
    EXPECT_FALSE(model.sessionID().has_value());
    EXPECT_FALSE(model.document().has_value());
    EXPECT_EQ(model.revision(), 0u);
    EXPECT_EQ(model.renderViewport().sourceSize(), QSizeF(0, 0));
    EXPECT_FALSE(model.failure().has_value());

    // The second opening is the current one and is stored as usual. The close count stays at 1, so
    // its session is not closed along with the late one.
    answerOpen(1, session("sb", 2));
    EXPECT_EQ(model.sessionID(), "sb");
    EXPECT_EQ(count(kCloseSession), 1u);
}

TEST_F(DevelopModelTest, LateDetailsOfASupersededOpeningAreNotShown) {
    // GetVersion is held instead of answered at once, so the details of "a" can arrive after "b"
    // has been opened. A request for "b" is held as well, so details showing up below could only
    // be those of "a".
    fake_.script(kGetVersion, held());
    fake_.keepOnCancel(kGetVersion);
    DevelopModel& model = makeModel();
    model.open("a");
    answerOpen(0, session("sa"));
    ASSERT_TRUE(runUntil([&] { return fake_.heldCalls(kGetVersion).size() == 1; }));
    // The call is remembered before the second opening, which may add another held call for the
    // same method.
    const std::uint64_t details = fake_.heldCalls(kGetVersion).front();
    model.open("b");
    v1::GetVersionResponse late;
    late.mutable_version()->set_version_id("a");
    ASSERT_TRUE(fake_.release(details, false, late.SerializeAsString()));
    settle();
    EXPECT_FALSE(model.details().has_value());
    EXPECT_EQ(model.versionID(), "b");
}

TEST_F(DevelopModelTest, ACancelledOpeningIsNotReported) {
    fake_.keepOnCancel(kOpenSession);
    DevelopModel& model = makeModel();
    model.open("a");
    ASSERT_TRUE(runUntil([&] { return count(kOpenSession) == 1; }));
    model.open("b");
    // The error answers the opening that "b" replaced, so it stays silent. The NOT_FOUND that
    // follows belongs to the current opening and is reported.
    failOpen(0, v1::ERROR_CODE_CANCELLED);
    EXPECT_FALSE(model.failure().has_value());
    failOpen(1, v1::ERROR_CODE_NOT_FOUND);
    ASSERT_TRUE(model.failure().has_value());
    EXPECT_EQ(model.failure()->code, v1::ERROR_CODE_NOT_FOUND);
    // The failed version remains the current one, just without a session. That is what makes the
    // repeated open("b") below an equal write, with neither a request nor a signal.
    EXPECT_EQ(model.versionID(), "b");
    EXPECT_FALSE(model.sessionID().has_value());

    // The same id again never retries the failed opening.
    QSignalSpy version(&model, &DevelopModel::versionChanged);
    model.open("b");
    settle();
    EXPECT_EQ(count(kOpenSession), 2u);
    EXPECT_EQ(version.count(), 0);
}

TEST_F(DevelopModelTest, AVersionThatCannotBeOpenedIsMarkedUntilAnotherOpens) {
    for (const v1::ErrorCode code :
         {v1::ERROR_CODE_DECODE_FAILED, v1::ERROR_CODE_FILE_MISSING, v1::ERROR_CODE_NOT_FOUND}) {
        SCOPED_TRACE(code);
        // A fresh model for each code, so that a mark left by the previous pass cannot satisfy the
        // checks. The host lives on and keeps counting its calls.
        model_.reset();
        DevelopModel& model = makeModel();
        QSignalSpy marked(&model, &DevelopModel::unshowableChanged);
        // Openings are addressed by their number over the whole test. Each pass makes two, so
        // before is 0, 2 and 4, and the opening of "next" is before + 1.
        const std::size_t before = count(kOpenSession);
        model.open("cut");
        failOpen(before, code);
        ASSERT_TRUE(model.unshowable().has_value());
        EXPECT_EQ(model.unshowable()->code, code);
        EXPECT_EQ(marked.count(), 1);
        // The photo's name and file still come, for the context line and for
        // knowing the file when it is back.
        ASSERT_TRUE(runUntil([&] { return model.details().has_value(); }));
        // Dismissing the notice does not make the photo showable.
        model.setFailure(std::nullopt);
        EXPECT_TRUE(model.unshowable().has_value());

        // Another version clears the mark until its own opening fails.
        model.open("next");
        // Checked before the new opening is answered, so the mark goes when the version changes
        // and does not wait for a success.
        EXPECT_FALSE(model.unshowable().has_value());
        answerOpen(before + 1, session("s"));
        EXPECT_FALSE(model.unshowable().has_value());
    }
}

TEST_F(DevelopModelTest, AMissingFileThatComesBackIsOpenedAgain) {
    v1::GetVersionResponse details;
    details.mutable_version()->set_version_id("gone");
    // This asset id is what ties a later file event to the open version, so the test waits for the
    // details before it publishes any event.
    details.mutable_version()->set_asset_id("41");
    fake_.script(kGetVersion, answerNow(details));
    DevelopModel& model = makeModel();
    model.layOut(QRectF(0, 0, 800, 600), QRectF(0, 0, 600, 400), 1);
    model.open("gone");
    ASSERT_TRUE(runUntil([&] { return count(kOpenSession) == 1; }));
    v1::Error missing;
    missing.set_code(v1::ERROR_CODE_FILE_MISSING);
    missing.set_message("file does not exist");
    (*missing.mutable_details())["path"].set_string_value("/photos/gone.nef");
    // The second argument marks the released bytes as an error, here a whole v1::Error with the
    // path among its details.
    ASSERT_TRUE(
        fake_.release(fake_.heldCalls(kOpenSession).front(), true, missing.SerializeAsString()));
    settle();
    ASSERT_TRUE(model.failure().has_value());
    ASSERT_TRUE(model.unshowable().has_value());
    ASSERT_TRUE(runUntil([&] { return model.details().has_value(); }));

    // Builds a file event from the asset, the path, whether it is the primary file, and the
    // status, so that the calls below can each spoil one condition.
    const auto status = [](const char* asset, const char* path, bool primary,
                           v1::FileStatus fileStatus) {
        v1::Event event;
        v1::FileStatusChanged* changed = event.mutable_file_status_changed();
        changed->set_asset_id(asset);
        changed->set_path(path);
        changed->set_primary(primary);
        changed->set_status(fileStatus);
        return event;
    };
    // Other files, a companion, or the file still gone: nothing.
    publish(status("7", "/photos/other.nef", true, v1::FILE_STATUS_ONLINE));
    publish(status("41", "/photos/gone.xmp", false, v1::FILE_STATUS_ONLINE));
    publish(status("41", "/photos/gone.nef", true, v1::FILE_STATUS_OFFLINE));
    EXPECT_EQ(count(kOpenSession), 1u);
    EXPECT_TRUE(model.failure().has_value());

    // Back: opened again, the notice gone with the reason it told of.
    publish(status("41", "/photos/gone.nef", true, v1::FILE_STATUS_ONLINE));
    // The second OpenSession is the retry. The mark and the notice are gone before it is answered,
    // so the old reason is not shown while the new opening is under way.
    ASSERT_TRUE(runUntil([&] { return count(kOpenSession) == 2; }));
    EXPECT_FALSE(model.unshowable().has_value());
    EXPECT_FALSE(model.failure().has_value());
    answerOpen(1, session("back"));
    EXPECT_EQ(model.sessionID(), "back");
    EXPECT_TRUE(model.document().has_value());
    EXPECT_TRUE(model.renderViewport().awaitsFrame());
}

// Here the file disappears after the session has opened, so the failure comes from a render and
// not from the opening. The session stays usable and needs just a new viewport once the file is
// back.
TEST_F(DevelopModelTest, AFileGoneUnderAnOpenSessionIsRenderedAgainWhenItIsBack) {
    v1::GetVersionResponse details;
    details.mutable_version()->set_version_id("v1");
    details.mutable_version()->set_asset_id("5");
    fake_.script(kGetVersion, answerNow(details));
    DevelopModel& model = makeModel();
    model.layOut(QRectF(0, 0, 800, 600), QRectF(0, 0, 600, 400), 1);
    openAnswered("v1", session("s1"));
    const std::size_t sent = count(kSetViewport);
    v1::Event failed;
    failed.mutable_render_failed()->set_session_id("s1");
    failed.mutable_render_failed()->mutable_error()->set_code(v1::ERROR_CODE_FILE_MISSING);
    publish(failed);
    ASSERT_TRUE(model.unshowable().has_value()) << "no waiting bar for a file that is gone";
    EXPECT_FALSE(model.renderViewport().awaitsFrame());

    // The event carries no path. The asset id, the primary flag and the status are enough for the
    // model to recognise the file.
    v1::Event back;
    back.mutable_file_status_changed()->set_asset_id("5");
    back.mutable_file_status_changed()->set_primary(true);
    back.mutable_file_status_changed()->set_status(v1::FILE_STATUS_ONLINE);
    publish(back);
    EXPECT_FALSE(model.unshowable().has_value());
    // Exactly one more viewport and still a single OpenSession: the picture is asked for again in
    // the session that is already open.
    EXPECT_EQ(count(kSetViewport), sent + 1);
    EXPECT_EQ(count(kOpenSession), 1u);
    EXPECT_TRUE(model.renderViewport().awaitsFrame());
}

TEST_F(DevelopModelTest, OpeningAnotherVersionClosesTheFirstAndDropsItsFailure) {
    DevelopModel& model = makeModel();
    openAnswered("a", session("sa"));
    // The failure, the tool and the zoom are all moved away from their starting values first;
    // otherwise the resets checked below could not be told from values that never changed.
    model.setFailure(client::PalomirError(13, "shown"));
    model.setTool(Tool::crop);
    model.setZoom(Zoom::scale(2));
    model.open("b");
    ASSERT_TRUE(runUntil([&] { return count(kCloseSession) == 1; }));
    EXPECT_EQ(requests<v1::CloseSessionRequest>(kCloseSession)[0].session_id(), "sa");
    // The opening of "b" has not been answered, so these are the values in between: the session,
    // the document and the details of "a" are dropped at once, while the source size stays.
    EXPECT_FALSE(model.sessionID().has_value());
    EXPECT_FALSE(model.document().has_value());
    EXPECT_FALSE(model.details().has_value());
    EXPECT_EQ(model.tool(), Tool::edit);
    EXPECT_TRUE(model.renderViewport().zoom().isFit());
    EXPECT_FALSE(model.failure().has_value()) << "the failure was the first photo's";
    EXPECT_EQ(model.renderViewport().sourceSize(), QSizeF(6000, 4000))
        << "kept until the new session answers";

    model.setFailure(client::PalomirError(13, "on b"));
    // Opening nothing is how develop is left. "b" has no session at this point, and its failure
    // must still be taken away with the version.
    model.open(std::nullopt);
    settle();
    EXPECT_FALSE(model.failure().has_value()) << "leaving develop takes it away";
    EXPECT_FALSE(model.versionID().has_value());
    EXPECT_FALSE(model.work());
}

TEST_F(DevelopModelTest, ClosingWithNothingOpenOnlyTurnsTheSdrPreviewOff) {
    DevelopModel& model = makeModel();
    model.updateScreen(2, 4, 1);
    model.setPreviewsSDR(true);
    // The spies are created after the preview is switched on, so they record what
    // open(std::nullopt) announces and nothing from the setup.
    QSignalSpy version(&model, &DevelopModel::versionChanged);
    QSignalSpy document(&model, &DevelopModel::documentChanged);
    model.open(std::nullopt);
    settle();
    EXPECT_FALSE(model.renderViewport().previewsSDR());
    EXPECT_EQ(version.count(), 0);
    EXPECT_EQ(document.count(), 0);
    EXPECT_EQ(count(kOpenSession), 0u);
}

TEST_F(DevelopModelTest, EventReactions) {
    // One event with the two outcomes told apart below: viewportForgotten means that the sent
    // viewport is dropped while the version stays open, closed that the version itself is gone.
    struct Case {
        const char* name;
        v1::Event event;
        bool viewportForgotten;
        bool closed;
    };
    auto failed = [](const char* sessionID) {
        v1::Event event;
        event.mutable_render_failed()->set_session_id(sessionID);
        event.mutable_render_failed()->mutable_error()->set_code(v1::ERROR_CODE_INTERNAL);
        return event;
    };
    // The event always lists "v1" as changed besides the removed version. The case that removes
    // "v2" thus also shows that a change to the open version does not close it.
    auto removed = [](const char* version) {
        v1::Event event;
        event.mutable_versions_changed()->add_removed(version);
        event.mutable_versions_changed()->add_changed("v1");
        return event;
    };
    const std::vector<Case> cases = {
        {"render failed for the main session", failed("s1"), true, false},
        {"render failed for another session", failed("other"), false, false},
        {"another version removed", removed("v2"), false, false},
        {"the open version removed", removed("v1"), false, true},
        {"no payload", v1::Event(), false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        model_.reset();
        DevelopModel& model = makeModel();
        model.layOut(QRectF(0, 0, 800, 600), QRectF(0, 0, 600, 400), 1);
        openAnswered("v1", session("s1"));
        // Both must hold before the event; without a sent viewport and an awaited frame, the
        // checks for their absence would pass for the wrong reason.
        ASSERT_TRUE(model.renderViewport().sentViewport().has_value());
        ASSERT_TRUE(model.renderViewport().awaitsFrame());
        publish(c.event);
        // Closing drops the sent viewport as well, so either flag explains its absence. The wait
        // for a frame ends for the failed render alone: in the closed case awaitsFrame() is still
        // true.
        EXPECT_EQ(!model.renderViewport().sentViewport().has_value(),
                  c.viewportForgotten || c.closed);
        EXPECT_EQ(!model.renderViewport().awaitsFrame(), c.viewportForgotten);
        EXPECT_EQ(!model.versionID().has_value(), c.closed);
        // Holds for the failed render too: an internal render error makes the viewport be
        // forgotten but is not reported as a failure of the model.
        EXPECT_FALSE(model.failure().has_value());
    }
}

TEST_F(DevelopModelTest, AFailedCatalogueLeavesTheLayoutEmptyAndAsksNoLocalParameters) {
    // The answer is scripted before the model is made, because the model asks for its catalogue
    // without a version being opened; the failure below arrives with none open.
    fake_.script(kListAdjustments, FakeBackend::Answer(FakeBackend::When::beforeReturn, true,
                                                       wireError(v1::ERROR_CODE_INTERNAL)));
    DevelopModel& model = makeModel();
    ASSERT_TRUE(runUntil([&] { return model.failure().has_value(); }));
    EXPECT_EQ(model.failure()->code, v1::ERROR_CODE_INTERNAL);
    EXPECT_TRUE(model.catalogue().layout().adjustments().empty());
    // The local parameters are asked for after the catalogue, so a failed catalogue must leave
    // this request unsent.
    EXPECT_EQ(count(kListLocal), 0u);
}

TEST_F(DevelopModelTest, EqualWritesAnnounceNothingExceptTheAlwaysAnnouncedOnes) {
    DevelopModel& model = makeModel();
    openAnswered("v1", session("s1"));
    // The spies are attached after the opening, which announces changes of its own, so the counts
    // come from the writes below.
    QSignalSpy document(&model, &DevelopModel::documentChanged);
    QSignalSpy tool(&model, &DevelopModel::toolChanged);
    QSignalSpy zoom(&model.renderViewport(), &RenderViewport::zoomChanged);
    QSignalSpy failure(&model, &DevelopModel::failureChanged);
    QSignalSpy layout(&model.catalogue(), &AdjustmentCatalogue::layoutChanged);
    QSignalSpy frame(&model.renderViewport(), &RenderViewport::frameChanged);
    // Each setter gets the value it already holds. The document, tool, zoom and failure compare
    // first and stay silent; the layout and the frame announce once per write, equal or not.
    model.setDocument(model.document());
    model.setTool(model.tool());
    model.setZoom(model.renderViewport().zoom());
    model.setFailure(std::nullopt);
    model.catalogue().setLayout(model.catalogue().layout());
    model.setFrame(model.renderViewport().frame());
    EXPECT_EQ(document.count(), 0);
    EXPECT_EQ(tool.count(), 0);
    EXPECT_EQ(zoom.count(), 0);
    EXPECT_EQ(failure.count(), 0);
    EXPECT_EQ(layout.count(), 1);
    EXPECT_EQ(frame.count(), 1);
}

TEST_F(DevelopModelTest, ToolTitlesUseTheRailKeys) {
    EXPECT_EQ(title(Tool::edit).key, "develop.rail.edit");
    EXPECT_EQ(title(Tool::crop).key, "develop.rail.crop");
    // The mask tool's key ends in the plural "masks", unlike the other three, whose keys end in
    // the tool's own name. A key derived from the enum's name would miss it.
    EXPECT_EQ(title(Tool::mask).key, "develop.rail.masks");
    EXPECT_EQ(title(Tool::heal).key, "develop.rail.heal");
}

}  // namespace
}  // namespace palomir::develop::testing
