#pragma once

// The groups of tools, each adding its own to the helper's list.

#include <vector>

#include "palomir/helper/tool.hpp"

namespace palomir::helper::detail {

void add_photo_tools(std::vector<Tool>& tools);
void add_edit_tools(std::vector<Tool>& tools);
void add_marking_tools(std::vector<Tool>& tools);
void add_job_tools(std::vector<Tool>& tools);

}  // namespace palomir::helper::detail
