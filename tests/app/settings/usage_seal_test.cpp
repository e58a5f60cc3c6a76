// The usage seal: the suite's published base-mode test vector (RFC 9180,
// Appendix A.2.1), our envelopes opened by the recipient's side, and the key
// texts that make no seal.
#include "palomir/settings/usage_seal.hpp"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QString>

#include "palomir/settings/usage_hpke.hpp"

namespace palomir::settings {
namespace {

// Gives raw bytes. The vector's texts are in lower case because toHex() writes lower case and the
// results are compared as text.
QByteArray hex(const char* text) { return QByteArray::fromHex(QByteArray(text)); }

// RFC 9180 A.2.1: DHKEM(X25519, HKDF-SHA256), HKDF-SHA256, ChaCha20Poly1305,
// mode 0.
struct Vector {
    const char* info = "4f6465206f6e2061204772656369616e2055726e";
    const char* skEm = "f4ec9b33b792c372c1d2c2063507b684ef925b8c75a42dbcbf57d63ccd381600";
    const char* pkEm = "1afa08d3dec047a643885163f1180476fa7ddb54c6a8029ea33f95796bf2ac4a";
    const char* skRm = "8057991eef8f1f1af18f4a9491d16a1ce333f695d4db8e38da75975c4478e0fb";
    const char* pkRm = "4310ee97d88cc1f088a5576c77ab0cf5c3ac797f3d95139c6c84b5429c59662a";
    // The same bytes as pkEm: with X25519 the encapsulated key is the ephemeral public key itself.
    const char* enc = "1afa08d3dec047a643885163f1180476fa7ddb54c6a8029ea33f95796bf2ac4a";
    const char* sharedSecret = "0bb6202e9deea7bd6d04b1f90d84b28bfff86969887a6487502c23681ad6ccda";
    // The leading 00 is the mode byte; the hashes of the key schedule follow it.
    const char* keyScheduleContext =
        "00431df6cd95e11ff49d7013563baf7f11588c75a6611ee2a4404a49306ae4cfc5b69c5718a60cc5876c358d3f"
        "7fc31ddb598503f6"
        "7be58ea1e798c0bb19eb9796";
    const char* secret = "5b91a9d7700eb95d3494d6050e41a1c799f041d1610f40f2c4b5d7f4fb1e67b4";
    const char* key = "ad2744de8e17f4ebba575b3f5f5a8fa1f69c2a07f6e7500bc60ca6e3e3ec1c91";
    // Twelve bytes. The nonce of a message is this value XORed with its sequence number, so the
    // first message, number 0, uses it unchanged.
    const char* baseNonce = "5c4d98150661b848853b547f";
    const char* exporterSecret = "a3b191af09f9883c5e9c636b55b6a1e038ec9e5ff6a8d290d9e4e875da01443a";
    // Sequence number 0.
    const char* pt = "4265617574792069732074727574682c20747275746820626561757479";
    const char* aad = "436f756e742d30";
    // 45 bytes: the 29 of the plaintext and a 16-byte tag. The literal is split in the middle of a
    // byte, so the pieces have meaning only when joined.
    const char* ct =
        "1c5250d8034ec2b784ba2cfd69dbdb8af406cfe3ff938e131f0def8c8b60b4db21993c62ce81883d2dd1b51a2"
        "8";
};

// Fixed values, so that separate calls give equal JSON; the tests seal one call's report and
// compare the opened bytes with another's.
UsageReport report() {
    UsageDay day;
    day.date = QStringLiteral("2026-03-09");
    day.minutes = 17;
    day.uses = {{QStringLiteral("adjust.exposure"), 4}};
    return UsageReport::of(day, QStringLiteral("2026-01"));
}

TEST(UsageHpke, KeyScheduleAndCiphertextEqualThePublishedVector) {
    const Vector v;
    EXPECT_EQ(hpke::publicKeyOf(hex(v.skEm)), hex(v.pkEm));
    EXPECT_EQ(hpke::publicKeyOf(hex(v.skRm)), hex(v.pkRm));
    // The ephemeral private key is passed in, which makes the otherwise random setup repeatable
    // and comparable with the vector.
    const std::optional<hpke::SenderContext> context =
        hpke::setupBaseSender(hex(v.pkRm), hex(v.info), hex(v.skEm));
    ASSERT_TRUE(context);
    // The intermediate values are compared in the order they are derived, so the first mismatch
    // points to the step that went wrong.
    EXPECT_EQ(context->enc.toHex(), QByteArray(v.enc));
    EXPECT_EQ(context->sharedSecret.toHex(), QByteArray(v.sharedSecret));
    EXPECT_EQ(context->keyScheduleContext.toHex(), QByteArray(v.keyScheduleContext));
    EXPECT_EQ(context->secret.toHex(), QByteArray(v.secret));
    EXPECT_EQ(context->key.toHex(), QByteArray(v.key));
    EXPECT_EQ(context->baseNonce.toHex(), QByteArray(v.baseNonce));
    EXPECT_EQ(context->exporterSecret.toHex(), QByteArray(v.exporterSecret));
    EXPECT_EQ(hpke::sealFirst(*context, hex(v.aad), hex(v.pt))->toHex(), QByteArray(v.ct));

    // The recipient's side opens the published ciphertext, and nothing altered.
    EXPECT_EQ(hpke::openFirst(hex(v.skRm), hex(v.enc), hex(v.info), hex(v.aad), hex(v.ct)),
              hex(v.pt));
    QByteArray altered = hex(v.ct);
    // One flipped bit is enough: the tag covers the whole ciphertext, so opening gives nothing
    // rather than a partly wrong text.
    altered[3] = char(altered[3] ^ 1);
    EXPECT_FALSE(hpke::openFirst(hex(v.skRm), hex(v.enc), hex(v.info), hex(v.aad), altered));
    EXPECT_FALSE(
        hpke::openFirst(hex(v.skRm), hex(v.enc), QByteArray("other info"), hex(v.aad), hex(v.ct)));
}

TEST(UsageSeal, TheVectorsEphemeralKeyGivesItsEncapsulatedKey) {
    const Vector v;
    // This is pkRm in base64, as the check of publicKey() below confirms.
    const std::optional<UsageSeal> seal =
        UsageSeal::fromKeyText(QStringLiteral("QxDul9iMwfCIpVdsd6sM9cOseX89lROcbIS1QpxZZio="));
    ASSERT_TRUE(seal);
    EXPECT_EQ(seal->publicKey(), hex(v.pkRm));
    // SHA-256 of pkRm begins 9e07479c8d8279a4.
    EXPECT_EQ(seal->keyID(), QStringLiteral("9e07479c8d8279a4"));
    // The second argument replaces the random ephemeral key. The encapsulated key then equals the
    // vector's, but the sealed bytes cannot, because info and plaintext differ; they are opened
    // instead of compared.
    const std::optional<UsageEnvelope> envelope = seal->seal(report(), hex(v.skEm));
    ASSERT_TRUE(envelope);
    EXPECT_EQ(envelope->encapsulated, hex(v.enc));
    EXPECT_EQ(envelope->key, QStringLiteral("9e07479c8d8279a4"));
    EXPECT_EQ(envelope->format, 1);
    // The info text is written out here and not taken from the seal, so a change to it fails this
    // test. The receiver must use the same info and the same empty additional data, or nothing
    // opens.
    EXPECT_EQ(hpke::openFirst(hex(v.skRm), envelope->encapsulated,
                              QByteArrayLiteral("palomir usage v1"), {}, envelope->sealed),
              report().jsonData());
}

TEST(UsageSeal, OurReceiverOpensOurEnvelopesAndEachSealDiffers) {
    const std::optional<QByteArray> privateKey = hpke::generatePrivateKey();
    ASSERT_TRUE(privateKey);
    // The key text carries the public half alone; the private half stays here to play the
    // receiver.
    const QByteArray publicKey = *hpke::publicKeyOf(*privateKey);
    const std::optional<UsageSeal> seal =
        UsageSeal::fromKeyText(QString::fromLatin1(publicKey.toBase64()));
    ASSERT_TRUE(seal);
    EXPECT_EQ(UsageSeal::info(), QByteArrayLiteral("palomir usage v1"));
    // Sixteen characters, so no terminating zero has slipped into the info bytes.
    EXPECT_EQ(UsageSeal::info().size(), 16);

    const QByteArray json = *report().jsonData();
    const std::optional<UsageEnvelope> first = seal->seal(report());
    const std::optional<UsageEnvelope> second = seal->seal(report());
    ASSERT_TRUE(first && second);
    // Sealing adds just the 16-byte tag, so the length of the JSON can be told from the envelope.
    EXPECT_EQ(first->sealed.size(), json.size() + 16);
    EXPECT_EQ(first->encapsulated.size(), 32);
    // Without a given ephemeral key each seal draws a new one, so equal reports give different
    // envelopes. The key ID depends on the recipient's key alone and stays equal.
    EXPECT_NE(first->encapsulated, second->encapsulated);
    EXPECT_NE(first->sealed, second->sealed);
    EXPECT_EQ(first->key, second->key);
    for (const UsageEnvelope& envelope : {*first, *second}) {
        EXPECT_EQ(hpke::openFirst(*privateKey, envelope.encapsulated, UsageSeal::info(), {},
                                  envelope.sealed),
                  json);
    }
    // Another private key opens nothing.
    EXPECT_FALSE(hpke::openFirst(*hpke::generatePrivateKey(), first->encapsulated,
                                 UsageSeal::info(), {}, first->sealed));
}

TEST(UsageSeal, KeyTextsThatMakeNoSeal) {
    // 44 characters for 32 bytes. The 31-byte and 33-byte keys below also take 44, so the length
    // of the text cannot tell them apart and the decoded size has to be checked.
    const QString good = QStringLiteral("QxDul9iMwfCIpVdsd6sM9cOseX89lROcbIS1QpxZZio=");
    ASSERT_TRUE(UsageSeal::fromKeyText(good));
    // Whitespace is refused before, after and inside the text, and nothing is trimmed or repaired.
    // In the last text but one, "-" stands in place of the padding.
    const QString refused[] = {
        good + QLatin1Char('\n'),
        QLatin1Char(' ') + good,
        good.left(22) + QLatin1Char('\n') + good.mid(22),
        QString::fromLatin1(QByteArray(31, '\x07').toBase64()),
        QString::fromLatin1(QByteArray(33, '\x07').toBase64()),
        good.left(43),  // no padding
        QStringLiteral("QxDul9iMwfCIpVdsd6sM9cOseX89lROcbIS1QpxZZio-"),
        QString(),
    };
    for (const QString& text : refused)
        EXPECT_FALSE(UsageSeal::fromKeyText(text)) << text.toStdString();
}

TEST(UsageSeal, RefusesTheAllZeroSharedSecretAndAReportWithoutJson) {
    // The zero point has small order: every agreement with it is all zeros.
    const std::optional<UsageSeal> zero =
        UsageSeal::fromKeyText(QString::fromLatin1(QByteArray(32, '\0').toBase64()));
    // The key text is well formed and has the right size, so it does make a seal; the refusal
    // comes later, when the agreement is computed.
    ASSERT_TRUE(zero);
    EXPECT_FALSE(zero->seal(report()));
    EXPECT_FALSE(hpke::setupBaseSender(QByteArray(32, '\0'), UsageSeal::info(),
                                       *hpke::generatePrivateKey()));

    const std::optional<UsageSeal> seal =
        UsageSeal::fromKeyText(QStringLiteral("QxDul9iMwfCIpVdsd6sM9cOseX89lROcbIS1QpxZZio="));
    UsageReport unwritable = report();
    // A lone surrogate leaves the report without JSON, and sealing passes that failure on as an
    // empty result.
    unwritable.day = QString(QChar(0xd800));
    EXPECT_FALSE(seal->seal(unwritable));
}

}  // namespace
}  // namespace palomir::settings
