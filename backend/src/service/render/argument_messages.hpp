#pragma once

// The message of the errors that name an argument a request got wrong.

namespace palomir::service::detail {

inline constexpr const char* k_not_valid = "an argument is not valid";

}  // namespace palomir::service::detail
