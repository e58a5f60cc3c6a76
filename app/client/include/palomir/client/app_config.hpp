#pragma once

// The values the built application carries with it: the deployment's
// configuration file "palomir.conf" (read-only INI, in share/palomir beside
// the program's folder, or the file PALOMIR_CONFIG names) and the facts of the
// build. A missing file, a missing key, a value that is not a text, and a web
// address that is not https are all absent.

#include <QString>
#include <QUrl>
#include <optional>

namespace palomir::client {

struct AppConfig {
    // Reads the deployment's file: $PALOMIR_CONFIG when set and not empty, else
    // applicationDirPath()/../share/palomir/palomir.conf.
    static AppConfig load();
    static AppConfig fromFile(const QString& path);
    static QString defaultPath();

    bool operator==(const AppConfig&) const = default;

    // "PalomirModelSource": an https address, or a "file:" folder.
    std::optional<QUrl> modelSource;
    // "PalomirUpdateFeed": an https address.
    std::optional<QUrl> updateFeed;
    // "PalomirUpdateKey": the text unchanged (the feed's public key, base64).
    std::optional<QString> updateKey;
    // "PalomirUsageEndpoint": an https address.
    std::optional<QUrl> usageEndpoint;
    // "PalomirUsageKey": the text unchanged.
    std::optional<QString> usageKey;
    // "PalomirWebSite": the application's web site, an https address (the
    // About window's link and the notice card's disclaimer).
    std::optional<QUrl> webSite;

    // Fixed when the program is built.
    QString version;
    QString build;
    QString copyright;
};

}  // namespace palomir::client
