#pragma once

// Whether the inspector shows a parameter, from its visibility rule and the
// current values of its adjustment. A pure function; any thread.

#include <google/protobuf/map.h>

#include <string>

#include "palomir/v1/adjustment.pb.h"
#include "palomir/v1/document.pb.h"

namespace palomir::develop {

// An adjustment's current parameter values, by parameter id.
using ParameterValues = google::protobuf::Map<std::string, v1::ParameterValue>;

// A parameter without a rule is always shown. With one, the value under the
// rule's parameter counts as its enumeration text, or as the empty text when
// there are no values (null), no such entry, or an entry that is a number, a
// curve or a reference; the parameter is shown when the rule lists that text
// exactly.
bool isVisible(const v1::Parameter& parameter, const ParameterValues* values);

}  // namespace palomir::develop
