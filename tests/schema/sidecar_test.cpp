// The sidecar file's content: the JSON that lies beside a photo file.

#include <google/protobuf/util/message_differencer.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "palomir/v1/sidecar.pb.h"
#include "schema_support.hpp"
#include "temp_dir.hpp"
#include "wire_support.hpp"

namespace palomir {
namespace {

namespace pb = google::protobuf;

// Builds one richly filled sidecar in memory and holds its printed JSON against a golden file,
// then reads that file back and expects an equal message. A second test prints two nearly empty
// versions to pin down which members appear by default, and a third checks the schema's imports,
// plainness and field presence through its descriptor. The path is only put together here; the
// golden test reads the file.
const std::filesystem::path k_golden = testing::golden_path("sidecar.json");

// Stands in three places of the sample: the sidecar itself and the source of each of its two
// documents.
constexpr const char* k_hash = "xxh3-128:0f3a9c5e21d84b7790c1e6a2b5d4f380";

// A photo with a master (two adjustments, a local adjustment whose selection
// combines a sky selection with a mask picture) and a virtual copy (a curve and
// a retouch spot).
v1::Sidecar sample_sidecar() {
    // Whatever is set below shows up in the golden file, so a change here needs the same change
    // there.
    v1::Sidecar sidecar;
    sidecar.set_sidecar_version(1);
    sidecar.set_file_name("IMG_2041.CR3");
    sidecar.set_content_hash(k_hash);

    // The reference points at the element inside the sidecar, so the setters below fill the
    // sidecar itself; a plain `auto` would fill a copy.
    auto& master = *sidecar.add_versions();
    master.set_kind(v1::VERSION_KIND_MASTER);
    master.set_flag(v1::FLAG_UNFLAGGED);
    auto& document = *master.mutable_document();
    document.set_schema_version(1);
    document.mutable_source()->set_content_hash(k_hash);
    // Indexing the map inserts an empty entry for a new key and returns a reference to it.
    auto& exposure = (*document.mutable_adjustments())["exposure"];
    exposure.set_version(1);
    exposure.set_enabled(true);
    (*exposure.mutable_parameters())["exposure_ev"].set_number(0.35);
    // The parameters go in as tint, mode, temperature_k but print as mode, temperature_k, tint,
    // because to_api_json encodes maps in key order. Insertion order in a map therefore does not
    // matter, while the order of repeated elements does.
    auto& white_balance = (*document.mutable_adjustments())["white_balance"];
    white_balance.set_version(2);
    white_balance.set_enabled(true);
    (*white_balance.mutable_parameters())["tint"].set_number(10);
    (*white_balance.mutable_parameters())["mode"].set_enumeration("daylight");
    (*white_balance.mutable_parameters())["temperature_k"].set_number(5500);
    (*document.mutable_operator_versions())["exposure"] = 1;
    (*document.mutable_operator_versions())["demosaic"] = 1;
    auto& local = *document.add_local_adjustments();
    local.set_id("la-1");
    local.set_name("Sky");
    local.set_enabled(true);
    local.set_amount(80);
    auto& sky = *local.mutable_selection()->add_parts();
    sky.set_mode(v1::SELECTION_MODE_ADD);
    sky.mutable_ai_selection()->set_task(v1::AI_SELECTION_TASK_SKY);
    auto& mask_part = *local.mutable_selection()->add_parts();
    mask_part.set_mode(v1::SELECTION_MODE_SUBTRACT);
    mask_part.set_invert(true);
    auto& mask = *mask_part.mutable_image_mask();
    mask.set_image_id("6d1f0c2b9a8e47f3b5c4d3e2f1a0b9c8");
    mask.mutable_centre()->set_x(0.5);
    mask.mutable_centre()->set_y(0.25);
    mask.set_scale(1.5);
    mask.set_rotation(-12.5);
    (*local.mutable_settings())["exposure"] = -0.5;

    // The master leaves name, rating and tags at their defaults and this version fills them, so
    // the golden file shows both forms.
    auto& copy = *sidecar.add_versions();
    copy.set_kind(v1::VERSION_KIND_VIRTUAL_COPY);
    copy.set_name("Warm crop");
    copy.set_rating(4);
    copy.set_flag(v1::FLAG_PICKED);
    copy.add_tags("Portfolio");
    // UTF-8 bytes for "Île de Ré". A hex escape takes in every hex digit that follows it; the "l"
    // after \x8e is not one, so the escape ends where it should.
    copy.add_tags("\xc3\x8ele de R\xc3\xa9");
    auto& copy_document = *copy.mutable_document();
    copy_document.set_schema_version(1);
    copy_document.mutable_source()->set_content_hash(k_hash);
    auto& tone_curve = (*copy_document.mutable_adjustments())["tone_curve"];
    tone_curve.set_version(1);
    tone_curve.set_enabled(true);
    auto& curve = *(*tone_curve.mutable_parameters())["curve"].mutable_curve();
    curve.set_interpolation(v1::CURVE_INTERPOLATION_MONOTONE_SPLINE);
    // The first element names std::pair and so fixes the list's type; the bare braces after it
    // convert to that type. The middle point has x and y unequal, so swapping them would show in
    // the output.
    for (const auto& [x, y] : {std::pair{0.0, 0.0}, {0.5, 0.6}, {1.0, 1.0}}) {
        auto& point = *curve.add_points();
        point.set_x(x);
        point.set_y(y);
    }
    (*copy_document.mutable_operator_versions())["curves"] = 2;
    auto& spot = *copy_document.add_retouch_spots();
    spot.set_id("spot-1");
    spot.set_enabled(true);
    spot.set_mode(v1::RETOUCH_MODE_HEAL);
    auto& ellipse = *spot.mutable_ellipse();
    ellipse.mutable_centre()->set_x(0.62);
    ellipse.mutable_centre()->set_y(0.41);
    ellipse.set_radius_x(0.01);
    ellipse.set_radius_y(0.01);
    spot.mutable_source_offset()->set_x(0.03);
    spot.set_feather(40);
    spot.set_opacity(100);
    return sidecar;
}

TEST(Sidecar, PrintsAsTheGoldenFile) {
    const std::string golden = testing::read_text_file(k_golden);
    // An empty text ends the test here with the path in the message, instead of a long mismatch
    // against nothing.
    ASSERT_FALSE(golden.empty()) << k_golden;
    const v1::Sidecar sidecar = sample_sidecar();
    // Exact text again, so indentation and line ends in the golden file count too.
    EXPECT_EQ(testing::to_api_json(sidecar, /*whitespace=*/true), golden);

    // The file reads back strictly into the same sidecar.
    v1::Sidecar read_back;
    ASSERT_TRUE(testing::from_strict_json(golden, &read_back));
    // Compares field by field. Comparing serialized bytes would be unreliable, since the default
    // encoding does not promise an order for map entries.
    EXPECT_TRUE(pb::util::MessageDifferencer::Equals(read_back, sidecar));
}

TEST(Sidecar, VersionPrintsEveryFieldWithoutPresenceAndKindsByName) {
    struct Case {
        const char* name;
        // A plain function pointer is enough because the lambdas capture nothing. Each one fills a
        // version that the loop hands to it.
        void (*build)(v1::SidecarVersion&);
        const char* json;
    };
    const Case cases[] = {
        {"unrated, untagged master without document",
         [](v1::SidecarVersion& v) { v.set_kind(v1::VERSION_KIND_MASTER); },
         R"({"kind":"VERSION_KIND_MASTER","name":"","rating":0,"flag":"FLAG_UNSPECIFIED",)"
         R"("tags":[]})"},
        {"empty but present document",
         [](v1::SidecarVersion& v) {
             v.set_kind(v1::VERSION_KIND_VIRTUAL_COPY);
             // Touching the document makes it present, so it prints with its own empty maps and
             // lists. Its source is a message that nobody touched and stays out, just as the
             // document does in the first case.
             v.mutable_document();
         },
         R"({"kind":"VERSION_KIND_VIRTUAL_COPY","name":"","rating":0,"flag":"FLAG_UNSPECIFIED",)"
         R"("tags":[],"document":{"schemaVersion":0,"adjustments":{},"operatorVersions":{},)"
         R"("localAdjustments":[],"retouchSpots":[]}})"},
    };
    for (const auto& c : cases) {
        // A new version for each case keeps the values of one out of the next.
        v1::SidecarVersion version;
        c.build(version);
        EXPECT_EQ(testing::to_api_json(version), c.json) << c.name;
    }
}

TEST(Sidecar, FileImportsVersionKindsAndDocuments) {
    const auto* file = testing::schema_file("sidecar");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(testing::import_names(*file),
              (std::vector<std::string>{"palomir/v1/catalog_service.proto",
                                        "palomir/v1/document.proto"}));
    // The sidecar declares no enumeration of its own; the kinds and flags that its versions use
    // come in through the imports.
    EXPECT_EQ(file->enum_type_count(), 0);
    EXPECT_EQ(file->service_count(), 0);
    // Goes down into nested types as well and accepts only map entries among them.
    testing::expect_plain_file(*file);
    // Only the document has presence; every other field prints even when empty.
    const auto* version = testing::message("SidecarVersion");
    // Ends the test before the loop would dereference a missing type.
    ASSERT_NE(version, nullptr);
    for (int i = 0; i < version->field_count(); ++i) {
        // Both sides are booleans, so the check works in two directions: it fails if the document
        // loses presence and also if another field, such as the rating, gains it.
        EXPECT_EQ(version->field(i)->has_presence(), version->field(i)->name() == "document")
            << version->field(i)->name();
    }
}

}  // namespace
}  // namespace palomir
