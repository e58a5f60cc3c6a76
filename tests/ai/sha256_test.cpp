// SHA-256 of files and the digests the store accepts.

#include "palomir/ai/sha256.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include "temp_dir.hpp"

namespace palomir::ai {
namespace {

using palomir::testing::TempDir;
using palomir::testing::write_text_file;

// EVP_Digest hashes the whole buffer in one call and sets length to the number of bytes written,
// 32 for SHA-256, so the text has 64 digits. The width in {:02x} keeps a leading zero: the byte 10
// becomes "0a", not "a".
std::string one_shot_sha256(std::string_view bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EXPECT_EQ(EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr), 1);
    std::string text;
    for (unsigned int i = 0; i < length; ++i) text += fmt::format("{:02x}", digest[i]);
    return text;
}

TEST(FileSha256, DigestsFilesOfEverySize) {
    TempDir dir;
    const struct {
        std::string content;
        std::string expected;
    } known[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    };
    for (const auto& c : known) {
        write_text_file(dir / "file", c.content);
        EXPECT_EQ(file_sha256(dir / "file").value(), c.expected);
    }
    // Across and exactly at the 1 MiB read size.
    for (const std::size_t size : {std::size_t{1048576}, std::size_t{2621441}}) {
        std::string content(size, '\0');
        // The bytes run from 0 to 250 and repeat every 251, which does not divide 1048576, so each
        // MiB starts elsewhere in the pattern: the first with 0, the second with 101, the third
        // with 202. Blocks that were skipped, repeated or swapped would therefore change the
        // digest. The second size is two and a half MiB plus one byte, so it ends within a block.
        for (std::size_t i = 0; i < size; ++i) content[i] = static_cast<char>(i * 31 % 251);
        write_text_file(dir / "large", content);
        EXPECT_EQ(file_sha256(dir / "large").value(), one_shot_sha256(content)) << size;
    }
}

TEST(FileSha256, ReportsFilesThatCannotBeRead) {
    TempDir dir;
    const Result<std::string> missing = file_sha256(dir / "missing");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().code(), ErrorCode::file_read_failed);
    EXPECT_EQ(missing.error().message(), "the file cannot be read");
    EXPECT_EQ(std::get<std::string>(missing.error().details().at("reason")), "it cannot be opened");
    EXPECT_EQ(std::get<std::string>(missing.error().details().at("path")),
              (dir / "missing").string());

    // On Linux a folder can be opened for reading and fails only when it is read, which is why the
    // reason differs from that of a missing file.
    const Result<std::string> folder = file_sha256(dir.path());
    ASSERT_FALSE(folder.ok());
    EXPECT_EQ(std::get<std::string>(folder.error().details().at("reason")), "a read failed");
}

TEST(UsableSha256, IsSixtyFourLowerCaseHexadecimalDigitsNotAllZero) {
    const struct {
        std::string text;
        bool usable;
    } cases[] = {
        {std::string(64, 'a'), true},
        {"ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad", true},
        {std::string(63, '0') + "1", true},
        {std::string(64, '0'), false},
        {std::string(64, 'A'), false},
        {std::string(63, 'a'), false},
        {std::string(65, 'a'), false},
        {std::string(63, 'a') + "g", false},
        {"", false},
    };
    // The text of 63 zeros and a 1 passes, so zeros are refused only when nothing else is there.
    for (const auto& c : cases) EXPECT_EQ(is_usable_sha256(c.text), c.usable) << c.text;
}

}  // namespace
}  // namespace palomir::ai
