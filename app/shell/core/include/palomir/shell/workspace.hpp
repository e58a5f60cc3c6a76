#pragma once

// The application's two workspaces, in the order the workspace switch shows
// them. Plain values: any thread.

#include <QString>
#include <array>
#include <optional>

namespace palomir::shell {

enum class Workspace { library, develop };

inline constexpr std::array<Workspace, 2> kAllWorkspaces{Workspace::library, Workspace::develop};

// "library" and "develop"; anything else gives no workspace.
QString rawValue(Workspace workspace);
std::optional<Workspace> workspaceFromRaw(const QString& raw);

}  // namespace palomir::shell
