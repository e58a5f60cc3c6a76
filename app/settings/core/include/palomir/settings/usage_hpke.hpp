#pragma once

// Hybrid public key encryption (RFC 9180) in base mode for one suite:
// DHKEM(X25519, HKDF-SHA256), HKDF-SHA256 and ChaCha20-Poly1305, over
// OpenSSL's primitives. A sender context seals one message (sequence number
// 0); the receiver's side opens it. Pure functions; any thread.

#include <QByteArray>
#include <optional>

namespace palomir::settings::hpke {

inline constexpr int kKeySize = 32;  // X25519 keys, encapsulated keys, shared secrets
inline constexpr int kTagSize = 16;

// Every value of a base-mode sender's set-up, kept so that a check against
// published values can see each step.
struct SenderContext {
    QByteArray enc;
    QByteArray sharedSecret;
    QByteArray keyScheduleContext;
    QByteArray secret;
    QByteArray key;
    QByteArray baseNonce;
    QByteArray exporterSecret;
};

// Sets up a sender for the recipient's raw public key. `ephemeralPrivateKey`
// (32 raw bytes) replaces the fresh ephemeral key pair, for checks against
// published values only. None when a key is not usable or the agreement
// gives the all-zero secret.
std::optional<SenderContext> setupBaseSender(
    const QByteArray& recipientPublicKey, const QByteArray& info,
    const std::optional<QByteArray>& ephemeralPrivateKey = std::nullopt);
// The ciphertext of the context's first message, its tag appended.
std::optional<QByteArray> sealFirst(const SenderContext& context, const QByteArray& aad,
                                    const QByteArray& plaintext);

// The recipient's side: the plaintext of the first message sealed to the
// raw private key, or none when anything does not check.
std::optional<QByteArray> openFirst(const QByteArray& recipientPrivateKey, const QByteArray& enc,
                                    const QByteArray& info, const QByteArray& aad,
                                    const QByteArray& ciphertext);

// The raw public key of a raw X25519 private key.
std::optional<QByteArray> publicKeyOf(const QByteArray& privateKey);
// A fresh raw X25519 private key.
std::optional<QByteArray> generatePrivateKey();

}  // namespace palomir::settings::hpke
