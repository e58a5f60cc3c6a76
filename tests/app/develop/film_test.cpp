// Film looks of the develop model and the film sheet over the scripted host:
// the film in effect and the rail's marks, choosing a film, the drawers, the
// sections of the film list, and the sheet's rounds of tile renders on a
// virtual clock.

#include <QBuffer>
#include <QColorSpace>

#include "develop_edits_fixture.hpp"
#include "palomir/develop/film_section.hpp"
#include "palomir/develop/film_sheet.hpp"

namespace palomir::develop::testing {
namespace {

inline constexpr const char* kRender = "palomir.v1.RenderService/Render";

v1::ParameterValue enumeration(const std::string& id) {
    v1::ParameterValue value;
    value.set_enumeration(id);
    return value;
}

// --- Sections -------------------------------------------------------------------------

v1::Adjustment filmAdjustment(const std::vector<std::pair<std::string, std::string>>& films) {
    v1::Adjustment adjustment;
    adjustment.set_id("film_simulation");
    // "amount" comes before "film", so the sections have to find the film parameter by its id and
    // not by its position.
    adjustment.add_parameters()->set_id("amount");
    v1::Parameter* film = adjustment.add_parameters();
    film->set_id("film");
    v1::EnumerationSchema* schema = film->mutable_enumeration();
    for (const auto& [id, section] : films) {
        v1::EnumerationValue* value = schema->add_values();
        value->set_id(id);
        value->set_section_key(section);
    }
    return adjustment;
}

// "key: film film" per section.
std::vector<std::string> describe(const std::vector<FilmSection>& sections) {
    std::vector<std::string> out;
    for (const FilmSection& section : sections) {
        // The colon is written even for an empty key, so a section without one that holds "none"
        // reads ": none".
        std::string line = section.key + ":";
        for (const v1::EnumerationValue& film : section.films) line += " " + film.id();
        out.push_back(line);
    }
    return out;
}

// "colour" comes back after "mono" and opens a section of its own; grouping by key would give
// "colour: a b d" and change the order of the films.
TEST(FilmSection, SectionsAreRunsOfConsecutiveKeys) {
    EXPECT_EQ(
        describe(FilmSection::sections(filmAdjustment(
            {{"none", ""}, {"a", "colour"}, {"b", "colour"}, {"c", "mono"}, {"d", "colour"}}))),
        (std::vector<std::string>{":"
                                  " none",
                                  "colour: a b", "mono: c", "colour: d"}));
    v1::Adjustment noFilm;
    noFilm.add_parameters()->set_id("amount");
    EXPECT_TRUE(FilmSection::sections(noFilm).empty());
    v1::Adjustment numberFilm;
    v1::Parameter* film = numberFilm.add_parameters();
    film->set_id("film");
    // Calling mutable_number() is enough to make the number schema present; none of its fields
    // need a value here.
    film->mutable_number();
    EXPECT_TRUE(FilmSection::sections(numberFilm).empty())
        << "a film parameter that is not an enumeration";
}

// --- The film in effect -------------------------------------------------------------------

struct LookCase {
    // One row of LookTest: shape edits a fresh lookDocument() before the model opens it, and the
    // remaining fields are what the model must then report.
    const char* name;
    std::function<void(v1::EditDocument&)> shape;
    std::string currentFilm;
    bool hasFilmLook;
    bool hasEnhancement;
};

// The starting point of the cases: "velvet" at amount 80 gives a film look, while denoise by "ai"
// at amount 0 gives no enhancement.
v1::EditDocument lookDocument() {
    v1::EditDocument document =
        documentWith({{"film_simulation", "amount", 80}, {"denoise", "ai_amount", 0}});
    (*(*document.mutable_adjustments())["film_simulation"].mutable_parameters())["film"] =
        enumeration("velvet");
    (*(*document.mutable_adjustments())["denoise"].mutable_parameters())["method"] =
        enumeration("ai");
    return document;
}

v1::ParameterValue& parameterOf(v1::EditDocument& document, const std::string& adjustment,
                                const std::string& parameter) {
    // The map's operator[] adds a missing adjustment or parameter, so a mistyped name here creates
    // an entry instead of failing. The result refers into the document and lasts only as long as
    // that entry.
    return (*(*document.mutable_adjustments())[adjustment].mutable_parameters())[parameter];
}

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// LookCase; without it a failing case is printed as raw bytes.
void PrintTo(const LookCase& c, std::ostream* out) { *out << c.name; }

class LookTest : public DevelopEditsTest, public ::testing::WithParamInterface<LookCase> {};

TEST_P(LookTest, TheFilmInEffectAndTheRailMarks) {
    v1::EditDocument document = lookDocument();
    // The shape goes on before the document is given to the host, so the model opens on the
    // finished case and needs no edit of its own.
    GetParam().shape(document);
    giveDocument(document, 3);
    DevelopModel& model = openMain();
    EXPECT_EQ(model.filmChoice().currentFilm(), GetParam().currentFilm);
    EXPECT_EQ(model.filmChoice().hasFilmLook(), GetParam().hasFilmLook);
    EXPECT_EQ(model.hasEnhancement(), GetParam().hasEnhancement);
}

// A film stored as a number reads as the empty id, which is not "none", so that case still expects
// a film look. The case names become part of the test names and therefore must be unique and made
// of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Cases, LookTest,
    ::testing::Values(
        LookCase{"AFilmAtSomeStrength", [](v1::EditDocument&) {}, "velvet", true, false},
        LookCase{
            "AmountZero",
            [](v1::EditDocument& d) { parameterOf(d, "film_simulation", "amount").set_number(0); },
            "velvet", false, false},
        LookCase{"FilmNone",
                 [](v1::EditDocument& d) {
                     parameterOf(d, "film_simulation", "film").set_enumeration("none");
                 },
                 "none", false, false},
        LookCase{"SwitchedOff",
                 [](v1::EditDocument& d) {
                     (*d.mutable_adjustments())["film_simulation"].set_enabled(false);
                 },
                 "velvet", false, false},
        LookCase{"NoFilmValue",
                 [](v1::EditDocument& d) {
                     (*d.mutable_adjustments())["film_simulation"].mutable_parameters()->erase(
                         "film");
                 },
                 "none", false, false},
        LookCase{
            "AFilmThatIsANumber",
            [](v1::EditDocument& d) { parameterOf(d, "film_simulation", "film").set_number(3); },
            "", true, false},
        LookCase{"MachineDenoise",
                 [](v1::EditDocument& d) { parameterOf(d, "denoise", "ai_amount").set_number(40); },
                 "velvet", true, true},
        LookCase{"SuperResolutionWithDenoiseOff",
                 [](v1::EditDocument& d) {
                     (*d.mutable_adjustments())["denoise"].set_enabled(false);
                     // Denoise is off here despite its amount of 40; the mark is expected with
                     // super_resolution switched on.
                     parameterOf(d, "denoise", "ai_amount").set_number(40);
                     (*d.mutable_adjustments())["super_resolution"].set_enabled(true);
                 },
                 "velvet", true, true}),
    [](const ::testing::TestParamInfo<LookCase>& info) { return std::string(info.param.name); });

TEST_F(DevelopEditsTest, ChoosingAFilmShowsItAtOnceAndCommitsTwoOperations) {
    giveDocument(lookDocument(), 3);
    DevelopModel& model = openMain();
    // A preview of the same film is put up first, so the test can tell the draft's operations from
    // the committed ones and see the choice clear the preview.
    model.setPreviewedFilm(std::string("dune"));
    const std::vector<v1::Operation> previewed = model.draftOperations();
    ASSERT_EQ(previewed.size(), 2u) << "the preview's draft carries the same two operations";
    EXPECT_EQ(previewed[1].set_parameter().value().enumeration(), "dune");
    model.filmChoice().chooseFilm("dune");
    EXPECT_FALSE(model.liveDrafts().previewedFilm());
    EXPECT_EQ(model.filmChoice().currentFilm(), "dune") << "the local document shows the choice";
    // The checks above run before the host gets its turn, which shows that the new film does not
    // wait for an answer.
    settle();
    const auto applied = requests<v1::ApplyOperationsRequest>(kApply);
    // One request holds both operations, so the film is never applied without its adjustment being
    // switched on; the preview sent no request of this kind.
    ASSERT_EQ(applied.size(), 1u);
    ASSERT_EQ(applied[0].operations_size(), 2);
    EXPECT_EQ(applied[0].operations(0).set_enabled().adjustment(), "film_simulation");
    EXPECT_TRUE(applied[0].operations(0).set_enabled().enabled());
    EXPECT_EQ(applied[0].operations(1).set_parameter().parameter(), "film");
    EXPECT_EQ(applied[0].operations(1).set_parameter().value().enumeration(), "dune");
    EXPECT_TRUE(model.draftOperations().empty()) << "the next draft is without the preview";
}

TEST_F(DevelopEditsTest, TheFilmDrawerTogglesAndLeavesTheCropToolFirst) {
    DevelopModel& model = openMain();
    model.toggleFilmDrawer();
    EXPECT_EQ(model.arrangement().drawer(), Drawer::film);
    model.toggleFilmDrawer();
    EXPECT_FALSE(model.arrangement().drawer());
    // Opening a drawer from the crop tool must bring the edit tool back as well as open the
    // drawer.
    model.selectTool(Tool::crop);
    model.toggleEnhanceDrawer();
    EXPECT_EQ(model.tool(), Tool::edit);
    EXPECT_EQ(model.arrangement().drawer(), Drawer::enhance);
    model.toggleFilmDrawer();
    EXPECT_EQ(model.arrangement().drawer(), Drawer::film) << "another drawer replaces the open one";
}

// --- The film sheet -------------------------------------------------------------------

// A JPEG of `width` × `height` tagged Display P3, as the backend renders tiles.
std::string tileBytes(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(200, 40, 40));
    // This only tags the image and leaves its pixels alone, so the sheet receives Display P3 and
    // has a real conversion to make.
    image.setColorSpace(QColorSpace(QColorSpace::DisplayP3));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    // The buffer has to be open for writing before save() can put the JPEG into bytes.
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 85);
    return bytes.toStdString();
}

class FilmSheetTest : public DevelopModelTest {
  protected:
    void SetUp() override {
        DevelopModelTest::SetUp();
        // Held renders stay in flight until a test releases them, which lets the tests look at the
        // sheet in the middle of a round. The script is in place before the sheet exists.
        fake_.script(kRender, held());
        sheet_ = std::make_unique<FilmSheet>(host_, clock_);
    }
    void TearDown() override {
        // The sheet was built on host_ and clock_, so it goes before the base class tears down.
        sheet_.reset();
        DevelopModelTest::TearDown();
    }

    std::vector<v1::RenderRequest> renders() { return requests<v1::RenderRequest>(kRender); }

    // The film of the held render, answered with a tile or an error.
    std::string answerRender(bool succeeds = true) {
        // Waits for a render to be held, then releases it. The film comes from the newest request,
        // which is the held one because the sheet has one render in flight at a time.
        std::vector<std::uint64_t> held;
        EXPECT_TRUE(runUntil([&] {
            held = fake_.heldCalls(kRender);
            return !held.empty();
        }));
        // A failed EXPECT does not leave the function, so this return keeps front() from being
        // called on an empty list.
        if (held.empty()) return {};
        const std::vector<v1::RenderRequest> sent = renders();
        const v1::RenderRequest& last = sent.back();
        // The film is read from the last operation, since a request may start with one that
        // enables the adjustment, while the film "none" comes with a single operation.
        std::string film =
            last.picture().operations().rbegin()->set_parameter().value().enumeration();
        v1::RenderResponse response;
        response.set_image(tileBytes(48, 32));
        // The second argument is true for a failure, hence the negation.
        EXPECT_TRUE(fake_.release(
            held.front(), !succeeds,
            succeeds ? response.SerializeAsString() : wireError(v1::ERROR_CODE_INTERNAL)));
        return film;
    }

    // Answers every render of the round in turn; the films in the order rendered.
    std::vector<std::string> renderAll(std::size_t films) {
        // Each tile must be current before the next answer; a tile left from an older revision is
        // in the map already, so its presence alone would prove nothing.
        std::vector<std::string> order;
        for (std::size_t i = 0; i < films; ++i) {
            order.push_back(answerRender());
            EXPECT_TRUE(runUntil([&] {
                settle();
                return sheet_->tiles().contains(order.back()) &&
                       sheet_->tiles().at(order.back()).isCurrent;
            })) << order.back();
        }
        return order;
    }

    std::unique_ptr<FilmSheet> sheet_;
};

TEST_F(FilmSheetTest, ARoundRendersOneTileAtATimeTheCurrentFilmFirst) {
    // Films, version, revision, film in effect and long edge, in that order. "b" is in effect and
    // is rendered first; "a" and "c" keep their order after it.
    sheet_->load({"a", "b", "c"}, std::string("v"), 3, "b", 256);
    settle();
    EXPECT_EQ(fake_.heldCalls(kRender).size(), 1u) << "one render in flight";
    const std::vector<v1::RenderRequest> first = renders();
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].picture().version_id(), "v");
    EXPECT_EQ(first[0].picture().long_edge(), 256u);
    EXPECT_EQ(first[0].picture().color_space(), v1::EXPORT_COLOR_SPACE_DISPLAY_P3);
    EXPECT_TRUE(first[0].picture().leaves_out_unavailable());
    EXPECT_EQ(first[0].format(), v1::EXPORT_FORMAT_JPEG);
    EXPECT_EQ(first[0].quality(), 85u);
    ASSERT_EQ(first[0].picture().operations_size(), 2);
    EXPECT_TRUE(first[0].picture().operations(0).has_set_enabled());
    EXPECT_EQ(renderAll(3), (std::vector<std::string>{"b", "a", "c"}));
    const QImage& tile = sheet_->tiles().at("a").image;
    EXPECT_EQ(tile.size(), QSize(48, 32));
    EXPECT_EQ(tile.colorSpace(), QColorSpace(QColorSpace::SRgb)) << "converted once at decode";

    // The films, the film in effect and the size all differ, yet the count stays at the three
    // renders of the first round: only version and revision decide.
    sheet_->load({"x"}, std::string("v"), 3, "x", 512);
    settle();
    EXPECT_EQ(renders().size(), 3u) << "the same version and revision again is ignored";
}

TEST_F(FilmSheetTest, TheFilmNoneSetsOnlyTheFilmParameterAndIsNotPutFirst) {
    // "none" is the film in effect here, but it keeps its place at the end of the list.
    sheet_->load({"a", "none"}, std::string("v"), 3, "none", 128);
    EXPECT_EQ(renderAll(2), (std::vector<std::string>{"a", "none"}));
    const std::vector<v1::RenderRequest> sent = renders();
    // Two operations would mean that the adjustment is enabled too; for "none" only the film is
    // set.
    ASSERT_EQ(sent[1].picture().operations_size(), 1);
    EXPECT_EQ(sent[1].picture().operations(0).set_parameter().parameter(), "film");
}

TEST_F(FilmSheetTest, ANewRevisionKeepsTheTilesAndRendersAgainAfterThePause) {
    sheet_->load({"a", "b"}, std::string("v"), 3, "a", 256);
    renderAll(2);
    sheet_->load({"a", "b"}, std::string("v"), 4, "a", 256);
    settle();
    ASSERT_EQ(sheet_->tiles().size(), 2u);
    // The old pictures remain to be shown, and isCurrent tells that they belong to an earlier
    // revision.
    EXPECT_FALSE(sheet_->tiles().at("a").isCurrent);
    EXPECT_FALSE(sheet_->tiles().at("b").isCurrent);
    EXPECT_EQ(renders().size(), 2u) << "nothing before the pause";
    // One millisecond short of the 300 ms pause.
    clock_.advance(std::chrono::milliseconds(299));
    settle();
    EXPECT_EQ(renders().size(), 2u);
    // A burst of edits renders once, after the last.
    sheet_->load({"a", "b"}, std::string("v"), 5, "a", 256);
    settle();
    // Now 598 ms have passed since revision 4 but only 299 since revision 5, so a render here
    // would mean that the second load did not restart the pause.
    clock_.advance(std::chrono::milliseconds(299));
    settle();
    EXPECT_EQ(renders().size(), 2u);
    clock_.advance(std::chrono::milliseconds(1));
    settle();
    // Two renders from the first round and one for "a"; "b" waits until that one is answered.
    EXPECT_EQ(renders().size(), 3u);
    answerRender();
    ASSERT_TRUE(runUntil([&] {
        settle();
        return sheet_->tiles().at("a").isCurrent;
    }));
    EXPECT_FALSE(sheet_->tiles().at("b").isCurrent)
        << "a tile becomes current as its render arrives";

    // The revision falls from 5 to 1, but the version differs, and that alone makes it another
    // photo.
    sheet_->load({"a"}, std::string("w"), 1, "a", 256);
    EXPECT_TRUE(sheet_->tiles().empty()) << "another photo empties the sheet at once";
    settle();
    EXPECT_EQ(renders().back().picture().version_id(), "w") << "and renders without the pause";
}

TEST_F(FilmSheetTest, AFailedRenderIsRecordedButACancelledRoundRecordsNothing) {
    sheet_->load({"a", "b"}, std::string("v"), 3, "a", 256);
    renderAll(2);
    sheet_->load({"a", "b"}, std::string("v"), 4, "a", 256);
    settle();
    clock_.advance(FilmSheet::revisionPause);
    settle();
    // The answer is an error; the returned name only says which film was asked for.
    EXPECT_EQ(answerRender(false), "a");
    ASSERT_TRUE(runUntil([&] {
        settle();
        return sheet_->failed().contains("a");
    }));
    EXPECT_FALSE(sheet_->tiles().at("a").isCurrent) << "the older tile stays";

    // The render of "b" is in flight when another photo is loaded: the call is
    // cancelled, and its ending leaves no trace.
    ASSERT_TRUE(runUntil([&] { return fake_.heldCalls(kRender).size() == 1; }));
    // The failure of "a" belongs to the old photo and has to go together with the tiles.
    sheet_->load({"c"}, std::string("w"), 1, "c", 256);
    EXPECT_TRUE(sheet_->failed().empty());
    EXPECT_TRUE(sheet_->tiles().empty());
    // Waiting for the new photo's render gives the cancelled call time to end; the two checks
    // after it are repeated because a late ending could have added a failure or a tile.
    ASSERT_TRUE(runUntil([&] {
        settle();
        return renders().back().picture().version_id() == "w";
    }));
    EXPECT_TRUE(sheet_->failed().empty());
    EXPECT_TRUE(sheet_->tiles().empty());
    EXPECT_EQ(answerRender(), "c");
    ASSERT_TRUE(runUntil([&] {
        settle();
        return sheet_->tiles().contains("c");
    }));
    EXPECT_EQ(sheet_->tiles().size(), 1u);
}

TEST_F(FilmSheetTest, ASlowRoundIsFlaggedUntilItsLastFilm) {
    sheet_->load({"a", "b"}, std::string("v"), 3, "a", 256);
    settle();
    // The flag comes at 500 ms, so 499 is the last moment without it.
    clock_.advance(std::chrono::milliseconds(499));
    settle();
    EXPECT_FALSE(sheet_->isSlow());
    clock_.advance(std::chrono::milliseconds(1));
    settle();
    EXPECT_TRUE(sheet_->isSlow());
    renderAll(2);
    EXPECT_FALSE(sheet_->isSlow()) << "the round's last film ends it";

    sheet_->load({"a"}, std::string("v"), 4, "a", 256);
    settle();
    // The pause is stepped over and settled on its own, so the round begins before the clock moves
    // on. Slowness counts from there: 799 ms after the load the sheet is not slow, at 800 ms it
    // is.
    clock_.advance(std::chrono::milliseconds(300));
    settle();
    clock_.advance(std::chrono::milliseconds(499));
    settle();
    EXPECT_FALSE(sheet_->isSlow()) << "the pause before a re-render does not count";
    clock_.advance(std::chrono::milliseconds(1));
    settle();
    EXPECT_TRUE(sheet_->isSlow());
    // Stopping in the middle of a round, with a render still unanswered, must clear the flag, the
    // tiles, the version and the revision.
    sheet_->stop();
    EXPECT_FALSE(sheet_->isSlow());
    EXPECT_TRUE(sheet_->tiles().empty());
    EXPECT_FALSE(sheet_->version());
    EXPECT_FALSE(sheet_->revision());
}

TEST_F(FilmSheetTest, NoVersionRunsNoRound) {
    sheet_->load({"a"}, std::string("v"), 3, "a", 256);
    renderAll(1);
    // Without a version there is nothing to render, so the tiles go at once and no round is left.
    sheet_->load({"a"}, std::nullopt, 0, "a", 256);
    EXPECT_TRUE(sheet_->tiles().empty());
    EXPECT_FALSE(sheet_->round());
    // A changed revision would normally start a round; without a version the count stays at the
    // one render made for "v".
    sheet_->load({"a"}, std::nullopt, 1, "a", 256);
    settle();
    EXPECT_EQ(renders().size(), 1u);
}

}  // namespace
}  // namespace palomir::develop::testing
