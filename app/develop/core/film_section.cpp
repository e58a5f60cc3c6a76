/*
 * Groups the values of the "film" parameter into sections, keeping the catalogue's order.
 */
#include "palomir/develop/film_section.hpp"

#include <algorithm>

namespace palomir::develop {

std::vector<FilmSection> FilmSection::sections(const palomir::v1::Adjustment& adjustment) {
    std::vector<FilmSection> sections;
    const auto& parameters = adjustment.parameters();
    const auto film = std::find_if(
        parameters.begin(), parameters.end(),
        [](const palomir::v1::Parameter& parameter) { return parameter.id() == "film"; });
    if (film == parameters.end() || !film->has_enumeration()) return sections;
    for (const palomir::v1::EnumerationValue& value : film->enumeration().values()) {
        // Only neighbours are compared, so equal keys must be adjacent to share a section: keys a,
        // a, b, a give three sections, the last a second "a".
        if (sections.empty() || sections.back().key != value.section_key()) {
            sections.push_back(FilmSection{value.section_key(), {}});
        }
        sections.back().films.push_back(value);
    }
    return sections;
}

}  // namespace palomir::develop
