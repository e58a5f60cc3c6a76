// The catalog service's wire contract: its method table, the declaration order that
// the file keeps, where presence and choice carry meaning, the JSON forms that
// clients and stored settings rely on, and the table of camera RAW format names.

#include <google/protobuf/struct.pb.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "palomir/v1/catalog_service.pb.h"
#include "schema_support.hpp"

namespace palomir {
namespace {

using google::protobuf::Descriptor;
using google::protobuf::Message;

using testing::MethodRow;

constexpr auto k_read = v1::METHOD_ACCESS_READ;
constexpr auto k_write = v1::METHOD_ACCESS_WRITE;

// The rows stand in the order in which the service declares its methods, so a new method goes in
// at its declared place, not at the end. Opening and closing a catalog count as reads. The 13
// reads and 16 writes are also part of the totals in the ApiSurface test, so a changed access has
// to be carried over there.
const MethodRow k_catalog_methods[] = {
    {"OpenCatalog", k_read},
    {"CloseCatalog", k_read},
    {"GetCatalogInfo", k_read},
    {"QueryVersions", k_read},
    {"CountVersions", k_read},
    {"LocateVersion", k_read},
    {"QueryWhereAndWhen", k_read},
    {"GetThumbnail", k_read},
    {"StartImport", k_write},
    {"GetVersion", k_read},
    {"ListEquipment", k_read},
    {"ListTags", k_read},
    {"RenameTag", k_write},
    {"DeleteTag", k_write},
    {"AddTags", k_write},
    {"RemoveTags", k_write},
    {"SetRating", k_write},
    {"SetFlag", k_write},
    {"RemoveFromCatalog", k_write},
    {"ListFolders", k_read},
    {"RemoveFolder", k_write},
    {"SetFolderAdditions", k_write},
    {"CreateVirtualCopy", k_write},
    {"CreateVirtualCopies", k_write},
    {"RenameVersion", k_write},
    {"GetCatalogSettings", k_read},
    {"SetCatalogSettings", k_write},
    {"ClearHistories", k_write},
    {"ResolveSidecarConflicts", k_write},
};

TEST(CatalogService, DeclaresItsMethodsInOrderWithTheirAccess) {
    const auto* service = testing::service("CatalogService");
    ASSERT_NE(service, nullptr);
    testing::expect_methods(*service, k_catalog_methods);
}

// The file's messages in declaration order. The query records sit between the catalog
// messages and the browsing ones, the import messages before the selector, and
// CatalogSettings after the messages that use it; RenameVersionResponse closes the file
// apart from its request.
// clang-format off
const char* const k_message_order[] = {
    "CatalogInfo", "OpenCatalogRequest", "OpenCatalogResponse", "CloseCatalogRequest",
    "CloseCatalogResponse", "GetCatalogInfoRequest", "GetCatalogInfoResponse",
    "Query", "GeoArea", "GeoLocation", "NumberRange",
    "VersionSummary", "QueryVersionsRequest", "QueryVersionsResponse", "LocateVersionRequest",
    "LocateVersionResponse", "QueryWhereAndWhenRequest", "QueryWhereAndWhenResponse",
    "WhereAndWhen", "CountVersionsRequest", "CountVersionsResponse", "GetThumbnailRequest",
    "GetThumbnailResponse",
    "StartImportRequest", "ImportCopy", "StartImportResponse",
    "AssetSelector", "RangeSelection", "VersionList", "QuerySelection",
    "GetVersionRequest", "GetVersionResponse", "CaptureMetadata", "PhotoFile",
    "ListEquipmentRequest", "EquipmentCount", "ListEquipmentResponse",
    "TagCount", "ListTagsRequest", "ListTagsResponse", "RenameTagRequest", "RenameTagResponse",
    "DeleteTagRequest", "DeleteTagResponse", "AddTagsRequest", "AddTagsResponse", "Folder",
    "ListFoldersRequest", "ListFoldersResponse", "RemoveFolderRequest", "RemoveFolderResponse",
    "SetFolderAdditionsRequest", "SetFolderAdditionsResponse", "RemoveFromCatalogRequest",
    "RemoveFromCatalogResponse", "RemoveTagsRequest", "RemoveTagsResponse",
    "SetRatingRequest", "SetRatingResponse", "SetFlagRequest", "SetFlagResponse",
    "CreateVirtualCopyRequest", "CreateVirtualCopyResponse", "CreateVirtualCopiesRequest",
    "CreateVirtualCopiesResponse", "RenameVersionRequest", "GetCatalogSettingsRequest",
    "GetCatalogSettingsResponse", "SetCatalogSettingsRequest", "SetCatalogSettingsResponse",
    "ClearHistoriesRequest", "ClearHistoriesResponse", "CatalogSettings",
    "ResolveSidecarConflictsRequest", "ResolveSidecarConflictsResponse", "RenameVersionResponse"};
// clang-format on

TEST(CatalogServiceFile, ImportsAndDeclarationOrder) {
    // The check comes before the reference is bound, since dereferencing a null descriptor would
    // crash the test instead of failing it.
    ASSERT_NE(testing::schema_file("catalog_service"), nullptr);
    const auto& file = *testing::schema_file("catalog_service");

    EXPECT_EQ(
        testing::import_names(file),
        (std::vector<std::string>{"palomir/v1/adjustment.proto", "palomir/v1/document.proto",
                                  "palomir/v1/method_options.proto", "palomir/v1/render.proto"}));

    // The complete lists are compared, so a message that is missing, added or merely moved fails
    // here. A new message needs its entry in k_message_order at the place where the file declares
    // it.
    EXPECT_EQ(testing::message_names(file),
              std::vector<std::string>(std::begin(k_message_order), std::end(k_message_order)));

    EXPECT_EQ(testing::enumeration_names(file),
              (std::vector<std::string>{"SortOrder", "FileStatus", "VersionKind", "RawState",
                                        "CompanionState", "Flag", "EditState", "ThumbnailOrigin",
                                        "FolderAdditions", "SidecarResolution"}));
}

TEST(CatalogServiceFile, FieldsDeclaredOutOfNumberOrderStandWhereTheyBelong) {
    // A row ties a field to its wire number and to the field declared directly before it. The rows
    // name neighbours instead of absolute positions, so a field inserted elsewhere in the message
    // leaves them valid.
    struct Row {
        const char* message;
        const char* field;
        int number;
        const char* declared_after;
    };
    const Row rows[] = {
        {"Query", "file_path", 16, "include_subfolders"},
        {"Query", "formats", 10, "file_path"},
        {"Query", "raw", 29, "companion"},
        {"Query", "any_of", 18, "raw"},
        {"Query", "sort", 12, "none_of"},
        {"Query", "area", 32, "clock_until"},
        {"VersionSummary", "raw", 27, "format"},
        {"VersionSummary", "has_companion", 8, "raw"},
        {"VersionSummary", "undecodable", 28, "sidecar_conflict"},
    };
    for (const auto& row : rows) {
        const auto* type = testing::message(row.message);
        ASSERT_NE(type, nullptr) << row.message;
        const auto* field = type->FindFieldByName(row.field);
        const auto* before = type->FindFieldByName(row.declared_after);
        // Both lookups must succeed before the comparisons below use them; a renamed field stops
        // the test here with its name.
        ASSERT_NE(field, nullptr) << row.message << "." << row.field;
        ASSERT_NE(before, nullptr) << row.message << "." << row.declared_after;
        EXPECT_EQ(field->number(), row.number) << row.message << "." << row.field;
        // index() is the position in the declaration, counted from zero, and is independent of
        // number(). Query.file_path has number 16 and stands right after include_subfolders, and
        // formats, with the lower number 10, follows it.
        EXPECT_EQ(field->index(), before->index() + 1) << row.message << "." << row.field;
    }
    // The counts catch a field that is added or removed without touching any row above. Both
    // message names have already been looked up and asserted in the loop, so the pointers are
    // valid here.
    EXPECT_EQ(testing::message("Query")->field_count(), 32);
    EXPECT_EQ(testing::message("VersionSummary")->field_count(), 28);
}

// Every message of the file, for checks that hold across all of them.
std::vector<const Descriptor*> file_messages() {
    std::vector<const Descriptor*> types;
    const auto* file = testing::schema_file("catalog_service");
    // With no file the list is empty and the callers' loops do not run; ImportsAndDeclarationOrder
    // is the test that asserts that the file exists.
    if (file == nullptr) return types;
    // Only top-level messages are collected, not types nested inside them. The descriptors belong
    // to their pool, so callers must not delete them.
    for (int i = 0; i < file->message_type_count(); ++i) types.push_back(file->message_type(i));
    return types;
}

TEST(CatalogServiceFile, OnlyTheSelectorChoosesBetweenItsForms) {
    std::vector<std::string> oneofs;
    for (const auto* type : file_messages()) {
        // Real oneofs come before the synthetic ones of proto3 optional fields.
        for (int i = 0; i < type->real_oneof_decl_count(); ++i) {
            const auto& oneof = *type->oneof_decl(i);
            // Each oneof becomes one line of text: message, oneof name, then its members in
            // declaration order. A second oneof anywhere in the file, or a member added to this
            // one, therefore shows up in full in the failure output.
            std::string members = type->name() + "." + oneof.name() + ":";
            for (int f = 0; f < oneof.field_count(); ++f) members += " " + oneof.field(f)->name();
            oneofs.push_back(members);
        }
    }
    EXPECT_EQ(oneofs, std::vector<std::string>{"AssetSelector.selection: versions query range"});
}

TEST(CatalogServiceFile, OnlyRangeBoundsAndRecordedExposureValuesHaveExplicitPresence) {
    std::set<std::string> with_presence;
    for (const auto* type : file_messages()) {
        for (int i = 0; i < type->field_count(); ++i) {
            const auto& field = *type->field(i);
            // This is true only for fields written with the optional keyword. Message fields have
            // presence as well, but without the keyword they do not enter the set, and neither do
            // members of a oneof.
            if (field.has_optional_keyword()) with_presence.insert(field.full_name());
        }
    }
    // Sets are compared, so declaration order plays no part. A plain scalar outside this list
    // reads the same whether it was left unset or set to zero, so a field whose zero has a meaning
    // of its own must be declared optional and added here.
    EXPECT_EQ(with_presence,
              (std::set<std::string>{
                  "palomir.v1.NumberRange.minimum", "palomir.v1.NumberRange.maximum",
                  "palomir.v1.VersionSummary.exposure_time", "palomir.v1.VersionSummary.aperture",
                  "palomir.v1.VersionSummary.iso", "palomir.v1.VersionSummary.focal_length",
                  "palomir.v1.CaptureMetadata.exposure_time", "palomir.v1.CaptureMetadata.aperture",
                  "palomir.v1.CaptureMetadata.iso", "palomir.v1.CaptureMetadata.focal_length"}));
}

// Retiring a field by reserving its number or name in any of these messages fails this test.
TEST(CatalogServiceFile, ReservesNoNumbersOrNames) {
    for (const auto* type : file_messages()) {
        EXPECT_EQ(type->reserved_range_count(), 0) << type->name();
        EXPECT_EQ(type->reserved_name_count(), 0) << type->name();
    }
}

// T has to be named by the caller, because it cannot be deduced from a lambda passed as a
// std::function. Naming it also settles what auto& means in the lambdas of the table below.
template <typename T>
std::function<std::unique_ptr<Message>()> build(std::function<void(T&)> fill) {
    // The filling function is captured by value, so the builder stays usable after build has
    // returned. Each call makes a fresh message, and the caller owns it through the base class
    // pointer.
    return [fill] {
        auto message = std::make_unique<T>();
        fill(*message);
        return message;
    };
}

TEST(CatalogServiceJson, PrintsAndReadsBackTheFormsClientsRelyOn) {
    // The API JSON of each message, and the message that JSON reads back into.
    const testing::JsonCase cases[] = {
        {"a range without bounds is present and empty", build<v1::NumberRange>([](auto&) {}), "{}"},
        {"a bound of zero is printed because it is present",
         build<v1::NumberRange>([](auto& r) { r.set_minimum(0); }), R"({"minimum":0})"},
        {"a range with only an upper bound",
         build<v1::NumberRange>([](auto& r) { r.set_maximum(5); }), R"({"maximum":5})"},
        {"no catalog open: the response has no catalog",
         build<v1::GetCatalogInfoResponse>([](auto&) {}), "{}"},
        {"a present catalog prints every field, photo_count quoted",
         build<v1::GetCatalogInfoResponse>([](auto& r) {
             // Calling mutable_catalog is what makes the catalog present; the earlier case that
             // never calls it prints an empty object. The photo count is a 64-bit number and so
             // becomes a string in proto3 JSON, while the schema version stays a plain number.
             auto& info = *r.mutable_catalog();
             info.set_path("/p/Photos.palomir");
             info.set_catalog_id("0123456789abcdef0123456789abcdef");
             info.set_schema_version(6);
             info.set_photo_count(12);
         }),
         R"({"catalog":{"path":"/p/Photos.palomir","catalogId":"0123456789abcdef0123456789abcdef",)"
         R"("schemaVersion":6,"photoCount":"12"}})"},
        {"counts are 64-bit and quoted",
         build<v1::CountVersionsResponse>([](auto& r) { r.set_count(5); }), R"({"count":"5"})"},
        {"a page request: limit plain, offset quoted, no query when none is set",
         build<v1::QueryVersionsRequest>([](auto& r) {
             // The unset cursor is a plain string and prints as empty text, whereas the unset
             // query is a message and is left out altogether.
             r.set_limit(400);
             r.set_offset(3);
         }),
         R"({"limit":400,"cursor":"","offset":"3"})"},
        {"a selector's chosen form and the flag by name", build<v1::SetFlagRequest>([](auto& r) {
             // The first mutable_versions call chooses this form of the oneof, and the second
             // returns the same list. The identifiers keep the order in which they were added, 7
             // before 3.
             r.mutable_selector()->mutable_versions()->add_version_ids("7");
             r.mutable_selector()->mutable_versions()->add_version_ids("3");
             r.set_flag(v1::FLAG_PICKED);
         }),
         R"({"selector":{"versions":{"versionIds":["7","3"]}},"flag":"FLAG_PICKED"})"},
        {"an empty list chosen is not a selector without a choice",
         build<v1::AssetSelector>([](auto& s) { s.mutable_versions(); }),
         R"({"versions":{"versionIds":[]}})"},
        {"a selector without a choice", build<v1::AssetSelector>([](auto&) {}), "{}"},
        {"renaming a tag names from and to", build<v1::RenameTagRequest>([](auto& r) {
             r.set_from("paris");
             r.set_to("Paris");
         }),
         R"({"from":"paris","to":"Paris"})"},
        {"settings left out of a change", build<v1::SetCatalogSettingsRequest>([](auto&) {}), "{}"},
        {"settings as a catalog keeps them", build<v1::CatalogSettings>([](auto& s) {
             // write_sidecars is not touched and still prints as false: a field without presence
             // is printed at its default, so the stored settings show every value.
             s.set_add_new_files(true);
             s.set_history_steps(500);
         }),
         R"({"addNewFiles":true,"writeSidecars":false,"historySteps":500})"},
        {"a copy request names its actor", build<v1::CreateVirtualCopyRequest>([](auto& r) {
             // copy_word is left unset and prints as empty text, so the JSON does not tell an
             // omitted word from an empty one.
             r.set_version_id("42");
             r.set_actor(v1::ACTOR_MCP);
         }),
         R"({"versionId":"42","actor":"ACTOR_MCP","copyWord":""})"},
    };
    // Reading back matters most for presence: a bound of zero must return as a bound, and a chosen
    // empty list as a choice.
    testing::expect_api_json(cases, /*read_back=*/true);
}

TEST(CatalogServiceJson, AnUnrecordedExposureValueIsAbsentWhileZeroIsPrinted) {
    v1::VersionSummary summary;
    summary.set_version_id("1");
    EXPECT_EQ(testing::to_api_json(summary).find("exposureTime"), std::string::npos);
    // The quotes are part of the search text, so only a key named exactly iso can match.
    EXPECT_EQ(testing::to_api_json(summary).find("\"iso\""), std::string::npos);

    // Assigning zero is enough to make an optional field present, so the key appears, while iso,
    // still unset, stays out.
    summary.set_exposure_time(0);
    EXPECT_NE(testing::to_api_json(summary).find(R"("exposureTime":0)"), std::string::npos);
    EXPECT_EQ(testing::to_api_json(summary).find("\"iso\""), std::string::npos);

    v1::VersionSummary read;
    // Presence has to survive the way through JSON in both directions: the zero returns as a
    // recorded value and the missing key as an unrecorded one.
    ASSERT_TRUE(testing::from_strict_json(testing::to_api_json(summary), &read));
    EXPECT_TRUE(read.has_exposure_time());
    EXPECT_FALSE(read.has_iso());
}

// The service, not the decoder, answers numbers that an enumeration does not
// define (some it refuses with its own reason, some it reads as a default), so
// both roads of a request must carry such a number through.
TEST(CatalogServiceWire, EnumerationNumbersOutsideTheirListsReachTheService) {
    v1::Query query;
    // The casts produce numbers that have no name in the schema. Proto3 enumerations are open, so
    // the setter stores such a number, and parsing keeps it in the field instead of moving it to
    // the unknown fields.
    query.set_sort(static_cast<v1::SortOrder>(9));
    query.set_status(static_cast<v1::FileStatus>(7));
    // A repeated field is tried as well, since its elements are decoded separately from single
    // values; the unlisted number must neither be dropped nor change the size of the list.
    query.add_flags(static_cast<v1::Flag>(4));
    v1::Query from_binary;
    ASSERT_TRUE(from_binary.ParseFromString(query.SerializeAsString()));
    EXPECT_EQ(static_cast<int>(from_binary.sort()), 9);
    EXPECT_EQ(static_cast<int>(from_binary.status()), 7);
    ASSERT_EQ(from_binary.flags_size(), 1);
    EXPECT_EQ(static_cast<int>(from_binary.flags(0)), 4);

    v1::SetFlagRequest from_json;
    // This is the JSON road. An enumeration value may be given as a number there, which is the
    // only way to write one that has no name.
    ASSERT_TRUE(testing::from_strict_json(R"({"flag":9})", &from_json));
    EXPECT_EQ(static_cast<int>(from_json.flag()), 9);
    v1::ResolveSidecarConflictsRequest resolve;
    ASSERT_TRUE(testing::from_strict_json(R"({"resolution":3})", &resolve));
    EXPECT_EQ(static_cast<int>(resolve.resolution()), 3);
}

TEST(RawFormats, DataTableListsTheTwentyNineCameraRawFormatNames) {
    // ListValue is the protobuf type whose JSON form is a bare array, so the table can be read
    // without a message of its own.
    google::protobuf::ListValue list;
    ASSERT_TRUE(testing::read_data_file("raw_formats.json", &list));

    std::vector<std::string> names;
    for (const auto& value : list.values()) {
        // An entry of another kind stops the test here, because string_value() would return empty
        // text for it and hide the mistake.
        ASSERT_EQ(value.kind_case(), google::protobuf::Value::kStringValue);
        names.push_back(value.string_value());
    }
    // The size is asserted before the ends are read: front() and back() are undefined on an empty
    // vector.
    ASSERT_EQ(names.size(), 29u);
    EXPECT_EQ(names.front(), "arw");
    EXPECT_EQ(names.back(), "panasonic_rw2");
    // The set drops repeated names, so equal sizes mean that no name is listed twice.
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), names.size());
    for (const auto& name : names) {
        // Format names are compared as the catalog writes them: lower case.
        EXPECT_TRUE(std::none_of(name.begin(), name.end(), [](unsigned char c) {
            // isupper accepts only values that fit an unsigned char, or EOF. With a plain char, a
            // byte above 127 could arrive as a negative number, which is undefined.
            return std::isupper(c) != 0;
        })) << name;
    }
    // Ordinary pictures are not RAW data; DNG and the content-named RAW kinds are.
    for (const char* raw : {"dng", "cr3", "fujifilm_raf"}) {
        // The comparison is by std::string and covers the whole name: fujifilm_raf has to be
        // listed in exactly this form, and a mere raf would not satisfy it.
        EXPECT_NE(std::find(names.begin(), names.end(), raw), names.end()) << raw;
    }
    for (const char* picture : {"jpeg", "tiff", "png", "heif"}) {
        EXPECT_EQ(std::find(names.begin(), names.end(), picture), names.end()) << picture;
    }
}

}  // namespace
}  // namespace palomir
