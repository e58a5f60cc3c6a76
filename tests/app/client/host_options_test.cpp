// The options record as the backend reads it, checked at its byte offsets.

#include "palomir/client/host_options.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

namespace palomir::client {
namespace {

// What one entry saw, copied while the record lived.
struct Seen {
    // One entry for each text slot, indexed by Slot. No value stands for a null pointer, which
    // differs from a pointer to an empty text.
    std::array<std::optional<std::string>, 9> texts;
    // The flags and the memory start at values that differ from the expected defaults, so a field
    // that was never read cannot pass for a zero.
    std::uint8_t readOnly = 0xff;
    std::uint8_t headless = 0xff;
    std::uint8_t modelsReadOnly = 0xff;
    std::uint64_t memory = 1;
};

// The text slots by offset, in the record's order.
constexpr std::size_t kTextOffsets[9] = {0, 8, 16, 24, 40, 48, 56, 64, 96};
// The enumerators index both kTextOffsets and Seen::texts, so the three must keep the same order:
// source is 6, and entry 6 of the offsets is 56.
enum Slot { kernel, home, thumbnails, sockets, baked, models, source, temporary, library };

// Reads by fixed offset and not by member name. A member that moved within the struct would still
// compile by name, but here its value would turn up in the wrong place.
Seen see(const PalomirHostOptions& options) {
    return withCOptions(options, [](const palomir_host_options* record) {
        const auto* bytes = reinterpret_cast<const unsigned char*>(record);
        Seen seen;
        for (int slot = 0; slot < 9; ++slot) {
            const char* text = nullptr;
            // Copied with memcpy, as the bytes cannot be read as a pointer directly without
            // breaking the aliasing rules.
            std::memcpy(&text, bytes + kTextOffsets[slot], sizeof text);
            if (text != nullptr) seen.texts[slot] = text;
        }
        // The flags are single bytes at 32, 72 and 88, and the memory takes the eight bytes from
        // 80; this is why the text offsets jump from 24 to 40 and from 64 to 96.
        seen.readOnly = bytes[32];
        seen.headless = bytes[72];
        seen.modelsReadOnly = bytes[88];
        std::memcpy(&seen.memory, bytes + 80, sizeof seen.memory);
        return seen;
    });
}

// Takes a plain path, not URL text, so spaces and letters outside ASCII need no escaping by the
// caller.
QUrl folder(const char* path) { return QUrl::fromLocalFile(QString::fromUtf8(path)); }

TEST(HostOptions, DefaultsAreNullPointersAndZeros) {
    const Seen seen = see(PalomirHostOptions());
    for (const auto& text : seen.texts) EXPECT_FALSE(text.has_value());
    EXPECT_EQ(seen.readOnly, 0);
    EXPECT_EQ(seen.headless, 0);
    EXPECT_EQ(seen.modelsReadOnly, 0);
    EXPECT_EQ(seen.memory, 0u);
}

TEST(HostOptions, EveryFieldReachesItsSlot) {
    struct Case {
        const char* name;
        PalomirHostOptions options;
        Slot slot;
        const char* text;
    };
    PalomirHostOptions spaces;
    spaces.home = folder("/home/ann/My Photos");
    PalomirHostOptions letters;
    letters.thumbnailCache = folder("/home/ann/Café/Über 写真");
    PalomirHostOptions slash;
    slash.socketDirectory = QUrl(QStringLiteral("file:///run/user/1000/palomir/"));
    PalomirHostOptions percent;
    // The URL's %25 is an escaped percent sign and %20 a space, so the backend has to get the
    // decoded path "/data/100% done".
    percent.bakedResultsDirectory = QUrl(QStringLiteral("file:///data/100%25%20done"));
    PalomirHostOptions query;
    // The model source is passed on as a whole URL with its query, while the folders arrive as
    // local paths.
    query.modelSource = QUrl(QStringLiteral("https://models.example/v1/?channel=beta&arch=x86_64"));
    PalomirHostOptions rest;
    // Four rows share this record. Each field has a different text, so two slots that were swapped
    // would both fail.
    rest.kernelLibrary = folder("/opt/palomir/lib/libpalomir_kernels.so");
    rest.modelsDirectory = folder("/m");
    rest.temporaryFolders = folder("/t");
    rest.libraryFolder = folder("/l");
    const Case cases[] = {
        {"spaces in a path", spaces, home, "/home/ann/My Photos"},
        {"non-ASCII letters in a path", letters, thumbnails, "/home/ann/Café/Über 写真"},
        {"a folder URL ending in a slash", slash, sockets, "/run/user/1000/palomir/"},
        {"percent signs stay plain", percent, baked, "/data/100% done"},
        {"a model source with a query", query, source,
         "https://models.example/v1/?channel=beta&arch=x86_64"},
        {"the kernel library", rest, kernel, "/opt/palomir/lib/libpalomir_kernels.so"},
        {"the models folder", rest, models, "/m"},
        {"the temporary folders", rest, temporary, "/t"},
        {"the library folder", rest, library, "/l"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Seen seen = see(c.options);
        // Ends the test on a null slot, because the next line dereferences the value.
        ASSERT_TRUE(seen.texts[c.slot].has_value());
        EXPECT_EQ(*seen.texts[c.slot], c.text);
    }
}

TEST(HostOptions, FlagsAndMemory) {
    // The arguments are positional: the checks below find the first in the kernel slot, the second
    // in the home slot and the true in the read-only flag.
    const PalomirHostOptions readOnly(folder("/k.so"), folder("/home/ann"), std::nullopt, true,
                                      std::nullopt);
    Seen seen = see(readOnly);
    EXPECT_EQ(seen.readOnly, 1);
    EXPECT_EQ(seen.modelsReadOnly, 0);
    EXPECT_EQ(seen.headless, 0);
    EXPECT_EQ(*seen.texts[kernel], "/k.so");
    EXPECT_EQ(*seen.texts[home], "/home/ann");
    EXPECT_FALSE(seen.texts[sockets].has_value());

    PalomirHostOptions models;
    models.modelsReadOnly = true;
    // This is 2^34. Its lower 32 bits are all zero, so a value cut to 32 bits would arrive as 0
    // and be noticed.
    models.memory = 17179869184ull;
    seen = see(models);
    EXPECT_EQ(seen.readOnly, 0);
    EXPECT_EQ(seen.modelsReadOnly, 1);
    EXPECT_EQ(seen.memory, 17179869184ull);
}

TEST(HostOptions, TheEntrysResultComesBackAlsoWhenItRefuses) {
    // A refusing entry gets the same record; the copies go with the record
    // either way (the address sanitizer reports any that stayed).
    PalomirHostOptions options;
    options.home = folder("/home/ann");
    // The return type follows the callback: a Seen in the tests above, a bool here, handed back
    // unchanged.
    const bool created = withCOptions(options, [](const palomir_host_options* record) {
        EXPECT_STREQ(record->home, "/home/ann");
        return false;
    });
    EXPECT_FALSE(created);
}

TEST(HostOptions, Equality) {
    PalomirHostOptions a;
    PalomirHostOptions b;
    EXPECT_EQ(a, b);
    a.home = folder("/home/ann");
    EXPECT_NE(a, b) << "a set and an unset folder differ";
    b.home = folder("/home/ann");
    EXPECT_EQ(a, b);
    // The homes are equal again at this point, so only the memory can make the two differ.
    b.memory = 1;
    EXPECT_NE(a, b);
}

}  // namespace
}  // namespace palomir::client
