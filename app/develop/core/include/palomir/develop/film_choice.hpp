#pragma once

// The film look of the open photo: which film is in effect, whether a film
// look shows, the operations that put a film in effect, and choosing a film
// as one committed edit that the shown document holds at once. The develop
// model owns exactly one for its whole life; the choice changes the document
// through the model. GUI thread only.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "palomir/develop/document_edits.hpp"
#include "palomir/v1/document.pb.h"

namespace palomir::develop {

class FilmChoice {
  public:
    static constexpr const char* kFilmAdjustment = "film_simulation";
    static constexpr const char* kNoFilm = "none";

    // What the choice reads of the open photo and tells the model.
    struct Photo {
        // The open version's document and its changes.
        DocumentEdits edits;
        // The value in effect: the live draft's, else the document's.
        std::function<std::optional<palomir::v1::ParameterValue>(const std::string& adjustment,
                                                                 const std::string& parameter)>
            value;
        // Whether the adjustment is on; true also without a document or an entry for it.
        std::function<bool(const std::string& adjustment)> isActive;
        // A film previewed in the film drawer ends before a choice.
        std::function<void()> endPreview;
    };

    explicit FilmChoice(Photo photo);

    // The film in effect; "none" without a value, empty for a value of another kind.
    std::string currentFilm() const;
    // The film adjustment is on, with a film and an amount above 0.
    bool hasFilmLook() const;
    // Applies the film as one committed edit; the shown document holds it at once.
    void chooseFilm(const std::string& film);
    // The two operations that put `film` in effect.
    static std::vector<palomir::v1::Operation> filmOperations(const std::string& film);

  private:
    const Photo photo_;
};

}  // namespace palomir::develop
