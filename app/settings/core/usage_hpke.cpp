/*
 * Encrypts one message to the holder of an X25519 private key, and decrypts it, using HPKE's base
 * mode on top of OpenSSL. setupBaseSender agrees a secret between an ephemeral key and the
 * recipient's public key and derives the message key and nonce; sealFirst encrypts with them.
 * openFirst repeats the derivation from the recipient's side and decrypts. Both sides share the
 * same key schedule, so changing a label, suite or order of bytes still round-trips here but no
 * longer matches other HPKE implementations. Failures come back as an empty optional without a
 * reason.
 */
#include "palomir/settings/usage_hpke.hpp"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>

#include <memory>

namespace palomir::settings::hpke {
namespace {

// KEM 0x0020, KDF 0x0001, AEAD 0x0003.
const QByteArray kKemSuite = QByteArray("KEM\x00\x20", 5);
// The length is given because the text contains zero bytes: 4 letters and three 2-byte numbers
// make 10. Without it the array would end after "HPKE".
const QByteArray kHpkeSuite = QByteArray("HPKE\x00\x20\x00\x01\x00\x03", 10);
const QByteArray kVersion = QByteArrayLiteral("HPKE-v1");
constexpr int kNonceSize = 12;
constexpr char kModeBase = 0x00;

// These deleters let unique_ptr free the OpenSSL objects on each early return below.
struct KeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct KeyContextFree {
    void operator()(EVP_PKEY_CTX* context) const { EVP_PKEY_CTX_free(context); }
};
struct CipherFree {
    void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
struct KdfFree {
    void operator()(EVP_KDF* kdf) const { EVP_KDF_free(kdf); }
};
struct KdfContextFree {
    void operator()(EVP_KDF_CTX* context) const { EVP_KDF_CTX_free(context); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;

const unsigned char* bytes(const QByteArray& data) {
    return reinterpret_cast<const unsigned char*>(data.constData());
}
unsigned char* bytes(QByteArray& data) { return reinterpret_cast<unsigned char*>(data.data()); }

Key privateKey(const QByteArray& raw) {
    // OpenSSL gets only a pointer and a length, so a wrong size is stopped here; callers treat the
    // null key as a failure.
    if (raw.size() != kKeySize) return nullptr;
    return Key(EVP_PKEY_new_raw_private_key(EVP_PKEY_X25519, nullptr, bytes(raw), raw.size()));
}

Key publicKey(const QByteArray& raw) {
    if (raw.size() != kKeySize) return nullptr;
    return Key(EVP_PKEY_new_raw_public_key(EVP_PKEY_X25519, nullptr, bytes(raw), raw.size()));
}

std::optional<QByteArray> rawPublic(EVP_PKEY* key) {
    QByteArray raw(kKeySize, '\0');
    // Goes in as the room in the buffer and comes back as the number of bytes written, hence the
    // check afterwards.
    std::size_t size = raw.size();
    if (EVP_PKEY_get_raw_public_key(key, bytes(raw), &size) != 1 || size != std::size_t(kKeySize)) {
        return std::nullopt;
    }
    return raw;
}

// X25519 of our private and their public key; the all-zero result of a
// small-order public key is refused.
std::optional<QByteArray> agree(EVP_PKEY* ours, EVP_PKEY* theirs) {
    std::unique_ptr<EVP_PKEY_CTX, KeyContextFree> context(EVP_PKEY_CTX_new(ours, nullptr));
    if (!context || EVP_PKEY_derive_init(context.get()) != 1 ||
        EVP_PKEY_derive_set_peer(context.get(), theirs) != 1) {
        return std::nullopt;
    }
    QByteArray shared(kKeySize, '\0');
    std::size_t size = shared.size();
    if (EVP_PKEY_derive(context.get(), bytes(shared), &size) != 1 ||
        size != std::size_t(kKeySize)) {
        return std::nullopt;
    }
    // CRYPTO_memcmp takes the same time wherever the bytes differ, so the comparison does not leak
    // anything about the secret through its duration.
    if (CRYPTO_memcmp(shared.constData(), QByteArray(kKeySize, '\0').constData(), kKeySize) == 0) {
        return std::nullopt;
    }
    return shared;
}

// HKDF-SHA256 in one of its two modes.
std::optional<QByteArray> hkdf(int mode, const QByteArray& key, const QByteArray* salt,
                               const QByteArray* info, int length) {
    std::unique_ptr<EVP_KDF, KdfFree> kdf(EVP_KDF_fetch(nullptr, OSSL_KDF_NAME_HKDF, nullptr));
    if (!kdf) return std::nullopt;
    std::unique_ptr<EVP_KDF_CTX, KdfContextFree> context(EVP_KDF_CTX_new(kdf.get()));
    if (!context) return std::nullopt;
    char digest[] = "SHA256";
    // Room for mode, digest, key, salt, info and the end marker; another parameter needs a larger
    // array. The entries hold pointers and not copies, so everything they point to must live until
    // EVP_KDF_derive returns.
    OSSL_PARAM params[6];
    int at = 0;
    params[at++] = OSSL_PARAM_construct_int(OSSL_KDF_PARAM_MODE, &mode);
    params[at++] = OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0);
    params[at++] = OSSL_PARAM_construct_octet_string(
        OSSL_KDF_PARAM_KEY, const_cast<char*>(key.constData()), std::size_t(key.size()));
    // No salt is HKDF's string of zeros, as an empty one is.
    if (salt != nullptr && !salt->isEmpty()) {
        params[at++] = OSSL_PARAM_construct_octet_string(
            OSSL_KDF_PARAM_SALT, const_cast<char*>(salt->constData()), std::size_t(salt->size()));
    }
    if (info != nullptr && !info->isEmpty()) {
        params[at++] = OSSL_PARAM_construct_octet_string(
            OSSL_KDF_PARAM_INFO, const_cast<char*>(info->constData()), std::size_t(info->size()));
    }
    params[at] = OSSL_PARAM_construct_end();
    QByteArray out(length, '\0');
    if (EVP_KDF_derive(context.get(), bytes(out), std::size_t(length), params) != 1)
        return std::nullopt;
    return out;
}

std::optional<QByteArray> labeledExtract(const QByteArray& suite, const QByteArray& salt,
                                         const char* label, const QByteArray& ikm) {
    // The label and suite are part of the input, so the same secret used for two purposes gives
    // unrelated results.
    const QByteArray labeled = kVersion + suite + QByteArray(label) + ikm;
    // Extracting yields exactly one SHA-256 digest, which is 32 bytes.
    return hkdf(EVP_KDF_HKDF_MODE_EXTRACT_ONLY, labeled, &salt, nullptr, 32);
}

std::optional<QByteArray> labeledExpand(const QByteArray& suite,
                                        const std::optional<QByteArray>& prk, const char* label,
                                        const QByteArray& info, int length) {
    // Taking an optional lets a failed extraction pass through, so callers can check once after
    // several expansions.
    if (!prk) return std::nullopt;
    QByteArray labeled;
    // The output length comes first, high byte first: 32 is written as 00 20 and 12 as 00 0c. A
    // different length therefore changes the whole output and does not just cut it short.
    labeled.append(char((length >> 8) & 0xff)).append(char(length & 0xff));
    labeled += kVersion + suite + QByteArray(label) + info;
    return hkdf(EVP_KDF_HKDF_MODE_EXPAND_ONLY, *prk, nullptr, &labeled, length);
}

// The KEM's shared secret of a Diffie-Hellman result and the context
// enc || pkRm.
std::optional<QByteArray> extractAndExpand(const QByteArray& dh, const QByteArray& kemContext) {
    // The first step condenses the raw Diffie-Hellman result into a uniform key; the second ties
    // it to the two public keys in the context.
    const std::optional<QByteArray> prk = labeledExtract(kKemSuite, QByteArray(), "eae_prk", dh);
    return labeledExpand(kKemSuite, prk, "shared_secret", kemContext, kKeySize);
}

// The base mode's key schedule over a shared secret (no pre-shared key).
std::optional<SenderContext> keySchedule(SenderContext context, const QByteArray& info) {
    // The identifier of the pre-shared key is empty in this mode, but its hash still has a place
    // in the context.
    const std::optional<QByteArray> pskIDHash =
        labeledExtract(kHpkeSuite, QByteArray(), "psk_id_hash", QByteArray());
    const std::optional<QByteArray> infoHash =
        labeledExtract(kHpkeSuite, QByteArray(), "info_hash", info);
    if (!pskIDHash || !infoHash) return std::nullopt;
    // One mode byte and two 32-byte hashes make 65 bytes. Since `info` is hashed in, both sides
    // must pass the same value to reach the same keys.
    context.keyScheduleContext = QByteArray(1, kModeBase) + *pskIDHash + *infoHash;
    // The shared secret goes in as the salt; the input itself, where a pre-shared key would go, is
    // empty.
    const std::optional<QByteArray> secret =
        labeledExtract(kHpkeSuite, context.sharedSecret, "secret", QByteArray());
    const auto key = labeledExpand(kHpkeSuite, secret, "key", context.keyScheduleContext, 32);
    const auto nonce =
        labeledExpand(kHpkeSuite, secret, "base_nonce", context.keyScheduleContext, kNonceSize);
    const auto exporter = labeledExpand(kHpkeSuite, secret, "exp", context.keyScheduleContext, 32);
    // The fields are filled only once all the values exist, so a partly derived context is never
    // returned. `enc` and the shared secret come along from the argument.
    if (!secret || !key || !nonce || !exporter) return std::nullopt;
    context.secret = *secret;
    context.key = *key;
    context.baseNonce = *nonce;
    context.exporterSecret = *exporter;
    return context;
}

// ChaCha20-Poly1305 in either direction; the tag follows the ciphertext.
std::optional<QByteArray> aead(bool encrypt, const QByteArray& key, const QByteArray& nonce,
                               const QByteArray& aad, const QByteArray& input) {
    // The cipher reads a fixed number of bytes through these pointers, so the sizes must be right
    // before it starts.
    if (key.size() != 32 || nonce.size() != kNonceSize) return std::nullopt;
    // Input shorter than the tag cannot be valid, and it would make the body's length below
    // negative.
    if (!encrypt && input.size() < kTagSize) return std::nullopt;
    std::unique_ptr<EVP_CIPHER_CTX, CipherFree> context(EVP_CIPHER_CTX_new());
    if (!context ||
        EVP_CipherInit_ex(context.get(), EVP_chacha20_poly1305(), nullptr, nullptr, nullptr,
                          encrypt ? 1 : 0) != 1 ||
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_AEAD_SET_IVLEN, kNonceSize, nullptr) != 1 ||
        EVP_CipherInit_ex(context.get(), nullptr, nullptr, bytes(key), bytes(nonce), -1) != 1) {
        return std::nullopt;
    }
    const QByteArray body = encrypt ? input : input.left(input.size() - kTagSize);
    int written = 0;
    // A null output marks the data as authenticated but not encrypted; it has to go in before the
    // body.
    if (!aad.isEmpty() &&
        EVP_CipherUpdate(context.get(), nullptr, &written, bytes(aad), aad.size()) != 1) {
        return std::nullopt;
    }
    // The buffer has room for the tag in both directions: encrypting 5 bytes returns 5 + kTagSize,
    // while decrypting cuts the result back to the 5.
    QByteArray out(body.size() + kTagSize, '\0');
    int total = 0;
    if (!body.isEmpty()) {
        if (EVP_CipherUpdate(context.get(), bytes(out), &written, bytes(body), body.size()) != 1)
            return std::nullopt;
        total = written;
    }
    if (!encrypt) {
        QByteArray tag = input.right(kTagSize);
        // The expected tag must be set before EVP_CipherFinal_ex, which does the comparison. On a
        // mismatch that call fails and the bytes decrypted so far are dropped with `out`.
        if (EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_AEAD_SET_TAG, kTagSize, tag.data()) != 1) {
            return std::nullopt;
        }
    }
    if (EVP_CipherFinal_ex(context.get(), bytes(out) + total, &written) != 1) return std::nullopt;
    total += written;
    if (!encrypt) return out.left(total);
    // The tag exists only after the final call; it is written straight after the ciphertext.
    if (EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_AEAD_GET_TAG, kTagSize, bytes(out) + total) !=
        1) {
        return std::nullopt;
    }
    out.resize(total + kTagSize);
    return out;
}

}  // namespace

std::optional<QByteArray> generatePrivateKey() {
    Key key(EVP_PKEY_Q_keygen(nullptr, nullptr, "X25519"));
    if (!key) return std::nullopt;
    QByteArray raw(kKeySize, '\0');
    std::size_t size = raw.size();
    if (EVP_PKEY_get_raw_private_key(key.get(), bytes(raw), &size) != 1 ||
        size != std::size_t(kKeySize)) {
        return std::nullopt;
    }
    return raw;
}

std::optional<QByteArray> publicKeyOf(const QByteArray& privateRaw) {
    const Key key = privateKey(privateRaw);
    if (!key) return std::nullopt;
    return rawPublic(key.get());
}

std::optional<SenderContext> setupBaseSender(const QByteArray& recipientPublicKey,
                                             const QByteArray& info,
                                             const std::optional<QByteArray>& ephemeralPrivateKey) {
    const Key recipient = publicKey(recipientPublicKey);
    if (!recipient) return std::nullopt;
    // A key passed in makes the result repeatable. With the same recipient and `info` it gives the
    // same message key and nonce again, so it must not be used for two different messages.
    const std::optional<QByteArray> ephemeralRaw =
        ephemeralPrivateKey ? ephemeralPrivateKey : generatePrivateKey();
    if (!ephemeralRaw) return std::nullopt;
    const Key ephemeral = privateKey(*ephemeralRaw);
    if (!ephemeral) return std::nullopt;
    const std::optional<QByteArray> enc = rawPublic(ephemeral.get());
    const std::optional<QByteArray> dh = agree(ephemeral.get(), recipient.get());
    if (!enc || !dh) return std::nullopt;
    SenderContext context;
    context.enc = *enc;
    // The encapsulated key comes first and the recipient's second; openFirst has to join them in
    // the same order.
    const std::optional<QByteArray> shared = extractAndExpand(*dh, *enc + recipientPublicKey);
    if (!shared) return std::nullopt;
    context.sharedSecret = *shared;
    return keySchedule(std::move(context), info);
}

// Meant for a single message per context: no sequence number is kept, so a second call would
// encrypt under the same key and nonce.
std::optional<QByteArray> sealFirst(const SenderContext& context, const QByteArray& aad,
                                    const QByteArray& plaintext) {
    // Sequence number 0: the nonce is the base nonce itself.
    return aead(true, context.key, context.baseNonce, aad, plaintext);
}

std::optional<QByteArray> openFirst(const QByteArray& recipientPrivateKey, const QByteArray& enc,
                                    const QByteArray& info, const QByteArray& aad,
                                    const QByteArray& ciphertext) {
    const Key recipient = privateKey(recipientPrivateKey);
    const Key ephemeral = publicKey(enc);
    if (!recipient || !ephemeral) return std::nullopt;
    // The recipient's public key is worked out from the private one, so the caller need not supply
    // it to rebuild the sender's context.
    const std::optional<QByteArray> recipientPublic = rawPublic(recipient.get());
    // The roles are reversed from setupBaseSender, but X25519 gives the same result for either
    // private key with the other's public key.
    const std::optional<QByteArray> dh = agree(recipient.get(), ephemeral.get());
    if (!recipientPublic || !dh) return std::nullopt;
    SenderContext context;
    context.enc = enc;
    const std::optional<QByteArray> shared = extractAndExpand(*dh, enc + *recipientPublic);
    if (!shared) return std::nullopt;
    context.sharedSecret = *shared;
    const std::optional<SenderContext> scheduled = keySchedule(std::move(context), info);
    if (!scheduled) return std::nullopt;
    // If `enc`, `info` or `aad` differs from what the sender used, the tag does not match and
    // nothing is returned.
    return aead(false, scheduled->key, scheduled->baseNonce, aad, ciphertext);
}

}  // namespace palomir::settings::hpke
