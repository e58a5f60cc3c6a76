/*
 * Exercises the store of lens profiles, from import through listing, reading and caching to
 * deletion. A profile is identified by the hash of its file's bytes and stored as a Zstandard
 * frame. Reading the stored file checks the frame and unpacks it, and loading goes on to check the
 * hash and parse the text, with a small cache for the parsed result. Deletion depends on history:
 * a profile that a history entry links is only marked, others are purged. Several tests write to
 * the tables directly to reach states an import would not produce.
 */
#include "palomir/catalog/lens_profiles.hpp"

#include <gtest/gtest.h>
#include <zstd.h>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "palomir/catalog/lens_assignments.hpp"
#include "palomir/io/lens_profile.hpp"
#include "resource_fixture.hpp"

namespace palomir::catalog {
namespace {

using testing::bytes_of;
using testing::detail_text;
using testing::Measurement;
using testing::Names;
using testing::profile_text;

// `bytes` as a Zstandard frame; without its content size when asked.
std::vector<std::byte> frame_of(std::span<const std::byte> bytes, bool with_size) {
    // The bound is the largest size the compressed data can take, so the frame fits whatever the
    // input; it is cut to its real length at the end.
    std::vector<std::byte> frame(ZSTD_compressBound(bytes.size()));
    ZSTD_CCtx* context = ZSTD_createCCtx();
    // Zstandard writes the content size into the frame header by default when it is known. Turning
    // the flag off gives a valid frame whose unpacked size cannot be read beforehand.
    ZSTD_CCtx_setParameter(context, ZSTD_c_contentSizeFlag, with_size ? 1 : 0);
    const std::size_t size =
        ZSTD_compress2(context, frame.data(), frame.size(), bytes.data(), bytes.size());
    ZSTD_freeCCtx(context);
    EXPECT_EQ(ZSTD_isError(size), 0u);
    frame.resize(size);
    return frame;
}

class LensProfiles : public testing::ResourceTest {
  protected:
    // Imports the profile text as `file_name`; the record.
    LensProfileRecord import(const std::string& text, std::string_view file_name = "lens.lcp") {
        Result<ImportedLensProfile> imported =
            import_lens_profile(catalog_, file_name, bytes_of(text));
        EXPECT_TRUE(imported.ok()) << describe_error(imported.error());
        // After a failed import the test goes on with an empty record, because ASSERT cannot be
        // used in a function that returns a value.
        return imported.ok() ? imported->record : LensProfileRecord{};
    }

    // Replaces the stored file behind the catalog's back, leaving the identifier and the other
    // columns as they were.
    void set_data(const std::string& id, std::span<const std::byte> blob) {
        // An empty span may have no data, which would bind NULL.
        if (blob.empty()) {
            run("UPDATE lens_profiles SET data = x'' WHERE profile_id = ?",
                {detail::text_parameter(id)});
            return;
        }
        run("UPDATE lens_profiles SET data = ? WHERE profile_id = ?",
            {blob, detail::text_parameter(id)});
    }

    // The reason is given twice, in the message and as a detail, and both must agree. It is
    // returned so that the caller can compare it with the one expected.
    std::string failure_reason(const Error& error) {
        EXPECT_EQ(error.code(), ErrorCode::internal);
        EXPECT_EQ(error.message(),
                  "the stored lens profile cannot be read: " + detail_text(error, "reason"));
        return detail_text(error, "reason");
    }
};

TEST_F(LensProfiles, ImportingTheSameBytesTwiceKeepsTheFirstRecord) {
    const std::string text =
        profile_text({Measurement{.lens = "RF24-105mm", .profile_name = "Canon RF 24-105"}});
    Result<ImportedLensProfile> first = import_lens_profile(catalog_, "first.lcp", bytes_of(text));
    ASSERT_TRUE(first.ok()) << describe_error(first.error());
    EXPECT_TRUE(first->added);
    // The identifier depends on the bytes alone, not on the file name, which is why the second
    // import below finds the first record.
    EXPECT_EQ(first->record.profile_id, document::lens_profile_content_hash(bytes_of(text)));
    EXPECT_EQ(first->record.name, "Canon RF 24-105");
    EXPECT_EQ(first->record.file_name, "first.lcp");
    EXPECT_EQ(*lens_profile_record(catalog_, first->record.profile_id), first->record);

    Result<ImportedLensProfile> second =
        import_lens_profile(catalog_, "second.lcp", bytes_of(text));
    ASSERT_TRUE(second.ok());
    EXPECT_FALSE(second->added);
    // The name "second.lcp" is not kept anywhere: the record returned is the first one, with its
    // file name and import time.
    EXPECT_EQ(second->record, first->record);
    EXPECT_EQ(count("SELECT count(*) FROM lens_profiles"), 1);

    // The stored file is the imported one, packed.
    Result<std::vector<std::byte>> data = lens_profile_data(catalog_, first->record.profile_id);
    ASSERT_TRUE(data.ok()) << describe_error(data.error());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(data->data()), data->size()), text);
    EXPECT_LT(count("SELECT length(data) FROM lens_profiles"),
              static_cast<std::int64_t>(text.size()));
}

TEST_F(LensProfiles, ImportRefusesAnEmptyFileNameBeforeLookingAtTheBytes) {
    // Both arguments are wrong in this call. The error is about the name and not about decoding,
    // which shows that the name is checked first.
    const Result<ImportedLensProfile> unnamed =
        import_lens_profile(catalog_, "", bytes_of("not a profile"));
    ASSERT_FALSE(unnamed.ok());
    EXPECT_EQ(unnamed.error().code(), ErrorCode::invalid_argument);
    EXPECT_EQ(detail_text(unnamed.error(), "argument"), "file_name");
    EXPECT_EQ(detail_text(unnamed.error(), "reason"), "a profile is imported from a file");

    const Result<ImportedLensProfile> garbage =
        import_lens_profile(catalog_, "x.lcp", bytes_of("not a profile"));
    ASSERT_FALSE(garbage.ok());
    EXPECT_EQ(garbage.error().code(), ErrorCode::decode_failed);
    EXPECT_EQ(count("SELECT count(*) FROM lens_profiles"), 0);
}

TEST_F(LensProfiles, TheRecordHoldsWhatTheFileTells) {
    const LensProfileRecord unnamed =
        import(profile_text({Measurement{.focal_length = 35}, Measurement{.focal_length = 18},
                             Measurement{.camera = "Canon EOS R6", .focal_length = 50}}),
               "Wide 18-35.lcp");
    // No measurement gives a profile name or a lens, so the name comes from the file, without its
    // extension. A profile name comes first when there is one, then the lens.
    EXPECT_EQ(unnamed.name, "Wide 18-35");
    // The range spans all measurements whatever their order: 35, 18 and 50 give 18 to 50.
    EXPECT_EQ(unnamed.focal_minimum, 18);
    EXPECT_EQ(unnamed.focal_maximum, 50);
    EXPECT_EQ(unnamed.measurements, 3u);
    EXPECT_TRUE(unnamed.raw);
    EXPECT_FALSE(unnamed.pictures);
    // The first two measurements name no camera and get the helper's default. A camera that occurs
    // twice is listed once.
    EXPECT_EQ(unnamed.cameras, (std::vector<std::string>{"Canon EOS R5", "Canon EOS R6"}));
    EXPECT_TRUE(unnamed.lenses.empty());
    EXPECT_EQ(lens_profiles(catalog_)->at(0).name, "Wide 18-35");
    // Two columns are checked with one number: raw is 1 and pictures is 0, so 1 * 10 + 0 gives 10.
    EXPECT_EQ(count("SELECT raw * 10 + pictures FROM lens_profiles"), 10);

    const LensProfileRecord pictures = import(profile_text(
        {Measurement{.lens = "Prime", .raw = false}, Measurement{.lens = "Prime", .raw = true}}));
    // Zero at both ends means that the measurements give no focal length.
    EXPECT_EQ(pictures.focal_minimum, 0);
    EXPECT_EQ(pictures.focal_maximum, 0);
    EXPECT_TRUE(pictures.raw);
    EXPECT_TRUE(pictures.pictures);
    EXPECT_EQ(pictures.name, "Prime");
    EXPECT_EQ(pictures.lenses, std::vector<std::string>{"Prime"});
}

// A list is stored as one text with an item per line, so a line break inside an item has to become
// a space: "B\nC" is stored as "B C". Empty items are lost on reading, which means the result can
// differ from the list that was joined.
TEST(LensProfileLines, JoinAndSplitRoundTrip) {
    struct Case {
        std::vector<std::string> items;
        std::string stored;
        std::vector<std::string> read;
    };
    // An empty item at the front leaves no trace in the stored text, while a later one leaves its
    // line break: "X" and "" give "X\n". Splitting skips the empty pieces in both forms.
    const std::vector<Case> cases = {
        {{}, "", {}},
        {{"A", "B\nC"}, "A\nB C", {"A", "B C"}},
        {{"", "X"}, "X", {"X"}},
        {{"X", ""}, "X\n", {"X"}},
        {{"X", "", "Y"}, "X\n\nY", {"X", "Y"}},
        {{"\nA\n"}, " A ", {" A "}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        EXPECT_EQ(detail::join_lines(c.items), c.stored);
        EXPECT_EQ(detail::split_lines(c.stored), c.read);
    }
}

TEST_F(LensProfiles, TheListingSkipsDeletedProfilesAndOrdersNamesWithoutCase) {
    const LensProfileRecord b = import(profile_text({Measurement{.lens = "b lens"}}));
    const LensProfileRecord a1 = import(profile_text({Measurement{.lens = "A lens"}}));
    const LensProfileRecord a2 =
        import(profile_text({Measurement{.lens = "X", .profile_name = "a lens"}}));
    const LensProfileRecord gone = import(profile_text({Measurement{.lens = "0 gone"}}));
    const VersionId version = add_version();
    // The link keeps the deleted profile's row in the table. The listing must therefore skip it by
    // its mark; otherwise "0 gone" would come first.
    ASSERT_TRUE(write_history(version, 1, Names{.lens_profile = gone.profile_id}).ok());
    ASSERT_TRUE(delete_lens_profile(catalog_, gone.profile_id).ok());

    Result<std::vector<LensProfileRecord>> listed = lens_profiles(catalog_);
    ASSERT_TRUE(listed.ok()) << describe_error(listed.error());
    std::vector<std::string> ids;
    for (const LensProfileRecord& record : *listed) ids.push_back(record.profile_id);
    // "A lens" and "a lens" are equal without case, and the tie is settled by the identifier.
    // Identifiers are hashes, so the test works out which of the two is smaller instead of
    // assuming it.
    const auto [first, second] = std::minmax(a1.profile_id, a2.profile_id);
    EXPECT_EQ(ids, (std::vector<std::string>{first, second, b.profile_id}));
}

TEST_F(LensProfiles, PhotosCountVersionsWhoseCurrentRevisionLinksTheProfile) {
    const LensProfileRecord profile = import(profile_text({Measurement{.lens = "Zoom"}}));
    const VersionId current = add_version();
    const VersionId earlier = add_version();
    ASSERT_TRUE(write_history(current, 1, Names{.lens_profile = profile.profile_id}).ok());
    ASSERT_TRUE(write_history(earlier, 1, Names{.lens_profile = profile.profile_id}).ok());
    // The second revision links no profile, so this version no longer counts, although its first
    // revision still does link it. That leaves one photo.
    ASSERT_TRUE(write_history(earlier, 2, Names{}).ok());

    EXPECT_EQ(lens_profile_record(catalog_, profile.profile_id)->photos, 1u);
    EXPECT_EQ(lens_profiles(catalog_)->at(0).photos, 1u);
    EXPECT_EQ(*versions_using_lens_profile(catalog_, profile.profile_id),
              std::vector<VersionId>{current});
}

TEST_F(LensProfiles, ABlobThatIsNotAStoredFileDoesNotLoad) {
    const std::string text = profile_text({Measurement{.lens = "Zoom"}});
    const std::string id = import(text).profile_id;
    // One byte more than the limit. The spaces pack into a small frame, so it is the size declared
    // in the frame and not the length of the blob that gets it refused.
    const std::string large(io::k_max_lens_profile_size + 1, ' ');
    // A proper frame to cut short. Losing the last 8 bytes leaves the header with its content size
    // whole, so the frame passes the first check and fails during decompression, with the other
    // reason.
    const std::vector<std::byte> packed = frame_of(bytes_of(text), true);
    struct Case {
        const char* label;
        std::vector<std::byte> blob;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {"no content size", frame_of(bytes_of(text), false), "it is not a file the library stored"},
        {"larger than a profile", frame_of(bytes_of(large), true),
         "it is not a file the library stored"},
        {"no frame", std::vector<std::byte>(bytes_of(text).begin(), bytes_of(text).end()),
         "it is not a file the library stored"},
        {"empty", {}, "it is not a file the library stored"},
        {"cut short", std::vector<std::byte>(packed.begin(), packed.end() - 8),
         "it does not decompress"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        set_data(id, c.blob);
        const Result<std::vector<std::byte>> data = lens_profile_data(catalog_, id);
        ASSERT_FALSE(data.ok());
        EXPECT_EQ(failure_reason(data.error()), c.reason);
        EXPECT_EQ(detail_text(data.error(), "id"), id);
        // Loading reads the stored file in the same way, so a bad blob must give the same reason
        // through both functions.
        const auto loaded = load_lens_profile(catalog_, id);
        ASSERT_FALSE(loaded.ok());
        EXPECT_EQ(failure_reason(loaded.error()), c.reason);
    }
}

TEST_F(LensProfiles, LoadingChecksTheFileAgainstItsIdentifier) {
    const std::string text = profile_text({Measurement{.lens = "Zoom", .focal_length = 24}});
    const std::string id = import(text).profile_id;
    const std::string other = profile_text({Measurement{.lens = "Other"}});
    // This frame is well formed and holds a valid profile, just not the one the identifier was
    // made from. The hash is the one thing that can tell.
    set_data(id, frame_of(bytes_of(other), true));

    // The stored file comes back as it is; the parsed profile does not.
    Result<std::vector<std::byte>> data = lens_profile_data(catalog_, id);
    ASSERT_TRUE(data.ok()) << describe_error(data.error());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(data->data()), data->size()), other);
    const auto loaded = load_lens_profile(catalog_, id);
    ASSERT_FALSE(loaded.ok());
    EXPECT_EQ(failure_reason(loaded.error()), "it does not match its identifier");

    // A file that hashes to its identifier but no longer parses.
    const std::string garbage = "not a profile any more";
    // The row gets the hash of the unreadable text as its identifier, so the hash check passes and
    // the parser is reached.
    const std::string garbage_id = document::lens_profile_content_hash(bytes_of(garbage));
    // The span points into a temporary vector. It stays valid for this call, since the temporary
    // lives until the end of the full statement; it must not be stored for later use.
    run("UPDATE lens_profiles SET profile_id = ?, data = ? WHERE profile_id = ?",
        {detail::text_parameter(garbage_id),
         std::span<const std::byte>(frame_of(bytes_of(garbage), true)),
         detail::text_parameter(id)});
    const auto unparsed = load_lens_profile(catalog_, garbage_id);
    ASSERT_FALSE(unparsed.ok());
    // The parser's own message is passed on as the reason, so the expected text is taken from the
    // parser and not written out here.
    EXPECT_EQ(failure_reason(unparsed.error()),
              io::read_lens_profile(bytes_of(garbage)).error().message());

    EXPECT_EQ(load_lens_profile(catalog_, id).error().code(), ErrorCode::not_found);
}

TEST_F(LensProfiles, LoadingGoesThroughACacheOfEightProfiles) {
    std::vector<std::string> ids;
    // Ten profiles are two more than the cache holds, enough to force evictions. The number in the
    // lens name makes their bytes, and so their identifiers, different.
    for (int i = 0; i < 10; ++i) {
        ids.push_back(
            import(profile_text({Measurement{.lens = "Cached " + std::to_string(i)}})).profile_id);
    }
    const auto load = [&](int i) {
        Result<std::shared_ptr<const io::LensProfile>> loaded = load_lens_profile(catalog_, ids[i]);
        EXPECT_TRUE(loaded.ok()) << describe_error(loaded.error());
        return loaded.ok() ? *loaded : nullptr;
    };

    // Holding on to this pointer keeps the parsed profile alive after its eviction. A profile
    // parsed later can then not land at the same address, which makes the pointer comparisons
    // below reliable.
    const std::shared_ptr<const io::LensProfile> first = load(0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->lenses, std::vector<std::string>{"Cached 0"});
    EXPECT_EQ(load(0), first);  // a hit: the same parsed profile

    // Seven more keep profile 0 cached; its use makes it the most recent.
    for (int i = 1; i <= 7; ++i) load(i);
    EXPECT_EQ(load(0), first);
    // From least to most recently used the cache now holds 2, 3, 4, 5, 6, 7, 0, 1. It is full, so
    // loading 8 pushes out 2 and loading 9 pushes out 3, while 0 and 1 stay.
    const std::shared_ptr<const io::LensProfile> second = load(1);
    // Two more push out the least recently used: 2 and then 3.
    load(8);
    load(9);
    EXPECT_EQ(load(0), first);
    EXPECT_EQ(load(1), second);
    EXPECT_NE(load(0), nullptr);

    // Profile 0 is evicted once eight others were used after it.
    for (int i = 2; i <= 9; ++i) load(i);
    // Profiles 2 to 9 are eight others, as many as the cache holds, so this load has to read and
    // parse the stored file again. The result is a new object with equal content.
    const std::shared_ptr<const io::LensProfile> reloaded = load(0);
    EXPECT_NE(reloaded, first);
    EXPECT_EQ(*reloaded, *first);

    // A cached profile whose row is gone is no longer there.
    ASSERT_TRUE(delete_lens_profile(catalog_, ids[0]).ok());
    EXPECT_EQ(count("SELECT count(*) FROM lens_profiles WHERE profile_id = ?",
                    {detail::text_parameter(ids[0])}),
              0);
    // The load just before put this profile back in the cache, so loading must look at the table
    // first and not answer from the cache alone.
    const auto purged = load_lens_profile(catalog_, ids[0]);
    ASSERT_FALSE(purged.ok());
    EXPECT_EQ(purged.error().code(), ErrorCode::not_found);
    EXPECT_EQ(detail_text(purged.error(), "entity"), "lens_profile");
}

TEST_F(LensProfiles, DeletingKeepsALinkedProfileAndPurgesWhatNothingLinks) {
    const LensProfileRecord linked = import(profile_text({Measurement{.lens = "Linked"}}));
    const LensProfileRecord loose = import(profile_text({Measurement{.lens = "Loose"}}));
    const LensProfileRecord earlier = import(profile_text({Measurement{.lens = "Earlier"}}));
    const VersionId version = add_version();
    ASSERT_TRUE(write_history(version, 1, Names{.lens_profile = linked.profile_id}).ok());
    const VersionId other = add_version();
    ASSERT_TRUE(write_history(other, 1, Names{.lens_profile = earlier.profile_id}).ok());
    ASSERT_TRUE(assign_lens_profile(catalog_, "Linked", linked.profile_id).ok());

    // A linked profile is marked and stays readable, because the history still needs it to render
    // its revision. Its assignments go all the same, so the lens no longer leads to it.
    ASSERT_TRUE(delete_lens_profile(catalog_, linked.profile_id).ok());
    const Result<LensProfileRecord> kept = lens_profile_record(catalog_, linked.profile_id);
    ASSERT_TRUE(kept.ok());
    EXPECT_TRUE(kept->deleted);
    EXPECT_TRUE(lens_assignments(catalog_)->empty());
    EXPECT_TRUE(load_lens_profile(catalog_, linked.profile_id).ok());
    EXPECT_TRUE(lens_profile_data(catalog_, linked.profile_id).ok());

    // For a second deletion the marked profile counts as not there, even though its row still
    // exists and can be read.
    const Status again = delete_lens_profile(catalog_, linked.profile_id);
    ASSERT_FALSE(again.ok());
    EXPECT_EQ(again.error().code(), ErrorCode::not_found);
    EXPECT_EQ(detail_text(again.error(), "entity"), "lens_profile");

    // Deleted while linked, then unlinked: the next deletion purges it too.
    ASSERT_TRUE(delete_lens_profile(catalog_, earlier.profile_id).ok());
    // Removing the link purges nothing by itself. The deletion of another profile then sweeps out
    // both rows, its own and the marked one that nothing links any more, which leaves the linked
    // profile alone in the table.
    run("DELETE FROM history WHERE version_id = ?", {other.value()});
    ASSERT_TRUE(delete_lens_profile(catalog_, loose.profile_id).ok());
    EXPECT_EQ(count("SELECT count(*) FROM lens_profiles"), 1);
    EXPECT_EQ(lens_profile_record(catalog_, earlier.profile_id).error().code(),
              ErrorCode::not_found);
}

TEST_F(LensProfiles, ImportingTheBytesOfADeletedProfileBringsItBack) {
    const std::string text = profile_text({Measurement{.lens = "Zoom"}});
    Result<ImportedLensProfile> first = import_lens_profile(catalog_, "zoom.lcp", bytes_of(text));
    ASSERT_TRUE(first.ok());
    const std::string id = first->record.profile_id;
    const VersionId version = add_version();
    ASSERT_TRUE(write_history(version, 1, Names{.lens_profile = id}).ok());
    // The import time is set back before the deletion, so a later import that wrote a new time
    // would be noticed.
    run("UPDATE lens_profiles SET imported_at = '2020-01-01T00:00:00Z'");
    ASSERT_TRUE(delete_lens_profile(catalog_, id).ok());

    Result<ImportedLensProfile> back = import_lens_profile(catalog_, "again.lcp", bytes_of(text));
    ASSERT_TRUE(back.ok()) << describe_error(back.error());
    // Bringing a profile back counts as adding it, unlike importing one that was present all
    // along. The old row is used again: file name and import time stay those of the first import,
    // and "again.lcp" is dropped.
    EXPECT_TRUE(back->added);
    EXPECT_FALSE(back->record.deleted);
    EXPECT_EQ(back->record.file_name, "zoom.lcp");
    EXPECT_EQ(back->record.imported_at, "2020-01-01T00:00:00Z");
    // The history entry linked the profile throughout, so the photo counts again as soon as the
    // mark is gone.
    EXPECT_EQ(back->record.photos, 1u);
    EXPECT_EQ(count("SELECT deleted FROM lens_profiles"), 0);
}

}  // namespace
}  // namespace palomir::catalog
