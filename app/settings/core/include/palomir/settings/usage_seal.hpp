#pragma once

// Seals a finished day's report for the recipient key, so that only the
// holder of the matching private key can read it. The key is configuration
// ("PalomirUsageKey": standard base64 of a raw X25519 public key); no key is
// built in. Each seal draws a fresh ephemeral key and seals one message with
// the info "palomir usage v1" and no associated data. A plain value; any
// thread.

#include <QByteArray>
#include <QString>
#include <optional>

#include "palomir/settings/usage_records.hpp"

namespace palomir::settings {

class UsageSeal {
  public:
    // The seal of a key text; none when the text is not strict standard
    // base64 (a line break included) or does not give exactly 32 bytes.
    static std::optional<UsageSeal> fromKeyText(const QString& publicKeyText);
    // The 16 bytes of "palomir usage v1".
    static const QByteArray& info();

    const QByteArray& publicKey() const { return publicKey_; }
    // The first 8 bytes of the key's SHA-256 in lowercase hexadecimal.
    const QString& keyID() const { return keyID_; }

    // The envelope of the report; none when the report has no JSON or
    // sealing fails (nothing is sealed then).
    std::optional<UsageEnvelope> seal(const UsageReport& report) const;
    // The same with a given ephemeral private key, for checks only.
    std::optional<UsageEnvelope> seal(const UsageReport& report,
                                      const QByteArray& ephemeralPrivateKey) const;

  private:
    UsageSeal(QByteArray publicKey, QString keyID)
        : publicKey_(std::move(publicKey)), keyID_(std::move(keyID)) {}
    std::optional<UsageEnvelope> sealWith(const UsageReport& report,
                                          const std::optional<QByteArray>& ephemeral) const;

    QByteArray publicKey_;
    QString keyID_;
};

}  // namespace palomir::settings
