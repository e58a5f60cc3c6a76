/*
 * Decides whether a parameter is shown, from the current choice of another one.
 */
#include "palomir/develop/parameter_visibility.hpp"

#include <algorithm>

namespace palomir::develop {

bool isVisible(const v1::Parameter& parameter, const ParameterValues* values) {
    if (!parameter.has_visibility()) return true;
    const v1::Visibility& rule = parameter.visibility();
    // Stays empty without a stored choice; the parameter is then visible only if the rule lists an
    // empty value.
    std::string chosen;
    if (values) {
        const auto entry = values->find(rule.parameter());
        if (entry != values->end() && entry->second.has_enumeration()) {
            chosen = entry->second.enumeration();
        }
    }
    return std::find(rule.values().begin(), rule.values().end(), chosen) != rule.values().end();
}

}  // namespace palomir::develop
