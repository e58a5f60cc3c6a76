// The film choice on its own over plain document edits and values: the film
// in effect and whether a film look shows follow the values in effect, and a
// choice ends the preview, shows the film in the document at once when the
// document has the film adjustment and commits the two operations that put
// it in effect.

#include "palomir/develop/film_choice.hpp"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace palomir::develop {
namespace {

namespace v1 = palomir::v1;

// The choice runs on callbacks that read and write this fixture's members, so a test sets up a
// state by assigning document_, values_ or active_, and the next call on choice_ sees it.
class FilmChoiceTest : public ::testing::Test {
  protected:
    FilmChoice::Photo choicePhoto() {
        FilmChoice::Photo photo;
        // The spelled-out return type makes this lambda hand back a reference to document_; a
        // deduced one would return a copy.
        photo.edits.document = [this]() -> const std::optional<v1::EditDocument>& {
            return document_;
        };
        photo.edits.show = [this](v1::EditDocument document) { document_ = std::move(document); };
        photo.edits.commit = [this](std::vector<v1::Operation> operations) {
            commits_.push_back(std::move(operations));
        };
        photo.edits.sendDraft = [] {};
        photo.edits.commitDrafts = [] {};
        photo.value = [this](const std::string& adjustment, const std::string& parameter) {
            // Values are keyed "adjustment.parameter", such as "film_simulation.film". find()
            // keeps a lookup from inserting an empty value, which would then count as present.
            const auto found = values_.find(adjustment + "." + parameter);
            return found == values_.end() ? std::optional<v1::ParameterValue>() : found->second;
        };
        photo.isActive = [this](const std::string&) { return active_; };
        photo.endPreview = [this] { ++previewsEnded_; };
        return photo;
    }

    static v1::ParameterValue filmValue(const std::string& id) {
        v1::ParameterValue value;
        value.set_enumeration(id);
        return value;
    }

    static v1::ParameterValue amountValue(double amount) {
        v1::ParameterValue value;
        value.set_number(amount);
        return value;
    }

    std::optional<v1::EditDocument> document_;
    std::map<std::string, v1::ParameterValue> values_;
    bool active_ = true;
    int previewsEnded_ = 0;
    std::vector<std::vector<v1::Operation>> commits_;
    // Declared last because members are built in order and destroyed in reverse: the state its
    // callbacks reach through this exists before the choice and outlives it.
    FilmChoice choice_{choicePhoto()};
};

TEST_F(FilmChoiceTest, TheFilmInEffectAndItsLookFollowTheValuesInEffect) {
    EXPECT_EQ(choice_.currentFilm(), FilmChoice::kNoFilm) << "without a value";
    EXPECT_FALSE(choice_.hasFilmLook());

    values_["film_simulation.film"] = filmValue("dune");
    values_["film_simulation.amount"] = amountValue(0.5);
    EXPECT_EQ(choice_.currentFilm(), "dune");
    EXPECT_TRUE(choice_.hasFilmLook());

    // Both values stay as they are, so only the switch can take the look away.
    active_ = false;
    EXPECT_FALSE(choice_.hasFilmLook()) << "the film adjustment is off";
    active_ = true;
    values_["film_simulation.amount"] = amountValue(0);
    EXPECT_FALSE(choice_.hasFilmLook()) << "no amount";
    values_["film_simulation.amount"] = amountValue(0.5);
    values_["film_simulation.film"] = filmValue(FilmChoice::kNoFilm);
    EXPECT_FALSE(choice_.hasFilmLook()) << "no film";
    // A missing value gives kNoFilm, but a value that holds a number gives the empty string.
    values_["film_simulation.film"] = amountValue(3);
    EXPECT_EQ(choice_.currentFilm(), "") << "a value of another kind";
}

TEST_F(FilmChoiceTest, AChoiceEndsThePreviewShowsTheFilmAtOnceAndCommitsIt) {
    choice_.chooseFilm("dune");
    EXPECT_EQ(previewsEnded_, 1);
    EXPECT_FALSE(document_) << "nothing is shown without a document";
    // The commit does not depend on a document: the choice is sent even when nothing can be shown.
    ASSERT_EQ(commits_.size(), 1u);

    // An empty document has no entry for the film adjustment, and the choice must not insert one.
    document_ = v1::EditDocument();
    choice_.chooseFilm("dune");
    EXPECT_EQ(document_->adjustments().count(FilmChoice::kFilmAdjustment), 0u)
        << "a document without the film adjustment is not given one";

    (*document_->mutable_adjustments())[FilmChoice::kFilmAdjustment].set_enabled(false);
    choice_.chooseFilm("velvet");
    // Taken after the choice because show replaces document_; a reference from before would point
    // into the old content.
    const v1::AdjustmentState& shown = document_->adjustments().at(FilmChoice::kFilmAdjustment);
    EXPECT_TRUE(shown.enabled());
    EXPECT_EQ(shown.parameters().at("film").enumeration(), "velvet");
    // Three choices so far with one commit each, so back() is the one for "velvet".
    ASSERT_EQ(commits_.size(), 3u);
    const std::vector<v1::Operation>& committed = commits_.back();
    ASSERT_EQ(committed.size(), 2u);
    // The order counts: the adjustment is switched on first, then its film is set.
    EXPECT_EQ(committed[0].set_enabled().adjustment(), FilmChoice::kFilmAdjustment);
    EXPECT_TRUE(committed[0].set_enabled().enabled());
    EXPECT_EQ(committed[1].set_parameter().parameter(), "film");
    EXPECT_EQ(committed[1].set_parameter().value().enumeration(), "velvet");
}

}  // namespace
}  // namespace palomir::develop
