// Presets through host calls on a real catalog: saving from versions with the
// catalog's checks, renaming, applying as a batch that undoes in one step,
// and preset files written by one catalog and read by another, with the
// tables and lens profiles they carry and every refusal of a damaged file.

#include <google/protobuf/util/message_differencer.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "library_fixture.hpp"
#include "palomir/document/message.hpp"
#include "palomir/service/preset_file.hpp"
#include "palomir/v1/preset_service.pb.h"
#include "palomir/wire/json_rpc.hpp"
#include "socket_test_client.hpp"
#include "wire_fixtures.hpp"

namespace palomir::service {
namespace {

namespace fs = std::filesystem;
using catalog::testing::detail_text;
using catalog::testing::Measurement;
using catalog::testing::profile_text;
using testing::cube_text;
using testing::write_text;

// Ends with the slash, so a method's name can be appended directly, as in
// "palomir.v1.PresetService/SavePreset".
constexpr std::string_view k_presets = "palomir.v1.PresetService/";

// Sets a parameter whose value is the identifier of something stored in the catalog, here a colour
// table or a lens profile.
v1::Operation reference(std::string_view adjustment, std::string_view parameter,
                        std::string_view id) {
    v1::Operation operation;
    operation.mutable_set_parameter()->set_adjustment(std::string(adjustment));
    operation.mutable_set_parameter()->set_parameter(std::string(parameter));
    operation.mutable_set_parameter()->mutable_value()->set_reference(std::string(id));
    return operation;
}

// The value is set as a number, the field that exposure_of reads back.
v1::Operation exposure(double stops) {
    v1::Operation operation;
    operation.mutable_set_parameter()->set_adjustment("exposure");
    operation.mutable_set_parameter()->set_parameter("exposure_ev");
    operation.mutable_set_parameter()->mutable_value()->set_number(stops);
    return operation;
}

// kind is a position in every_local_kind() and is not checked against its size. index is the place
// that the new adjustment takes in the version's list.
v1::Operation insert_local(std::size_t kind, std::uint64_t index) {
    return document::operation_message(document::InsertLocalAdjustment{
        .index = index, .local_adjustment = document::testing::every_local_kind()[kind]});
}

// Positions in every_local_kind(). They depend on that list's order: the saving test expects
// position 2 to have the id "brush" and position 4 "color", so a reordered list needs new numbers
// here.
constexpr std::size_t k_brushed = 2;
constexpr std::size_t k_colour_range = 4;

// Wraps the preset methods as host calls on the catalog that is open at the moment. The same
// helper therefore reaches another catalog once switch_catalog has run, and version or preset ids
// obtained earlier belong to the catalog left behind.
class PresetMethods : public testing::LibraryServices {
  protected:
    // Response comes first because callers must name it, while Request is deduced from the
    // argument.
    template <typename Response, typename Request>
    Result<Response> preset_call(std::string_view method, const Request& request) {
        return call<Response>(std::string(k_presets) + std::string(method), request);
    }

    // The selection holds adjustment ids. "local_adjustments" stands among them for the local
    // adjustments as a whole.
    Result<v1::SavePresetResponse> save(std::string_view group, std::string_view name,
                                        const std::string& version,
                                        const std::vector<std::string>& selection) {
        v1::SavePresetRequest request;
        request.set_group(std::string(group));
        request.set_name(std::string(name));
        request.set_version_id(version);
        for (const std::string& id : selection) request.mutable_selection()->add_adjustments(id);
        return preset_call<v1::SavePresetResponse>("SavePreset", request);
    }

    // Passes a refusal on unchanged; otherwise it gives the text of the preset file, ready for
    // import_text.
    Result<std::string> export_text(const std::string& preset) {
        v1::ExportPresetRequest request;
        request.set_preset_id(preset);
        Result<v1::ExportPresetResponse> exported =
            preset_call<v1::ExportPresetResponse>("ExportPreset", request);
        if (!exported.ok()) return exported.error();
        return exported.value().content();
    }

    Result<v1::ImportPresetResponse> import_text(const std::string& content) {
        v1::ImportPresetRequest request;
        request.set_content(content);
        return preset_call<v1::ImportPresetResponse>("ImportPreset", request);
    }

    // Closes this catalog and opens (creating) another one.
    void switch_catalog() {
        // The assertion below ends only this function when it fails. The test then carries on with
        // whichever catalog the host has open, so its later failures may stem from here.
        v1::OpenCatalogRequest open;
        open.set_path((top_ / "Other.palomir").string());
        open.set_create(true);
        ASSERT_TRUE(
            call<v1::OpenCatalogResponse>("palomir.v1.CatalogService/OpenCatalog", open).ok());
    }

    // A version without an exposure adjustment, or without its parameter, reads as 0. A failed
    // call gives -99, a number that no test expects, so the failure cannot pass for an unedited
    // version.
    double exposure_of(const std::string& version) {
        v1::GetDocumentRequest get;
        get.set_version_id(version);
        const Result<v1::GetDocumentResponse> got =
            call<v1::GetDocumentResponse>("palomir.v1.EditService/GetDocument", get);
        EXPECT_TRUE(got.ok());
        if (!got.ok()) return -99;
        const auto state = got.value().document().adjustments().find("exposure");
        if (state == got.value().document().adjustments().end()) return 0;
        const auto value = state->second.parameters().find("exposure_ev");
        return value == state->second.parameters().end() ? 0 : value->second.number();
    }
};

TEST_F(PresetMethods, SavingKeepsOnlyWhatAPresetMayHold) {
    // Version 1 holds a brushed adjustment and nothing else, version 2 a brushed one followed by a
    // colour range. Version 3 stays unedited.
    apply("1", insert_local(k_brushed, 0));
    apply("2", insert_local(k_brushed, 0));
    apply("2", insert_local(k_colour_range, 1));
    struct Case {
        std::string name;
        std::string version;
        std::vector<std::string> selection;
        std::string reason;
        std::string id;
    };
    // In the first case the selection is allowed, but the brushed adjustment is dropped and
    // nothing remains to save. The last case shows that one forbidden id refuses the whole
    // selection, with exposure beside it, and that the error names that id. Where no single
    // adjustment is to blame, the id detail reads "(none)".
    const Case refusals[] = {
        {"only a brushed adjustment",
         "1",
         {"local_adjustments"},
         "a preset holds at least one adjustment or the local adjustments",
         "(none)"},
        {"retouch",
         "3",
         {"retouch"},
         "retouch spots belong to one photo, not to a preset",
         "(none)"},
        {"not presettable",
         "3",
         {"exposure", "orientation"},
         "an adjustment cannot be part of a preset",
         "orientation"},
    };
    for (const Case& test : refusals) {
        SCOPED_TRACE(test.name);
        const Result<v1::SavePresetResponse> refused =
            save("", test.name, test.version, test.selection);
        ASSERT_FALSE(refused.ok());
        EXPECT_EQ(detail_text(refused.error(), "argument"), "settings");
        EXPECT_EQ(detail_text(refused.error(), "reason"), test.reason);
        EXPECT_EQ(detail_text(refused.error(), "id"), test.id);
    }

    // With something left to save, the brushed adjustment no longer causes a refusal. It is left
    // out and reported by its id, so a caller can tell the user what the preset lacks.
    const Result<v1::SavePresetResponse> saved =
        save("Looks", "Local", "2", {"exposure", "local_adjustments"});
    ASSERT_TRUE(saved.ok()) << describe_error(saved.error());
    ASSERT_EQ(saved.value().omitted_local_adjustments_size(), 1);
    EXPECT_EQ(saved.value().omitted_local_adjustments(0), "brush");
    ASSERT_EQ(saved.value().preset().settings().local_adjustments().items_size(), 1);
    EXPECT_EQ(saved.value().preset().settings().local_adjustments().items(0).id(), "color");

    // The group and the name together must be unique. The different selection does not help, while
    // the same name in another group is accepted.
    const Result<v1::SavePresetResponse> twice = save("Looks", "Local", "2", {"exposure"});
    ASSERT_FALSE(twice.ok());
    EXPECT_EQ(twice.error().code(), ErrorCode::catalog_duplicate);
    EXPECT_TRUE(save("Other looks", "Local", "2", {"exposure"}).ok());

    v1::RenamePresetRequest rename;
    rename.set_preset_id(saved.value().preset().preset_id());
    rename.set_group("Looks");
    rename.set_name("Local");
    // Renaming a preset to the group and name it already has is not a duplicate of itself.
    EXPECT_TRUE(preset_call<v1::RenamePresetResponse>("RenamePreset", rename).ok());
    // The request still carries the id and the group, so the missing name is what gets refused.
    rename.set_name("");
    const Result<v1::RenamePresetResponse> unnamed =
        preset_call<v1::RenamePresetResponse>("RenamePreset", rename);
    ASSERT_FALSE(unnamed.ok());
    EXPECT_EQ(detail_text(unnamed.error(), "reason"), "a preset has a name");

    const Result<v1::ListPresetsResponse> listed =
        preset_call<v1::ListPresetsResponse>("ListPresets", v1::ListPresetsRequest());
    ASSERT_TRUE(listed.ok());
    // Two saves succeeded above. The refused saves must have left no preset behind, and the
    // refused renaming must not have touched the group.
    ASSERT_EQ(listed.value().presets_size(), 2);
    EXPECT_EQ(listed.value().presets(0).group(), "Looks");

    v1::DeletePresetRequest deletion;
    deletion.set_preset_id(saved.value().preset().preset_id());
    EXPECT_TRUE(preset_call<v1::DeletePresetResponse>("DeletePreset", deletion).ok());
    const Result<v1::DeletePresetResponse> again =
        preset_call<v1::DeletePresetResponse>("DeletePreset", deletion);
    // Deleting a preset a second time is an error and does not count as already done.
    ASSERT_FALSE(again.ok());
    EXPECT_EQ(again.error().code(), ErrorCode::not_found);
}

TEST_F(PresetMethods, PresetIdsAreRefusedOrReadWhole) {
    // An identifier must be a positive whole number, so letters, zero and a negative number are
    // refused as malformed, before any preset is looked for.
    for (const std::string text : {"abc", "0", "-2", ""}) {
        v1::GetPresetRequest request;
        request.set_preset_id(text);
        const Result<v1::GetPresetResponse> refused =
            preset_call<v1::GetPresetResponse>("GetPreset", request);
        ASSERT_FALSE(refused.ok()) << text;
        EXPECT_EQ(detail_text(refused.error(), "argument"), "preset_id");
        EXPECT_EQ(detail_text(refused.error(), "reason"), "it is no identifier of a preset");
    }
    v1::GetPresetRequest padded;
    // Leading zeros are accepted and the text is read as 42. The new catalog has no such preset,
    // so the answer is not_found and not a malformed identifier.
    padded.set_preset_id("0042");
    const Result<v1::GetPresetResponse> missing =
        preset_call<v1::GetPresetResponse>("GetPreset", padded);
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().code(), ErrorCode::not_found);
    EXPECT_EQ(detail_text(missing.error(), "entity"), "preset");
}

TEST_F(PresetMethods, AnAppliedPresetIsUndoneAsOneBatch) {
    // Version 2 stays unedited and version 3 gets -0.5, so the two targets start from different
    // values and the undo has to restore each one separately.
    apply("1", exposure(1.25));
    const Result<v1::SavePresetResponse> saved = save("", "Bright", "1", {"exposure"});
    ASSERT_TRUE(saved.ok()) << describe_error(saved.error());
    apply("3", exposure(-0.5));

    v1::ApplyPresetRequest request;
    request.set_preset_id(saved.value().preset().preset_id());
    request.mutable_selector()->mutable_versions()->add_version_ids("2");
    request.mutable_selector()->mutable_versions()->add_version_ids("3");
    request.set_actor(v1::ACTOR_USER);
    const Result<v1::ApplyPresetResponse> applied =
        preset_call<v1::ApplyPresetResponse>("ApplyPreset", request);
    ASSERT_TRUE(applied.ok()) << describe_error(applied.error());
    // Applying is answered with a job id, and the documents are read after the job has finished.
    // Reading them earlier could still show the old exposures.
    const auto [job, items] = testing::finished_job(host_, applied.value().job_id());
    EXPECT_EQ(job.type(), "apply_preset");
    ASSERT_EQ(items.size(), 2U);
    EXPECT_DOUBLE_EQ(exposure_of("2"), 1.25);
    EXPECT_DOUBLE_EQ(exposure_of("3"), 1.25);

    // The undo takes the id of the job that applied the preset, not a list of versions. It is a
    // job of its own and has to finish as well before the exposures are read.
    v1::UndoBatchRequest undo;
    undo.set_job_id(applied.value().job_id());
    undo.set_actor(v1::ACTOR_USER);
    const Result<v1::UndoBatchResponse> undone =
        call<v1::UndoBatchResponse>("palomir.v1.EditService/UndoBatch", undo);
    ASSERT_TRUE(undone.ok()) << describe_error(undone.error());
    const auto [undo_job, undo_items] = testing::finished_job(host_, undone.value().job_id());
    EXPECT_EQ(undo_job.succeeded(), 2U);
    // Version 2 goes back to no exposure, which reads as 0, and version 3 to its own -0.5. An undo
    // that merely cleared the preset's values would leave 0 in both.
    EXPECT_DOUBLE_EQ(exposure_of("2"), 0.0);
    EXPECT_DOUBLE_EQ(exposure_of("3"), -0.5);

    // The rest of the request was accepted above, so the refusal is about the policy alone. Its
    // reason gives the unknown number.
    request.set_local_policy(static_cast<v1::LocalAdjustmentsPolicy>(9));
    const Result<v1::ApplyPresetResponse> policy =
        preset_call<v1::ApplyPresetResponse>("ApplyPreset", request);
    ASSERT_FALSE(policy.ok());
    EXPECT_EQ(detail_text(policy.error(), "reason"), "value 9");
}

TEST_F(PresetMethods, APresetFileCarriesItsTablesAndProfilesToAnotherCatalog) {
    write_text(files_ / "look.cube", cube_text(0.05));
    write_text(files_ / "lens.lcp", profile_text({Measurement{.lens = "LensX 50"}}));
    const Result<v1::ImportLutResponse> lut = import_lut(files_ / "look.cube", "acescct", "srgb");
    ASSERT_TRUE(lut.ok()) << describe_error(lut.error());
    const Result<v1::ImportLensProfileResponse> profile = import_profile(files_ / "lens.lcp");
    ASSERT_TRUE(profile.ok());
    const std::string lut_id = lut.value().lut().lut_id();
    const std::string profile_id = profile.value().lens_profile().lens_profile_id();
    // The version refers to the table and the profile by the identifiers that their imports
    // returned. The preset saved from it therefore holds references, and the file has to bring the
    // contents along.
    apply("1", reference("lut", "lut", lut_id));
    apply("1", reference("lens_correction", "profile", profile_id));
    const Result<v1::SavePresetResponse> saved =
        save("Film", "Teal", "1", {"lut", "lens_correction"});
    ASSERT_TRUE(saved.ok()) << describe_error(saved.error());
    // A second preset that uses neither the table nor the profile, although the catalog holds
    // both. Its file must list none of them.
    const Result<v1::SavePresetResponse> plain = save("Film", "Plain", "1", {"exposure"});
    ASSERT_TRUE(plain.ok());

    const Result<std::string> text = export_text(saved.value().preset().preset_id());
    ASSERT_TRUE(text.ok()) << describe_error(text.error());
    // PALOMIR_PROJECT_VERSION has to be a string literal, because it is joined to the neighbouring
    // literals at compile time.
    EXPECT_NE(text.value().find("\"createdWith\": \"" PALOMIR_PROJECT_VERSION "\""),
              std::string::npos)
        << text.value();
    const Result<std::string> plain_text = export_text(plain.value().preset().preset_id());
    ASSERT_TRUE(plain_text.ok());
    // Empty lists are written out as [] and not left away, so a reader finds the same keys in
    // every such file.
    EXPECT_NE(plain_text.value().find("\"luts\": []"), std::string::npos) << plain_text.value();
    EXPECT_NE(plain_text.value().find("\"lensProfiles\": []"), std::string::npos);

    // The other catalog has neither the table nor the profile, so whatever it lists after the
    // import came out of the file.
    switch_catalog();
    const Result<v1::ImportPresetResponse> imported = import_text(text.value());
    ASSERT_TRUE(imported.ok()) << describe_error(imported.error());
    EXPECT_EQ(imported.value().preset().group(), "Film");
    EXPECT_EQ(imported.value().preset().name(), "Teal");
    // Equal settings also mean equal references. They lead somewhere only because the table and
    // the profile keep their identifiers in the new catalog, as the checks below confirm.
    EXPECT_TRUE(google::protobuf::util::MessageDifferencer::Equals(
        imported.value().preset().settings(), saved.value().preset().settings()));
    const Result<v1::ListLutsResponse> luts =
        call<v1::ListLutsResponse>("palomir.v1.LutService/ListLuts", v1::ListLutsRequest());
    ASSERT_TRUE(luts.ok());
    ASSERT_EQ(luts.value().luts_size(), 1);
    EXPECT_EQ(luts.value().luts(0).lut_id(), lut_id);
    EXPECT_EQ(luts.value().luts(0).name(), "look");
    const Result<v1::ListLensProfilesResponse> profiles = call<v1::ListLensProfilesResponse>(
        "palomir.v1.LensProfileService/ListLensProfiles", v1::ListLensProfilesRequest());
    ASSERT_TRUE(profiles.ok());
    ASSERT_EQ(profiles.value().lens_profiles_size(), 1);
    EXPECT_EQ(profiles.value().lens_profiles(0).lens_profile_id(), profile_id);
    EXPECT_EQ(profiles.value().lens_profiles(0).file_name(), "lens.lcp");

    // The first import stored a preset of this group and name, so the second is a duplicate:
    // importing does not overwrite or make a second copy.
    const Result<v1::ImportPresetResponse> again = import_text(text.value());
    ASSERT_FALSE(again.ok());
    EXPECT_EQ(again.error().code(), ErrorCode::catalog_duplicate);

    // Empty names fall back on the preset's name, in a third catalog.
    v1::PresetFile file;
    // The last argument is the name under which errors report this text.
    ASSERT_TRUE(wire::json_file_to_message(text.value(), file, "content").ok());
    file.set_name("Teal copy");
    file.mutable_luts(0)->set_name("");
    file.mutable_lens_profiles(0)->set_file_name("");
    v1::OpenCatalogRequest open;
    // A new catalog is needed because the previous one already holds this table and profile under
    // their own names.
    open.set_path((top_ / "Third.palomir").string());
    open.set_create(true);
    ASSERT_TRUE(call<v1::OpenCatalogResponse>("palomir.v1.CatalogService/OpenCatalog", open).ok());
    ASSERT_TRUE(import_text(detail::preset_file_text(file).value()).ok());
    const Result<v1::ListLutsResponse> named =
        call<v1::ListLutsResponse>("palomir.v1.LutService/ListLuts", v1::ListLutsRequest());
    ASSERT_TRUE(named.ok());
    EXPECT_EQ(named.value().luts(0).name(), "Teal copy");
    const Result<v1::ListLensProfilesResponse> profile_named = call<v1::ListLensProfilesResponse>(
        "palomir.v1.LensProfileService/ListLensProfiles", v1::ListLensProfilesRequest());
    ASSERT_TRUE(profile_named.ok());
    // The profile's fallback adds the extension .lcp, since it is a file name. The table takes the
    // preset's name as it stands.
    EXPECT_EQ(profile_named.value().lens_profiles(0).file_name(), "Teal copy.lcp");
}

TEST_F(PresetMethods, DamagedPresetFilesAreRefusedAndStoreNothing) {
    write_text(files_ / "lens.lcp", profile_text({Measurement{.lens = "LensX 50"}}));
    const std::string profile_id =
        import_profile(files_ / "lens.lcp").value().lens_profile().lens_profile_id();
    apply("1", reference("lens_correction", "profile", profile_id));
    const Result<v1::SavePresetResponse> saved = save("", "Lens", "1", {"lens_correction"});
    ASSERT_TRUE(saved.ok()) << describe_error(saved.error());
    // Exported while the first catalog is open, because the preset exists there. The damaged files
    // below are all made from this one, so each differs from a valid file by its damage.
    const std::string text = export_text(saved.value().preset().preset_id()).value();
    v1::PresetFile file;
    ASSERT_TRUE(wire::json_file_to_message(text, file, "content").ok());

    // Changes a copy and writes it as text again, so the cases do not pile up on one another. It
    // takes any callable that accepts a PresetFile by reference.
    const auto edited = [&](auto change) {
        v1::PresetFile copy = file;
        change(copy);
        return detail::preset_file_text(copy).value();
    };
    std::string without_version = text;
    // Cuts the key out of the text with its comma, so that the rest remains valid JSON. The match
    // depends on the exact spacing of the export; the assertion catches a change in it, as erasing
    // from npos would throw.
    const std::size_t version = without_version.find("\"presetSchemaVersion\": 1,");
    ASSERT_NE(version, std::string::npos);
    without_version.erase(version, std::string("\"presetSchemaVersion\": 1,").size());
    std::string unknown_key = text;
    // Goes in right behind the first brace, which makes the key the first member of the outermost
    // object.
    unknown_key.insert(unknown_key.find('{') + 1, "\"colour\": 1,");

    // detail names the detail of the error to look at, and value is the text expected there.
    struct Case {
        std::string name;
        std::string content;
        ErrorCode code;
        std::string detail;
        std::string value;
    };
    // The 100000 open brackets test the depth limit: a reader that recursed without one could run
    // out of stack where a plain refusal is expected. In the altered profile a single added space
    // is enough, since the identifier is the hash of the file's bytes.
    const Case cases[] = {
        {"version 2", edited([](v1::PresetFile& f) { f.set_preset_schema_version(2); }),
         ErrorCode::document_version_unsupported, "version", "2"},
        {"no version", without_version, ErrorCode::invalid_argument, "reason",
         "the preset file has no schema version"},
        {"unknown key", unknown_key, ErrorCode::invalid_argument, "argument", "content"},
        {"not JSON", "{\"name\": ", ErrorCode::invalid_argument, "argument", "content"},
        {"deep nesting", std::string(100000, '['), ErrorCode::invalid_argument, "argument",
         "content"},
        {"altered profile", edited([](v1::PresetFile& f) {
             f.mutable_lens_profiles(0)->mutable_file()->push_back(' ');
         }),
         ErrorCode::invalid_argument, "reason", "a profile's file does not hash to its identifier"},
        {"no name", edited([](v1::PresetFile& f) { f.set_name(""); }), ErrorCode::invalid_argument,
         "reason", "a preset has a name"},
    };
    // The first catalog already holds the profile. Only in an empty one can the count at the end
    // show whether a refused import stored something.
    switch_catalog();
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const Result<v1::ImportPresetResponse> refused = import_text(test.content);
        ASSERT_FALSE(refused.ok());
        EXPECT_EQ(refused.error().code(), test.code);
        EXPECT_EQ(detail_text(refused.error(), test.detail), test.value);
    }
    // The file without a name carries an intact profile. A count of 0 therefore also shows that
    // the profile is not left behind when the preset itself is refused.
    const Result<v1::ListLensProfilesResponse> profiles = call<v1::ListLensProfilesResponse>(
        "palomir.v1.LensProfileService/ListLensProfiles", v1::ListLensProfilesRequest());
    ASSERT_TRUE(profiles.ok());
    EXPECT_EQ(profiles.value().lens_profiles_size(), 0);
}

TEST_F(PresetMethods, PresetMethodsAnswerOverTheSocket) {
    apply("1", exposure(0.5));
    const Result<v1::SavePresetResponse> saved = save("", "Bright", "1", {"exposure"});
    ASSERT_TRUE(saved.ok());
    socket_test::LineClient client(socket_path());
    ASSERT_TRUE(client.connected());
    const std::string id = saved.value().preset().preset_id();
    // Each text starts inside the quoted method name, closes it and adds the params; the envelope
    // below supplies the opening quote and the last brace. Braces are doubled only in the texts
    // that go through fmt::format themselves. The others are inserted as arguments and keep theirs
    // as written.
    const std::pair<std::string, std::string> calls[] = {
        {R"(ListPresets","params":{})", R"("name":"Bright")"},
        {fmt::format(R"(GetPreset","params":{{"presetId":"{}"}})", id), R"("presetId":")"},
        {fmt::format(R"(ExportPreset","params":{{"presetId":"{}"}})", id), "presetSchemaVersion"},
        {R"(SavePreset","params":{"name":"Again","versionId":"1"})", R"("name":"Again")"},
        {R"(GetPreset","params":{"presetId":"abc"})", "it is no identifier of a preset"},
    };
    int next = 1;
    for (const auto& [call_text, expected] : calls) {
        // The ids count from 1 to 5, one for each call.
        ASSERT_TRUE(client.write_line(
            fmt::format(R"({{"jsonrpc":"2.0","id":{},"method":"palomir.v1.PresetService/{}}})",
                        next++, call_text)));
        // One answer is read before the next call is written, so each line belongs to the call
        // just sent.
        const std::optional<std::string> answer = client.read_line();
        ASSERT_TRUE(answer.has_value()) << call_text;
        EXPECT_NE(answer->find(expected), std::string::npos) << *answer;
    }
}

TEST(PresetServiceReadOnly, WritesAreRefusedBeforeDecoding) {
    HostOptions options;
    options.read_only = true;
    // No catalog is opened on this host. The refusals below must therefore come before the check
    // for an open catalog as well as before the decoding.
    Host host(HostMode::in_process, options);
    for (const std::string method : {"SavePreset", "UpdatePreset", "RenamePreset", "DeletePreset",
                                     "ApplyPreset", "ImportPreset"}) {
        // The bytes are not a valid message, so a method that decoded first would report that and
        // not the read-only host.
        const Result<std::string> answer =
            testing::call_and_wait(host, std::string(k_presets) + method, "\xff not a message");
        ASSERT_FALSE(answer.ok());
        EXPECT_EQ(answer.error().code(), ErrorCode::read_only_host) << method;
    }
    // Listing does not write, so it passes the read-only check and fails later, at the missing
    // catalog. Empty bytes are a valid encoding of a message with no fields set.
    const Result<std::string> listed =
        testing::call_and_wait(host, std::string(k_presets) + "ListPresets", "");
    ASSERT_FALSE(listed.ok());
    EXPECT_EQ(listed.error().message(), "the host has no catalog open");
}

}  // namespace
}  // namespace palomir::service
