#pragma once
// Installing a release in place. The installation is the folder above the
// program's "bin" folder; it takes a release only when that folder and the
// one holding it belong to the user, who is not the superuser, and carry the
// owner's write permission, and when "bin" holds nothing but the program's
// own files (so a shared prefix such as ~/.local or /usr is never replaced)
// and it is no build tree.
// Anything else (a packaged, root-owned installation) takes every release as
// information only.
//
// The archive (tar, any compression libarchive reads) holds the new
// installation's contents, "bin/<program>" among them. It is unpacked into a
// new staging folder beside the installation, refusing absolute names, "..",
// links that leave the staging folder, and anything but files, folders and
// links; then the two folders trade places with renameat2(RENAME_EXCHANGE)
// and the old installation is removed. Any failure leaves the installation
// as it was and removes the staging folder. Blocking: worker thread.
#include <sys/types.h>

#include <QString>
#include <atomic>
#include <optional>
#include <variant>

#include "palomir/settings/update_feed.hpp"
#include "palomir/settings/updater.hpp"

namespace palomir::settings {

// The installation of the program at `programPath` when `user` may replace
// it in place; none otherwise.
std::optional<QString> installationInPlace(const QString& programPath, uid_t user);

// The staging folder holding the unpacked archive, or kInstallRefused (an
// entry refused, or no "bin/<program>" in it) or kInstallFailed.
std::variant<QString, UpdaterError> unpackBeside(const QString& archive,
                                                 const QString& installation,
                                                 const QString& programName,
                                                 const std::atomic<bool>* cancelled = nullptr);

// Trades the staging folder for the installation and removes the old one;
// none on success, else kInstallFailed with both left as they were (the
// staging folder removed).
std::optional<UpdaterError> swapInstallation(const QString& staging, const QString& installation);

// Removes a staging folder that will not be installed.
void removeStaging(const QString& staging);

}  // namespace palomir::settings
