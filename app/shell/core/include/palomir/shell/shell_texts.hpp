/*
 * Names the shell's string table and lists the keys its views show, all as compile-time constants.
 * appText() turns a key into a LocalizedText. The array's length is written out, so a key added
 * without raising 16 does not compile, while raising 16 without adding a key leaves a null pointer
 * at the end.
 */
#pragma once

// The texts of the application's own table, "Palomir", compiled in for every
// language. Plain data: any thread.

#include <array>

#include "palomir/client/localized_text.hpp"

namespace palomir::shell {

inline constexpr const char* kShellStringTable = "Palomir";

// Every key of the table that the shell's views show.
inline constexpr std::array<const char*, 16> kShellTextKeys{"app.workspace.library",
                                                            "app.workspace.develop",
                                                            "app.command.palette",
                                                            "app.export",
                                                            "app.export.help",
                                                            "app.drop.title",
                                                            "app.drop.message",
                                                            "app.startup.failed",
                                                            "app.develop.empty.title",
                                                            "app.develop.empty.message",
                                                            "app.about",
                                                            "app.menu.settings",
                                                            "app.update.check",
                                                            "app.menu.quit",
                                                            "app.palette.placeholder",
                                                            "app.lensProfiles"};

// Also takes keys outside the array above: sectionKeys() in menu_group.cpp asks it for
// app.section.go and the other app.section names.
client::LocalizedText appText(const char* key);

}  // namespace palomir::shell
