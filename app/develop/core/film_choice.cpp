/*
 * Reads the film chosen in the open document and changes it. A choice is written twice: first into
 * a copy of the document that is shown at once, then as operations committed through the same
 * edits object. The operations are built without instance state, so the film sheet uses them for
 * its tiles too.
 */
#include "palomir/develop/film_choice.hpp"

#include <utility>

namespace palomir::develop {

namespace v1 = palomir::v1;

namespace {

bool positiveFilmNumber(const std::optional<v1::ParameterValue>& value) {
    return value && value->value_case() == v1::ParameterValue::kNumber && value->number() > 0;
}

}  // namespace

FilmChoice::FilmChoice(Photo photo) : photo_(std::move(photo)) {}

// A missing value means no film, while a value that is not an enumeration gives an empty string.
std::string FilmChoice::currentFilm() const {
    const std::optional<v1::ParameterValue> film = photo_.value(kFilmAdjustment, "film");
    if (!film) return kNoFilm;
    if (film->value_case() == v1::ParameterValue::kEnumeration) return film->enumeration();
    return {};
}

bool FilmChoice::hasFilmLook() const {
    return photo_.isActive(kFilmAdjustment) && currentFilm() != kNoFilm &&
           positiveFilmNumber(photo_.value(kFilmAdjustment, "amount"));
}

// Enabling comes with the film, so choosing one also takes effect when the adjustment was switched
// off.
std::vector<v1::Operation> FilmChoice::filmOperations(const std::string& film) {
    std::vector<v1::Operation> operations(2);
    operations[0].mutable_set_enabled()->set_adjustment(kFilmAdjustment);
    operations[0].mutable_set_enabled()->set_enabled(true);
    v1::SetParameter* set = operations[1].mutable_set_parameter();
    set->set_adjustment(kFilmAdjustment);
    set->set_parameter("film");
    set->mutable_value()->set_enumeration(film);
    return operations;
}

void FilmChoice::chooseFilm(const std::string& film) {
    photo_.endPreview();
    // The screens show the choice at once; the reload after the edit replaces it.
    const std::optional<v1::EditDocument>& document = photo_.edits.document();
    // A document without a state for the film adjustment is not changed ahead; the commit below
    // still goes out.
    if (document &&
        document->adjustments().find(kFilmAdjustment) != document->adjustments().end()) {
        v1::EditDocument chosen = *document;
        v1::AdjustmentState& state = (*chosen.mutable_adjustments())[kFilmAdjustment];
        state.set_enabled(true);
        (*state.mutable_parameters())["film"].set_enumeration(film);
        photo_.edits.show(std::move(chosen));
    }
    photo_.edits.commit(filmOperations(film));
}

}  // namespace palomir::develop
