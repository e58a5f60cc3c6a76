#pragma once

// Emptying a folder reached through its descriptor, for the staging folders
// and their root: nothing a link points to is ever removed. Private to the
// library core; any thread.

namespace palomir::library::detail {

// Removes everything inside the folder of `fd`, never following a link.
void removeContents(int fd);

}  // namespace palomir::library::detail
