#pragma once

// The edit operation that sets one parameter of one adjustment, and the
// number and enumeration values it most often sets, as the develop model and
// its parts build their commits and drafts. Plain values; any thread.

#include <string>
#include <utility>

#include "palomir/v1/document.pb.h"

namespace palomir::develop {

inline palomir::v1::ParameterValue numberValue(double number) {
    palomir::v1::ParameterValue value;
    value.set_number(number);
    return value;
}

inline palomir::v1::ParameterValue enumerationValue(const std::string& id) {
    palomir::v1::ParameterValue value;
    value.set_enumeration(id);
    return value;
}

inline palomir::v1::Operation parameterOperation(const std::string& adjustment,
                                                 const std::string& parameter,
                                                 palomir::v1::ParameterValue value) {
    palomir::v1::Operation made;
    palomir::v1::SetParameter* set = made.mutable_set_parameter();
    set->set_adjustment(adjustment);
    set->set_parameter(parameter);
    *set->mutable_value() = std::move(value);
    return made;
}

}  // namespace palomir::develop
