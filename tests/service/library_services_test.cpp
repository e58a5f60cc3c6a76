// The catalog's library resources through host calls on a real catalog:
// lookup tables from Cube files and Hald pictures, lens profiles with their
// assignment and deletion jobs, and mask pictures, with the files written by
// the test; the conversions of preset files' tables; the read-only host and
// the catalog's socket.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "library_fixture.hpp"
#include "palomir/document/message.hpp"
#include "palomir/service/lut_service.hpp"
#include "socket_test_client.hpp"

namespace palomir::service {
namespace {

namespace fs = std::filesystem;
using catalog::testing::detail_text;
using catalog::testing::Measurement;
using catalog::testing::profile_text;
using testing::cube_text;
using testing::hald_png;
using testing::LibraryServices;
using testing::png_of;
using testing::write_bytes;
using testing::write_text;

// Identity is the table together with its two encodings. The same file therefore gives one entry
// when imported again alike, and a second one when its encodings differ.
TEST_F(LibraryServices, LookupTablesImportOnceByTableAndEncodingsAndKeepTheirFirstName) {
    // The extra dot checks that only the last extension is dropped: "Warm.Film.cube" is named
    // "Warm.Film".
    write_text(files_ / "Warm.Film.cube", cube_text(0.05));
    write_bytes(files_ / "identity.png", hald_png());

    const Result<v1::ImportLutResponse> first =
        import_lut(files_ / "Warm.Film.cube", "arri_logc3", "srgb");
    ASSERT_TRUE(first.ok()) << describe_error(first.error());
    EXPECT_TRUE(first.value().added());
    EXPECT_EQ(first.value().lut().name(), "Warm.Film");
    EXPECT_EQ(first.value().lut().file_name(), "Warm.Film.cube");
    EXPECT_EQ(first.value().lut().title(), "Warm look");
    EXPECT_TRUE(first.value().lut().renders());

    // The new name is ignored: the answer describes the entry that is already there, with `added`
    // false.
    const Result<v1::ImportLutResponse> again =
        import_lut(files_ / "Warm.Film.cube", "arri_logc3", "srgb", "Another name");
    ASSERT_TRUE(again.ok());
    EXPECT_FALSE(again.value().added());
    EXPECT_EQ(again.value().lut().lut_id(), first.value().lut().lut_id());
    EXPECT_EQ(again.value().lut().name(), "Warm.Film");

    // The same bytes with other encodings are another table with another identifier. From display
    // values to display values it is kept but reported as not rendering, unlike the first one.
    const Result<v1::ImportLutResponse> display =
        import_lut(files_ / "Warm.Film.cube", "srgb", "rec709");
    ASSERT_TRUE(display.ok());
    EXPECT_TRUE(display.value().added());
    EXPECT_NE(display.value().lut().lut_id(), first.value().lut().lut_id());
    EXPECT_FALSE(display.value().lut().renders());

    const Result<v1::ImportLutResponse> hald = import_lut(files_ / "identity.png", "srgb", "srgb");
    ASSERT_TRUE(hald.ok()) << describe_error(hald.error());
    // The picture's 64 pixels are 4 * 4 * 4 entries, so the cube has 4 a side and three
    // dimensions.
    EXPECT_EQ(hald.value().lut().size(), 4U);
    EXPECT_EQ(hald.value().lut().dimension(), 3U);

    const Result<v1::ListLutsResponse> listed =
        call<v1::ListLutsResponse>("palomir.v1.LutService/ListLuts", v1::ListLutsRequest());
    ASSERT_TRUE(listed.ok());
    // Four imports leave three entries, as the second one added nothing. Two of the three share
    // the name "Warm.Film", so a name does not identify a table.
    ASSERT_EQ(listed.value().luts_size(), 3);
    EXPECT_EQ(listed.value().luts(0).name(), "Warm.Film");
    EXPECT_EQ(listed.value().luts(2).name(), "identity");

    // A table in use stays; an unused one goes, once.
    v1::Operation use;
    use.mutable_set_parameter()->set_adjustment("lut");
    use.mutable_set_parameter()->set_parameter("lut");
    use.mutable_set_parameter()->mutable_value()->set_reference(first.value().lut().lut_id());
    // Has to run before the deletions: the reference in version 1 is what makes the first of them
    // fail.
    apply("1", use);
    struct Case {
        std::string id;
        std::optional<ErrorCode> code;  // none: deleted
        std::string message;
    };
    // The order matters, since the second table is listed twice: its first deletion succeeds and
    // the next one finds nothing.
    const Case deletions[] = {
        {first.value().lut().lut_id(), ErrorCode::invalid_argument, "an argument is not valid"},
        {display.value().lut().lut_id(), std::nullopt, ""},
        {display.value().lut().lut_id(), ErrorCode::not_found, "the catalog has no such entry"},
    };
    for (const Case& deletion : deletions) {
        v1::DeleteLutRequest request;
        request.set_lut_id(deletion.id);
        const Result<v1::DeleteLutResponse> deleted =
            call<v1::DeleteLutResponse>("palomir.v1.LutService/DeleteLut", request);
        // An empty code stands for success, so there is no error to compare and the loop moves on.
        if (!deletion.code.has_value()) {
            EXPECT_TRUE(deleted.ok()) << describe_error(deleted.error());
            continue;
        }
        ASSERT_FALSE(deleted.ok());
        EXPECT_EQ(deleted.error().code(), *deletion.code);
        EXPECT_EQ(deleted.error().message(), deletion.message);
    }
}

// Each case has a single thing wrong and expects the text for it, and the list at the end shows
// that no refused import left an entry behind.
TEST_F(LibraryServices, LookupTableImportsAreRefusedWithTheirTexts) {
    write_text(files_ / "look.cube", cube_text(0.0));
    // The same content as look.cube under another extension, so the refusal can only come from the
    // name.
    write_text(files_ / "look.txt", cube_text(0.0));
    // Larger than any table: refused before it is read.
    write_text(files_ / "huge.cube", cube_text(0.0));
    // Grows the file to one byte over 64 MiB: 64 * 1048576 + 1 = 67108865, the number in the
    // expected text.
    fs::resize_file(files_ / "huge.cube", (std::uintmax_t{64} << 20) + 1);
    struct Case {
        std::string name;
        std::string path;
        std::string input;
        std::string output;
        std::string argument;
        std::string reason;
    };
    // Encodings are matched with regard to case, so "sRGB" is refused where "srgb" is known. In
    // the fourth case both encodings are known and it is their combination that is turned down.
    const Case cases[] = {
        {"relative path", "Files/look.cube", "srgb", "srgb", "path",
         "the path of the file is absolute"},
        {"encoding in other case", (files_ / "look.cube").string(), "sRGB", "srgb",
         "input_encoding", "'sRGB' is not an encoding (ListLutEncodings)"},
        {"no output encoding", (files_ / "look.cube").string(), "srgb", "", "output_encoding",
         "'' is not an encoding (ListLutEncodings)"},
        {"display to scene", (files_ / "look.cube").string(), "srgb", "arri_logc3", "(none)",
         "a table from display-referred to scene-referred values has no place in the pipeline"},
        {"no lookup table", (files_ / "look.txt").string(), "srgb", "srgb", "(none)",
         "the extension is not .cube, .png, .tif, or .tiff"},
        {"too large", (files_ / "huge.cube").string(), "srgb", "srgb", "(none)",
         "it holds 67108865 bytes, more than 67108864"},
    };
    for (const Case& test : cases) {
        // Names the case in each failure message, as the checks below are the same for all.
        SCOPED_TRACE(test.name);
        const Result<v1::ImportLutResponse> refused =
            import_lut(test.path, test.input, test.output);
        ASSERT_FALSE(refused.ok());
        // "(none)" marks refusals that are not about one argument; for these just the reason is
        // compared.
        if (test.argument != "(none)") {
            EXPECT_EQ(detail_text(refused.error(), "argument"), test.argument);
        }
        EXPECT_EQ(detail::reason_of(refused.error()), test.reason);
    }
    const Result<v1::ListLutsResponse> listed =
        call<v1::ListLutsResponse>("palomir.v1.LutService/ListLuts", v1::ListLutsRequest());
    ASSERT_TRUE(listed.ok());
    EXPECT_EQ(listed.value().luts_size(), 0);
}

// Takes a table through its message form and back, then damages one part of the message at a time.
// No catalog is involved.
TEST(LutData, ConvertsBothWaysAndRefusesDamagedTables) {
    const document::LutDefinition lut = catalog::testing::lut_definition(
        3, 2, 0.1F, color::LutEncoding::acescct, color::LutEncoding::srgb);
    // The name is handed in separately, because a definition carries a title but no name.
    const v1::LutData data = detail::lut_data_message(lut, "Shown");
    EXPECT_EQ(data.name(), "Shown");
    // The values travel as one byte string with four bytes for each.
    EXPECT_EQ(data.values().size(), lut.table.values.size() * 4);
    const Result<document::LutDefinition> back = detail::lut_definition_from_data(data);
    ASSERT_TRUE(back.ok()) << describe_error(back.error());
    // The identifier has to survive the round trip, as it is checked against the hash of the data
    // and encodings. Any value changed on the way would break it.
    EXPECT_EQ(back.value().identifier, lut.identifier);
    EXPECT_EQ(back.value().table.values, lut.table.values);
    EXPECT_EQ(back.value().table.domain_max, lut.table.domain_max);
    EXPECT_EQ(back.value().table.title, lut.table.title);
    EXPECT_EQ(back.value().input_encoding, lut.input_encoding);

    // One entry fewer in domain_min, so a channel is left without its lower bound.
    v1::LutData two_domains = data;
    two_domains.mutable_domain_min()->RemoveLast();
    v1::LutData partial = data;
    // 10 bytes are two values of four bytes and half of a third.
    partial.set_values(std::string(10, '\0'));
    v1::LutData other_id = data;
    // The data stays untouched, so the mismatch with the hash is the one thing to find.
    other_id.set_lut_id("00112233445566778899aabbccddeeff");
    v1::LutData bad_encoding = data;
    // The encodings are part of the hash, so the identifier no longer fits either. The expected
    // reason shows that the encoding's name is looked at first.
    bad_encoding.set_output_encoding("Rec709");
    const std::pair<v1::LutData, std::string> refusals[] = {
        {two_domains, "a table has no domain for each channel or holds partial values"},
        {partial, "a table has no domain for each channel or holds partial values"},
        {other_id, "a table's identifier is not the hash of its data and encodings"},
        {bad_encoding, "'Rec709' is not an encoding (ListLutEncodings)"},
    };
    // Every refusal names "luts" as the argument, whichever field was damaged; the reason tells
    // them apart.
    for (const auto& [message, reason] : refusals) {
        const Result<document::LutDefinition> refused = detail::lut_definition_from_data(message);
        ASSERT_FALSE(refused.ok()) << reason;
        EXPECT_EQ(detail_text(refused.error(), "argument"), "luts");
        EXPECT_EQ(detail_text(refused.error(), "reason"), reason);
    }
}

// Follows one profile that no document uses through import, deletion and a second import. The
// steps build on each other, so their order counts.
TEST_F(LibraryServices, LensProfilesAreImportedDeletedAndRestored) {
    write_text(files_ / "lens.lcp", profile_text({Measurement{.lens = "LensX 50"}}));
    const Result<v1::ImportLensProfileResponse> first = import_profile(files_ / "lens.lcp");
    ASSERT_TRUE(first.ok()) << describe_error(first.error());
    EXPECT_TRUE(first.value().added());
    const std::string id = first.value().lens_profile().lens_profile_id();
    // A repeated import answers with the same identifier and `added` false, as with lookup tables.
    const Result<v1::ImportLensProfileResponse> again = import_profile(files_ / "lens.lcp");
    ASSERT_TRUE(again.ok());
    EXPECT_FALSE(again.value().added());
    EXPECT_EQ(again.value().lens_profile().lens_profile_id(), id);

    v1::DeleteLensProfileRequest deletion;
    deletion.set_lens_profile_id(id);
    deletion.set_actor(v1::ACTOR_USER);
    const Result<v1::DeleteLensProfileResponse> deleted = call<v1::DeleteLensProfileResponse>(
        "palomir.v1.LensProfileService/DeleteLensProfile", deletion);
    ASSERT_TRUE(deleted.ok()) << describe_error(deleted.error());
    // No document names the profile, so there is nothing to change and no job is started.
    EXPECT_EQ(deleted.value().job_id(), "");
    const Result<v1::ListLensProfilesResponse> listed = call<v1::ListLensProfilesResponse>(
        "palomir.v1.LensProfileService/ListLensProfiles", v1::ListLensProfilesRequest());
    ASSERT_TRUE(listed.ok());
    EXPECT_EQ(listed.value().lens_profiles_size(), 0);
    // The deleted profile counts as absent for a second deletion, just as it is gone from the
    // list.
    const Result<v1::DeleteLensProfileResponse> twice = call<v1::DeleteLensProfileResponse>(
        "palomir.v1.LensProfileService/DeleteLensProfile", deletion);
    ASSERT_FALSE(twice.ok());
    EXPECT_EQ(twice.error().code(), ErrorCode::not_found);

    // After a deletion the same file counts as added again, whereas the repeated import before it
    // did not.
    const Result<v1::ImportLensProfileResponse> restored = import_profile(files_ / "lens.lcp");
    ASSERT_TRUE(restored.ok());
    EXPECT_TRUE(restored.value().added());

    // Too large for a profile: refused before it is read.
    const fs::path huge = files_ / "huge.lcp";
    write_text(huge, "x");
    // 16 * 1048576 + 1 = 16777217 bytes, one over 16 MiB. The content would be no profile anyway,
    // but the reason given is the size.
    fs::resize_file(huge, (std::uintmax_t{16} << 20) + 1);
    const Result<v1::ImportLensProfileResponse> refused = import_profile(huge);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(detail_text(refused.error(), "reason"), "it is larger than a lens profile can be");

    // The profile is back in the catalog by now, so this deletion could succeed. What refuses it
    // is the missing actor alone.
    v1::DeleteLensProfileRequest no_actor = deletion;
    no_actor.set_actor(v1::ACTOR_UNSPECIFIED);
    const Result<v1::DeleteLensProfileResponse> unattributed = call<v1::DeleteLensProfileResponse>(
        "palomir.v1.LensProfileService/DeleteLensProfile", no_actor);
    ASSERT_FALSE(unattributed.ok());
    EXPECT_EQ(unattributed.error().message(), "the change has no actor");
}

// Assignment and deletion answer at once with a job id, and the documents change in the job. Each
// check of documents therefore comes after finished_job.
TEST_F(LibraryServices, AssigningAndDeletingAProfileChangeTheLensDocumentsInJobs) {
    write_text(files_ / "one.lcp", profile_text({Measurement{.lens = "LensX 50"}}));
    // Another spelling of the same lens and another camera: a second profile, distinct from the
    // first, that fits the same photos.
    write_text(files_ / "two.lcp",
               profile_text({Measurement{.lens = "Lens X 50", .camera = "Other"}}));
    const std::string one =
        import_profile(files_ / "one.lcp").value().lens_profile().lens_profile_id();
    const std::string two =
        import_profile(files_ / "two.lcp").value().lens_profile().lens_profile_id();

    // Both spellings and the virtual copy: versions 1, 2 and 4.
    v1::PreviewLensProfileRequest preview;
    // Case and spaces do not count when lenses are compared: "lensx50" finds "LensX 50" and "Lens
    // X 50" alike.
    preview.set_lens("lensx50");
    preview.set_lens_profile_id(one);
    const Result<v1::PreviewLensProfileResponse> before = call<v1::PreviewLensProfileResponse>(
        "palomir.v1.LensProfileService/PreviewLensProfile", preview);
    ASSERT_TRUE(before.ok());
    // Two photos and the virtual copy make 3, so versions are counted rather than files.
    EXPECT_EQ(before.value().photos(), 3U);
    EXPECT_EQ(before.value().with_profile(), 0U);

    const Result<v1::AssignLensProfileResponse> assigned = assign("LensX 50", one, false);
    ASSERT_TRUE(assigned.ok()) << describe_error(assigned.error());
    // Waits for the job to end and gives its record with one result for each version it handled.
    const auto [job, items] = testing::finished_job(host_, assigned.value().job_id());
    EXPECT_EQ(job.type(), "assign_lens_profile");
    ASSERT_EQ(items.size(), 3U);
    for (const std::string version : {"1", "2", "4"})
        EXPECT_EQ(profile_of(version), one) << version;
    // Version 3 was taken with "Other 35", which the assignment must leave alone.
    EXPECT_EQ(profile_of("3"), "");

    struct Case {
        std::string name;
        std::string profile;
        bool replace;
        std::string reason;  // of every item; empty: committed
    };
    // The cases run on the state the earlier ones left. All three versions hold `one` at first, so
    // assigning it again changes nothing; `two` is then skipped because another profile is set,
    // and replaces it only when asked to.
    const Case cases[] = {
        {"same profile", one, false, "unchanged"},
        {"other profile kept", two, false, "other_profile"},
        {"other profile replaced", two, true, ""},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const Result<v1::AssignLensProfileResponse> started =
            assign("Lens X 50", test.profile, test.replace);
        ASSERT_TRUE(started.ok()) << describe_error(started.error());
        const auto [ended, results] = testing::finished_job(host_, started.value().job_id());
        // Skipped versions are listed as well, so there are 3 results in each case.
        ASSERT_EQ(results.size(), 3U);
        for (const v1::ItemResult& item : results) {
            EXPECT_EQ(item.reason(), test.reason) << item.item();
            // The outcome follows from the reason: a skipped item says why, while a committed one
            // has an empty reason.
            EXPECT_EQ(item.outcome(),
                      test.reason.empty() ? v1::ITEM_OUTCOME_SUCCEEDED : v1::ITEM_OUTCOME_SKIPPED);
        }
    }
    for (const std::string version : {"1", "2", "4"}) EXPECT_EQ(profile_of(version), two);

    // Deleting the profile in use takes it out of every document.
    v1::DeleteLensProfileRequest deletion;
    deletion.set_lens_profile_id(two);
    deletion.set_actor(v1::ACTOR_USER);
    const Result<v1::DeleteLensProfileResponse> deleted = call<v1::DeleteLensProfileResponse>(
        "palomir.v1.LensProfileService/DeleteLensProfile", deletion);
    ASSERT_TRUE(deleted.ok()) << describe_error(deleted.error());
    // Unlike the deletion of an unused profile, this one starts a job, with an item for each of
    // the three documents that named it.
    const auto [deleting, removed] = testing::finished_job(host_, deleted.value().job_id());
    EXPECT_EQ(deleting.type(), "delete_lens_profile");
    EXPECT_EQ(removed.size(), 3U);
    for (const std::string version : {"1", "2", "4"}) EXPECT_EQ(profile_of(version), "");

    // An empty profile only removes the assignment.
    const Result<v1::AssignLensProfileResponse> cleared = assign("LensX 50", "", false);
    ASSERT_TRUE(cleared.ok());
    // No document is to be changed by this, so the job id is empty.
    EXPECT_EQ(cleared.value().job_id(), "");
}

// Checks that lenses are matched by a key that ignores case and spaces, both for the assigned
// profile and for those that merely match.
TEST_F(LibraryServices, LensesListTheirAssignedAndMatchingProfilesByLensKey) {
    // One profile naming the lens twice, spelled differently.
    write_text(files_ / "both.lcp",
               profile_text({Measurement{.lens = "LensX 50"},
                             Measurement{.lens = "LENS X 50", .camera = "B"}}));
    const std::string id =
        import_profile(files_ / "both.lcp").value().lens_profile().lens_profile_id();
    // A further spelling, used by no photo. The job is not waited for: the list below shows the
    // assignment, which must be stored by the time this call answers.
    ASSERT_TRUE(assign("lensx 50", id, false).ok());
    const Result<v1::ListLensesResponse> lenses = call<v1::ListLensesResponse>(
        "palomir.v1.LensProfileService/ListLenses", v1::ListLensesRequest());
    ASSERT_TRUE(lenses.ok());
    // Lenses are listed as the photos spell them, so "LensX 50" and "Lens X 50" are two entries
    // although they share one key.
    ASSERT_EQ(lenses.value().lenses_size(), 3);
    for (const v1::Lens& lens : lenses.value().lenses()) {
        SCOPED_TRACE(lens.name());
        // Neither assigned nor matched; it shows that the profile is not offered for every lens.
        if (lens.name() == "Other 35") {
            EXPECT_EQ(lens.lens_profile_id(), "");
            EXPECT_EQ(lens.matching_profile_ids_size(), 0);
            continue;
        }
        EXPECT_EQ(lens.lens_profile_id(), id);
        // The profile names the lens in two measurements, and both lead to the same key. It must
        // still appear once.
        ASSERT_EQ(lens.matching_profile_ids_size(), 1);
        EXPECT_EQ(lens.matching_profile_ids(0), id);
    }
}

// Covers where a mask's values come from, the limit on its size and the rule that a used mask
// stays. The imports at the top supply the entries deleted and counted further down.
TEST_F(LibraryServices, MaskPicturesImportFromGreyOrTransparencyAndGoOnlyWhenUnused) {
    write_bytes(files_ / "grey.png", png_of(3, 2, 1, {0, 50, 100, 150, 200, 250}));
    // Two pixels of four channels; the last value of each, 10 and 200, is the transparency. As it
    // varies, the mask is taken from it and not from the colours.
    write_bytes(files_ / "alpha.png", png_of(2, 1, 4, {255, 255, 255, 10, 0, 0, 0, 200}));
    // Exactly at the limit of 8192 pixels, which is still accepted.
    write_bytes(files_ / "edge.png", png_of(8192, 1, 1, std::vector<std::uint8_t>(8192, 9)));
    // The header says 8193 pixels wide; the pixels are cut off.
    std::vector<std::uint8_t> long_png = png_of(8193, 1, 1, std::vector<std::uint8_t>(8193, 9));
    // The first 60 bytes hold the PNG signature and the header chunk, 33 bytes together, but not
    // all of the pixels. A refusal for the size rather than for damage shows that the header
    // decides before any decoding.
    long_png.resize(60);
    write_bytes(files_ / "long.png", long_png);

    const Result<v1::ImportMaskImageResponse> grey = import_mask(files_ / "grey.png");
    ASSERT_TRUE(grey.ok()) << describe_error(grey.error());
    EXPECT_TRUE(grey.value().added());
    EXPECT_FALSE(grey.value().image().from_transparency());
    EXPECT_EQ(grey.value().image().name(), "grey");
    // The same pixels give the existing entry, which keeps its first name "grey" and not
    // "Renamed".
    const Result<v1::ImportMaskImageResponse> again = import_mask(files_ / "grey.png", "Renamed");
    ASSERT_TRUE(again.ok());
    EXPECT_FALSE(again.value().added());
    EXPECT_EQ(again.value().image().name(), "grey");
    const Result<v1::ImportMaskImageResponse> alpha = import_mask(files_ / "alpha.png");
    ASSERT_TRUE(alpha.ok()) << describe_error(alpha.error());
    EXPECT_TRUE(alpha.value().image().from_transparency());
    const Result<v1::ImportMaskImageResponse> edge = import_mask(files_ / "edge.png");
    ASSERT_TRUE(edge.ok()) << describe_error(edge.error());
    EXPECT_EQ(edge.value().image().width(), 8192U);
    const Result<v1::ImportMaskImageResponse> too_long = import_mask(files_ / "long.png");
    ASSERT_FALSE(too_long.ok());
    EXPECT_EQ(too_long.error().message(), "the picture is too large for a mask");
    EXPECT_EQ(detail_text(too_long.error(), "reason"),
              "the long edge is 8193 pixels, more than 8192");

    // In use by a version's local adjustment.
    document::LocalAdjustment adjustment;
    adjustment.id = "masked";
    adjustment.amount = 100;
    // The reference sits in a selection part, the same place where a document's masks are looked
    // up for rendering.
    adjustment.selection.parts.push_back(document::SelectionPart{
        .kind = document::ImageMask{.image_id = grey.value().image().image_id(),
                                    .centre = {0.5, 0.5},
                                    .scale = 1,
                                    .rotation = 0},
        .mode = document::SelectionMode::add,
        .invert = false});
    // Goes through the host like any client's edit, so the operation is first turned into its
    // message form.
    apply("1", document::operation_message(
                   document::InsertLocalAdjustment{.index = 0, .local_adjustment = adjustment}));
    v1::DeleteMaskImageRequest used;
    used.set_image_id(grey.value().image().image_id());
    const Result<v1::DeleteMaskImageResponse> refused =
        call<v1::DeleteMaskImageResponse>("palomir.v1.MaskImageService/DeleteMaskImage", used);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(detail_text(refused.error(), "reason"),
              "a document, a history, or a preset references it");
    // Details are text, so the count is parsed. At least one version is asked for, as the exact
    // number is not what matters here.
    EXPECT_GE(std::stoi(detail_text(refused.error(), "versions")), 1);
    EXPECT_EQ(detail_text(refused.error(), "presets"), "(none)");

    v1::DeleteMaskImageRequest unused;
    // No document names this mask, so it can be deleted, and the repeated call finds nothing.
    unused.set_image_id(alpha.value().image().image_id());
    EXPECT_TRUE(
        call<v1::DeleteMaskImageResponse>("palomir.v1.MaskImageService/DeleteMaskImage", unused)
            .ok());
    const Result<v1::DeleteMaskImageResponse> gone =
        call<v1::DeleteMaskImageResponse>("palomir.v1.MaskImageService/DeleteMaskImage", unused);
    ASSERT_FALSE(gone.ok());
    EXPECT_EQ(gone.error().code(), ErrorCode::not_found);
    const Result<v1::ListMaskImagesResponse> listed = call<v1::ListMaskImagesResponse>(
        "palomir.v1.MaskImageService/ListMaskImages", v1::ListMaskImagesRequest());
    ASSERT_TRUE(listed.ok());
    // Three pictures were added: grey, alpha and edge. With alpha deleted two remain; the second
    // import of grey and the refused long picture count for nothing.
    EXPECT_EQ(listed.value().images_size(), 2);
}

// Sends the same services' methods as JSON lines through the socket, where field names take their
// lower camel case form such as inputEncoding.
TEST_F(LibraryServices, EveryReadMethodAndAnImportAnswerOverTheSocket) {
    write_text(files_ / "look.cube", cube_text(0.0));
    socket_test::LineClient client(socket_path());
    ASSERT_TRUE(client.connected());
    // Each string is the tail of a request: the method's name, then its parameters. The loop adds
    // the opening and the closing brace. The import stands before ListLuts, which must find its
    // entry "look".
    const std::string calls[] = {
        R"("palomir.v1.LutService/ListLutEncodings","params":{})",
        fmt::format(R"("palomir.v1.LutService/ImportLut","params":{{"path":"{}",)"
                    R"("inputEncoding":"srgb","outputEncoding":"srgb"}})",
                    (files_ / "look.cube").string()),
        R"("palomir.v1.LutService/ListLuts","params":{})",
        R"("palomir.v1.LensProfileService/ListLensProfiles","params":{})",
        R"("palomir.v1.LensProfileService/ListLenses","params":{})",
        R"("palomir.v1.LensProfileService/PreviewLensProfile","params":{"lens":"LensX 50"})",
        R"("palomir.v1.MaskImageService/ListMaskImages","params":{})",
    };
    // Paired with the calls by index, so an entry added to one array needs its partner at the same
    // place in the other.
    const std::string expected[] = {
        R"("labelKey":"lut_encoding.srgb.label")",
        R"("added":true)",
        R"("name":"look")",
        R"("lensProfiles":[])",
        R"("name":"LensX 50")",
        R"("photos":3)",
        R"("images":[])",
    };
    for (std::size_t i = 0; i < std::size(calls); ++i) {
        // The doubled braces are literal ones for fmt. The ids count from 1 while the index starts
        // at 0.
        ASSERT_TRUE(client.write_line(
            fmt::format(R"({{"jsonrpc":"2.0","id":{},"method":{}}})", i + 1, calls[i])));
        // One answer is read before the next request is written, so answers cannot get mixed up.
        const std::optional<std::string> answer = client.read_line();
        ASSERT_TRUE(answer.has_value()) << calls[i];
        // Looks for a fragment rather than the whole answer, so other fields and their order play
        // no part.
        EXPECT_NE(answer->find(expected[i]), std::string::npos) << *answer;
    }
}

// Needs no catalog: the writes are turned away before one would be used, and the list of encodings
// does not depend on one.
TEST(LibraryServicesReadOnly, WritesAreRefusedBeforeDecodingAndEncodingsServed) {
    HostOptions options;
    options.read_only = true;
    Host host(HostMode::in_process, options);
    for (const std::string method :
         {"LutService/ImportLut", "LutService/DeleteLut", "LensProfileService/ImportLensProfile",
          "LensProfileService/DeleteLensProfile", "LensProfileService/AssignLensProfile",
          "MaskImageService/ImportMaskImage", "MaskImageService/DeleteMaskImage"}) {
        // The bytes cannot be decoded: the low three bits of 0xff give wire type 7, which protobuf
        // does not have. Getting read_only_host instead of a decoding error shows that the host's
        // mode is checked first.
        const Result<std::string> answer =
            testing::call_and_wait(host, "palomir.v1." + method, "\xff not a message");
        ASSERT_FALSE(answer.ok());
        EXPECT_EQ(answer.error().code(), ErrorCode::read_only_host) << method;
    }
    // An empty string is the valid encoding of a request with no fields set. The read is answered
    // even on this host.
    const Result<v1::ListLutEncodingsResponse> encodings =
        testing::call_for<v1::ListLutEncodingsResponse>(
            host, "palomir.v1.LutService/ListLutEncodings", "");
    ASSERT_TRUE(encodings.ok());
    ASSERT_EQ(encodings.value().encodings_size(), 11);
    // `display` is a bool, so adding it up counts the display encodings: 3 of the 11.
    int display = 0;
    for (const v1::LutEncoding& encoding : encodings.value().encodings())
        display += encoding.display();
    EXPECT_EQ(display, 3);
    // Reading by position pins the order of the list as well as the entry's texts.
    EXPECT_EQ(encodings.value().encodings(3).id(), "acescct");
    EXPECT_EQ(encodings.value().encodings(3).label_key(), "lut_encoding.acescct.label");
    EXPECT_EQ(encodings.value().encodings(3).label_en(), "ACEScct");
}

}  // namespace
}  // namespace palomir::service
