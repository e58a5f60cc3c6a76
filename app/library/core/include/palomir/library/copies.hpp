#pragma once

// The library's copies folder: one subfolder per accepted drop, named after
// where the photos came from, and moves into it that never replace a file and
// keep no second copy of the same content.

#include <QString>
#include <QUrl>
#include <functional>
#include <optional>

#include "palomir/client/result.hpp"

namespace palomir::library {

// A failed file-system step: the errno it gave and the path it was about.
struct FileError {
    FileError(int code, QString path) : code(code), path(std::move(path)) {}
    bool operator==(const FileError&) const = default;
    int code;
    QString path;
};

namespace Copies {

// The subfolder of `base` for `name` (absent: none given). The name comes from
// outside, so NUL and control characters are dropped first; "/" and ":" become
// "-"; white space and dots are trimmed from both ends; an empty result is
// "Other". A name longer than 255 UTF-8 bytes is cut at a character boundary
// and trimmed again, so the result is always one usable file name, never
// empty, "." or "..". Creates nothing.
QUrl folder(const std::optional<QString>& name, const QUrl& base);

// Moves `file` into `folder` (made when missing) and returns where its content
// now lies. A name taken by another content is numbered on (photo-2.jpg,
// photo-3.jpg ...); a file with the same bytes already there is kept and the
// source removed. Nothing is ever replaced: the rename refuses an existing
// target, and across file systems the content is copied to a private
// temporary name in the folder, flushed, and renamed the same way.
client::Result<QUrl, FileError> move(const QUrl& file, const QUrl& folder);

namespace detail {
// `move` with a hook run just before each rename, given the target path, so
// tests can take the name meanwhile.
client::Result<QUrl, FileError> move(
    const QUrl& file, const QUrl& folder,
    const std::function<void(const QString& target)>& beforeRename);
}  // namespace detail

}  // namespace Copies

}  // namespace palomir::library
