#pragma once
// Whether the program is the desktop's default opener of the camera RAW types
// it declares, and making it so. Nothing of its own is kept: the answer is
// read from the mimeapps.list files each time, and a registration rewrites
// the user's own file. GUI thread.
#include <QObject>
#include <QStringList>
#include <functional>

#include "palomir/settings/raw_files_opener_xdg.hpp"

namespace palomir::settings {

class RawFilesOpener final : public QObject {
    Q_OBJECT
  public:
    struct Options {
        // Called after each type's registration, written or not (tests).
        std::function<void(const QString& type)> registered;
    };

    // The opener of the RAW types among `declared`, over the mimeapps.list
    // files of `places`; already refreshed.
    explicit RawFilesOpener(XdgPlaces places = XdgPlaces::fromEnvironment(),
                            const QStringList& declared = declaredTypes(), Options options = {},
                            QObject* parent = nullptr);

    // The declared types that the MIME database knows and that are camera RAW
    // types (derived from image/x-dcraw), in their order, repeats kept.
    static QStringList rawContentTypes(const QStringList& declared);

    // True when every type is known and opens with the program; false while
    // there are no types.
    bool opensWithPalomir() const { return opensWithPalomir_; }
    // True when a registration of the last makeDefault() was not written.
    bool failed() const { return failed_; }
    const QStringList& types() const { return types_; }
    const XdgPlaces& places() const { return places_; }

    // Whether the most important mimeapps.list that names a default for the
    // type names the program first.
    bool isDefaultOpener(const QString& type) const;
    // Reads the defaults again into opensWithPalomir.
    void refresh();
    // Registers the program for every type, one after another, each by a
    // rewrite of the user's mimeapps.list; a rewrite that fails sets `failed`
    // and the next type follows. Then refreshes.
    void makeDefault();

  signals:
    // opensWithPalomir or failed changed.
    void stateChanged();

  private:
    void setOpensWithPalomir(bool opens);
    void setFailed(bool failed);
    bool registerType(const QString& type) const;

    const XdgPlaces places_;
    const QStringList types_;
    const Options options_;
    bool opensWithPalomir_ = false;
    bool failed_ = false;
};

}  // namespace palomir::settings
