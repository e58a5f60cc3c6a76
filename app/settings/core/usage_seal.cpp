/*
 * Encrypts a usage report to the holder of a public key by HPKE and wraps the result in a
 * UsageEnvelope. A UsageSeal comes from fromKeyText, so it exists only for well-formed key text;
 * both seal overloads then run through sealWith, where a failure at any step gives no envelope.
 */
#include "palomir/settings/usage_seal.hpp"

#include <QCryptographicHash>

#include "palomir/settings/usage_hpke.hpp"

namespace palomir::settings {

const QByteArray& UsageSeal::info() {
    // This text is bound into the HPKE key schedule, so the receiver must use the very same bytes;
    // changing it makes envelopes unopenable on the other side.
    static const QByteArray bytes = QByteArrayLiteral("palomir usage v1");
    return bytes;
}

std::optional<UsageSeal> UsageSeal::fromKeyText(const QString& text) {
    for (const QChar c : text) {
        if (c.unicode() > 0x7f) return std::nullopt;
    }
    const QByteArray ascii = text.toLatin1();
    const QByteArray key = QByteArray::fromBase64(ascii);
    // Only the text that encoding the bytes gives back: no white space, no
    // other alphabet, padding as it must be.
    if (key.toBase64() != ascii || key.size() != hpke::kKeySize) return std::nullopt;
    const QByteArray digest = QCryptographicHash::hash(key, QCryptographicHash::Sha256);
    // The key's ID is the first 8 bytes of its SHA-256 digest, written as 16 hex digits.
    return UsageSeal(key, QString::fromLatin1(digest.left(8).toHex()));
}

std::optional<UsageEnvelope> UsageSeal::seal(const UsageReport& report) const {
    return sealWith(report, std::nullopt);
}

std::optional<UsageEnvelope> UsageSeal::seal(const UsageReport& report,
                                             const QByteArray& ephemeralPrivateKey) const {
    return sealWith(report, ephemeralPrivateKey);
}

std::optional<UsageEnvelope> UsageSeal::sealWith(const UsageReport& report,
                                                 const std::optional<QByteArray>& ephemeral) const {
    const std::optional<QByteArray> plaintext = report.jsonData();
    if (!plaintext) return std::nullopt;
    const std::optional<hpke::SenderContext> context =
        hpke::setupBaseSender(publicKey_, info(), ephemeral);
    if (!context) return std::nullopt;
    std::optional<QByteArray> sealed = hpke::sealFirst(*context, QByteArray(), *plaintext);
    if (!sealed) return std::nullopt;
    // The encapsulated key must travel with the ciphertext: the receiver needs it, with the
    // private key, to derive the same context.
    return UsageEnvelope{1, keyID_, context->enc, std::move(*sealed)};
}

}  // namespace palomir::settings
