/*
 * Converts a workspace to and from its raw string and builds texts bound to the shell's string
 * table.
 */
#include "palomir/shell/workspace.hpp"

#include "palomir/shell/shell_texts.hpp"

namespace palomir::shell {

QString rawValue(Workspace workspace) {
    return workspace == Workspace::library ? QStringLiteral("library") : QStringLiteral("develop");
}

// The match is exact and case-sensitive; other text gives nullopt.
std::optional<Workspace> workspaceFromRaw(const QString& raw) {
    for (Workspace workspace : kAllWorkspaces)
        if (rawValue(workspace) == raw) return workspace;
    return std::nullopt;
}

client::LocalizedText appText(const char* key) {
    return {QString::fromLatin1(kShellStringTable), QString::fromUtf8(key)};
}

}  // namespace palomir::shell
