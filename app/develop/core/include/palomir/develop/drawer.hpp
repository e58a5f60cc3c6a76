#pragma once

// The drawer that can be open beside the develop inspector. Plain values; any
// thread.

#include <QString>
#include <optional>

namespace palomir::develop {

// History and snapshots, looks and presets, film looks, enhancements.
enum class Drawer { history, looks, film, enhance };

// "history", "looks", "film" or "enhance".
QString rawValue(Drawer drawer);
// The drawer whose raw value is `text` exactly; none for any other text.
std::optional<Drawer> drawerFromRawValue(const QString& text);

}  // namespace palomir::develop
