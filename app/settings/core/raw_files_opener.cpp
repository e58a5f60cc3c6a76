/*
 * Tells whether the application opens the raw image types it declares, and makes it their default
 * on request. The constructor keeps the declared types that the MIME database counts as raw
 * images, then takes a first reading. refresh reads the mimeapps files in order of importance,
 * while makeDefault rewrites the user's file type by type and then refreshes. Both report through
 * two flags, whose setters signal only a real change.
 */
#include "palomir/settings/raw_files_opener.hpp"

#include <QFile>
#include <QMimeDatabase>
#include <QThread>
#include <cassert>
#include <optional>
#include <vector>

namespace palomir::settings {

namespace {

const QString kRawImageType = QStringLiteral("image/x-dcraw");

QString desktopID() { return QString::fromLatin1(kPalomirDesktopID); }

// The files' texts in their order; missing and unreadable files are left out.
std::vector<QString> readFiles(const QStringList& files) {
    std::vector<QString> texts;
    for (const QString& path : files) {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly)) texts.push_back(QString::fromUtf8(file.readAll()));
    }
    return texts;
}

bool opensWith(const std::vector<QString>& texts, const QString& type) {
    for (const QString& text : texts) {
        // The most important file that names a default decides.
        if (const std::optional<QString> application = defaultApplication(text, type)) {
            // Ends the search even when the default is another application: a less important file
            // cannot overrule it.
            return *application == desktopID();
        }
    }
    return false;
}

}  // namespace

RawFilesOpener::RawFilesOpener(XdgPlaces places, const QStringList& declared, Options options,
                               QObject* parent)
    : QObject(parent),
      places_(std::move(places)),
      types_(rawContentTypes(declared)),
      options_(std::move(options)) {
    refresh();
}

QStringList RawFilesOpener::rawContentTypes(const QStringList& declared) {
    const QMimeDatabase database;
    QStringList types;
    for (const QString& name : declared) {
        const QMimeType type = database.mimeTypeForName(name);
        // inherits also holds for the raw type itself. The name is kept as declared, so an alias
        // stays an alias and is looked up under that spelling.
        if (type.isValid() && type.inherits(kRawImageType)) types.append(name);
    }
    return types;
}

bool RawFilesOpener::isDefaultOpener(const QString& type) const {
    return opensWith(readFiles(places_.mimeAppsFiles()), type);
}

void RawFilesOpener::refresh() {
    assert(QThread::currentThread() == thread());
    const std::vector<QString> texts = readFiles(places_.mimeAppsFiles());
    // Without raw types the loop below would find nothing to object to, so the answer starts as
    // false then.
    bool opens = !types_.isEmpty();
    for (const QString& type : types_) {
        if (!opensWith(texts, type)) {
            opens = false;
            break;
        }
    }
    setOpensWithPalomir(opens);
}

void RawFilesOpener::makeDefault() {
    assert(QThread::currentThread() == thread());
    // Drops the result of an earlier run. One type that cannot be written does not keep the later
    // ones from being tried.
    setFailed(false);
    for (const QString& type : types_) {
        if (!registerType(type)) setFailed(true);
        if (options_.registered) options_.registered(type);
    }
    // Reads the files again instead of assuming success: a file that ranks above the user's may
    // still name another application.
    refresh();
}

bool RawFilesOpener::registerType(const QString& type) const {
    const QString path = places_.userMimeAppsFile();
    QFile file(path);
    QString text;
    if (file.exists()) {
        // A file that is there but cannot be read is never replaced: its
        // other lines would be lost.
        if (!file.open(QIODevice::ReadOnly)) return false;
        // Each call starts from what the last one wrote, so the entries of several types add up. A
        // missing file leaves the text empty, and a new one is made.
        text = QString::fromUtf8(file.readAll());
        file.close();
    }
    return replaceFileAtomically(path, withDefaultApplication(text, type, desktopID()).toUtf8());
}

void RawFilesOpener::setOpensWithPalomir(bool opens) {
    if (opens == opensWithPalomir_) return;
    opensWithPalomir_ = opens;
    emit stateChanged();
}

void RawFilesOpener::setFailed(bool failed) {
    if (failed == failed_) return;
    failed_ = failed;
    emit stateChanged();
}

}  // namespace palomir::settings
