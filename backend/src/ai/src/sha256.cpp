/*
 * Computes a file's SHA-256 as lower-case hexadecimal text and checks whether a given text has
 * that form. The file is streamed through one digest context in blocks, so memory use does not
 * grow with file size. File failures come back as an Error, while digest failures are contract
 * checks.
 */
#include "palomir/ai/sha256.hpp"

#include <fmt/format.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace palomir::ai {
namespace {

constexpr std::size_t k_read_size = 1048576;

Error read_error(const std::filesystem::path& path, std::string reason) {
    return Error(ErrorCode::file_read_failed, "the file cannot be read")
        .with_detail("path", path.string())
        .with_detail("reason", std::move(reason));
}

struct HashedFileCloser {
    void operator()(std::FILE* file) const noexcept { std::fclose(file); }
};

struct DigestContextFree {
    void operator()(EVP_MD_CTX* context) const noexcept { EVP_MD_CTX_free(context); }
};

}  // namespace

Result<std::string> file_sha256(const std::filesystem::path& path) {
    std::unique_ptr<std::FILE, HashedFileCloser> file(std::fopen(path.c_str(), "rb"));
    if (!file) return read_error(path, "it cannot be opened");
    std::unique_ptr<EVP_MD_CTX, DigestContextFree> context(EVP_MD_CTX_new());
    // Only an allocation failure makes these fail.
    PALOMIR_CHECK(
        context != nullptr && EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) == 1,
        "a SHA-256 digest context can be made");
    std::vector<unsigned char> buffer(k_read_size);
    for (;;) {
        const std::size_t count = std::fread(buffer.data(), 1, buffer.size(), file.get());
        if (count > 0) {
            PALOMIR_CHECK(EVP_DigestUpdate(context.get(), buffer.data(), count) == 1,
                          "SHA-256 takes any bytes");
        }
        // A short count means the end or an error. A file of exactly 2097152 bytes fills two
        // blocks and ends on a third read of 0 bytes.
        if (count < buffer.size()) break;
    }
    // Without this check, a read that broke off midway would yield the digest of a truncated file
    // as if it were whole.
    if (std::ferror(file.get()) != 0 || std::feof(file.get()) == 0) {
        return read_error(path, "a read failed");
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    PALOMIR_CHECK(EVP_DigestFinal_ex(context.get(), digest, &length) == 1 && length == 32,
                  "SHA-256 gives 32 bytes");
    std::string text;
    text.reserve(64);
    // Zero padding keeps two digits per byte (10 becomes "0a"), so 32 bytes always give 64
    // characters.
    for (unsigned int i = 0; i < length; ++i)
        fmt::format_to(std::back_inserter(text), "{:02x}", digest[i]);
    return text;
}

bool is_usable_sha256(std::string_view text) {
    if (text.size() != 64) return false;
    const bool hexadecimal = std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
    });
    // Upper-case digits fail the test above, and 64 zeros are refused here although they are
    // well-formed.
    return hexadecimal && text.find_first_not_of('0') != std::string_view::npos;
}

}  // namespace palomir::ai
