/*
 * Makes test data for LUTs, mask images and lens profiles, and for the documents, presets and
 * history entries that refer to them. Names says which resources to refer to; document_naming
 * turns it into a document and settings_naming takes the preset part of that document. The free
 * functions build resources in memory with predictable contents and content ids. ResourceTest
 * opens a catalog in a temporary folder and writes rows into it, passing those documents and
 * settings on so that the resource links are recorded with them.
 */
#pragma once

// A real catalog package for the tests of the resource libraries, with photos,
// versions and history rows written straight into the database (the catalog's
// own writers of those rows come later), documents and settings that name
// resources, and small tables, mask images and lens profile files.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "catalog_fixture.hpp"
#include "palomir/catalog/identifier.hpp"
#include "palomir/catalog/resources.hpp"
#include "palomir/color/lut_encoding.hpp"
#include "palomir/document/content_hash.hpp"
#include "palomir/document/document.hpp"
#include "palomir/document/library_resources.hpp"
#include "palomir/document/operation.hpp"
#include "temp_dir.hpp"

namespace palomir::catalog::testing {

// What a document names of each library; empty texts name nothing.
struct Names {
    std::string lut{};
    std::vector<std::string> mask_images{};  // one local adjustment each
    std::string lens_profile{};
};

inline document::EditDocument document_naming(const Names& names) {
    // The source hash is an arbitrary constant, so documents built from the same names are the
    // same.
    document::EditDocument document = document::default_document(
        document::DocumentSource{Hash128{.high = 0x0123456789abcdef, .low = 0xfedcba9876543210}});
    std::vector<document::Operation> operations;
    // An empty name adds no operation, so the document keeps its default there and refers to
    // nothing.
    if (!names.lut.empty()) {
        operations.push_back(
            document::SetParameter{"lut", "lut", adjustments::Reference(names.lut)});
    }
    if (!names.lens_profile.empty()) {
        operations.push_back(document::SetParameter{"lens_correction", "profile",
                                                    adjustments::Reference(names.lens_profile)});
    }
    Result<document::EditDocument> changed =
        document::apply_operations(document, operations, document);
    EXPECT_TRUE(changed.ok()) << describe_error(changed.error());
    document = std::move(changed).value();

    // Mask images are not parameters, so they are set directly as local adjustments once the
    // operations have been applied.
    std::vector<document::LocalAdjustment> locals;
    for (const std::string& image : names.mask_images) {
        document::LocalAdjustment local;
        // The id comes from the count before the push, giving mask-0, mask-1 and so on. An image
        // named twice therefore gets two adjustments with different ids.
        local.id = "mask-" + std::to_string(locals.size());
        local.amount = 100;
        local.selection.parts.push_back(document::SelectionPart{
            .kind = document::ImageMask{.image_id = image, .centre = {0.5, 0.5}, .scale = 1}});
        local.settings = {{"exposure", 1.0}};
        locals.push_back(std::move(local));
    }
    document.set_local_adjustments(std::move(locals));
    return document;
}

// The presettable settings of a document naming `names`.
inline document::Settings settings_naming(const Names& names) {
    // Only these two ids are asked for, so mask images in names have no part in the settings.
    const std::vector<std::string> ids = {"lut", "lens_correction"};
    Result<document::Settings> settings = document::settings_of(document_naming(names), ids);
    EXPECT_TRUE(settings.ok()) << describe_error(settings.error());
    return std::move(settings).value();
}

// A table of `dimension` 1 or 3 whose entries count up from `first`.
inline document::LutDefinition lut_definition(
    std::uint32_t dimension, std::uint32_t size, float first = 0.0f,
    color::LutEncoding input = color::LutEncoding::srgb,
    color::LutEncoding output = color::LutEncoding::rec709) {
    document::LutDefinition lut;
    lut.table.dimension = dimension;
    lut.table.size = size;
    // Each channel has its own limits, so swapped channels or a dropped domain show up in a
    // comparison.
    lut.table.domain_min = {0.0f, -0.25f, 0.125f};
    lut.table.domain_max = {1.0f, 1.5f, 2.0f};
    // A one-dimensional table of size 4 has 4 entries and a three-dimensional one has 4 * 4 * 4 =
    // 64, which make 12 and 192 values at three per entry. Widening size first keeps the product
    // from being computed in 32 bits.
    const std::size_t entries =
        dimension == 1 ? std::size_t{size} : std::size_t{size} * size * size;
    lut.table.values.resize(entries * 3);
    for (std::size_t i = 0; i < lut.table.values.size(); ++i) {
        // Steps of 1/1024 are exact in a float, so with the default start the values can be
        // compared for equality after being stored and read back.
        lut.table.values[i] = first + static_cast<float>(i) / 1024.0f;
    }
    lut.table.title = "Warm look";
    lut.input_encoding = input;
    lut.output_encoding = output;
    // Computed last because the hash covers the finished table and both encodings. A test that
    // changes any of these afterwards has to compute the identifier again.
    lut.identifier = document::lut_content_hash(lut.table, input, output);
    return lut;
}

// The weights step by 7 from seed and wrap at 256: a 4 by 3 image with seed 1 holds 1, 8, 15 and
// so on up to 78. Another seed shifts every weight, which is the simple way to get a different
// image of the same size.
inline document::MaskImage mask_image(std::uint32_t width, std::uint32_t height,
                                      std::uint8_t seed = 0) {
    document::MaskImage image;
    image.width = width;
    image.height = height;
    image.weights.resize(std::size_t{width} * height);
    for (std::size_t i = 0; i < image.weights.size(); ++i) {
        image.weights[i] = static_cast<std::uint8_t>(i * 7 + seed);
    }
    // The id depends on the size as well as the weights, so the same bytes in another shape are
    // another image.
    image.identifier =
        document::mask_image_content_hash(width, height, std::as_bytes(std::span(image.weights)));
    return image;
}

// One measurement of a lens profile file.
struct Measurement {
    std::string lens{};  // empty: the file names no lens
    std::string camera = "Canon EOS R5";
    std::string profile_name{};  // empty: none
    bool raw = true;
    // Unset leaves the element out of the file.
    std::optional<double> focal_length{};
};

// Name and value are inserted as they are, without escaping, so a value must not hold an ampersand
// or an angle bracket.
inline std::string property(std::string_view name, std::string_view value) {
    return "<stCamera:" + std::string(name) + ">" + std::string(value) +
           "</stCamera:" + std::string(name) + ">";
}

// The text of a lens profile file holding `measurements`.
inline std::string profile_text(const std::vector<Measurement>& measurements) {
    std::string text =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
        " <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
        "  <rdf:Description rdf:about=\"\"\n"
        "    xmlns:photoshop=\"http://ns.adobe.com/photoshop/1.0/\"\n"
        "    xmlns:stCamera=\"http://ns.adobe.com/photoshop/1.0/camera-profile\">\n"
        "   <photoshop:CameraProfiles>\n"
        "    <rdf:Seq>\n";
    // Each measurement becomes one list item, in the order given; an empty list gives a
    // well-formed file without items.
    for (const Measurement& m : measurements) {
        std::string item = property("Make", "Canon") + property("Model", m.camera);
        // An empty lens or profile name leaves its element out, which is not the same as writing
        // an empty one.
        if (!m.lens.empty()) item += property("Lens", m.lens);
        if (!m.profile_name.empty()) item += property("ProfileName", m.profile_name);
        item += property("CameraRawProfile", m.raw ? "True" : "False");
        // std::to_string writes six decimals, so 50 appears as 50.000000.
        if (m.focal_length) item += property("FocalLength", std::to_string(*m.focal_length));
        // The correction values are the same for every measurement, so two files differ only
        // through the fields of Measurement.
        item += "<stCamera:PerspectiveModel rdf:parseType=\"Resource\">" +
                property("FocalLengthX", "0.8") + property("RadialDistortParam1", "-0.01") +
                "</stCamera:PerspectiveModel>";
        text += "     <rdf:li rdf:parseType=\"Resource\">" + item + "</rdf:li>\n";
    }
    text +=
        "    </rdf:Seq>\n"
        "   </photoshop:CameraProfiles>\n"
        "  </rdf:Description>\n"
        " </rdf:RDF>\n"
        "</x:xmpmeta>\n";
    return text;
}

// The span points into the caller's text and copies nothing. The text must outlive it, so a string
// that is still needed later has to be held in a variable.
inline std::span<const std::byte> bytes_of(std::string_view text) {
    return std::as_bytes(std::span(text.data(), text.size()));
}

// The detail `name` of an error as text, or "(none)".
inline std::string detail_text(const Error& error, std::string_view name) {
    const auto found = error.details().find(name);
    // A missing detail gives a marker instead of failing, so a test can compare the result
    // directly or check that it is not the marker.
    if (found == error.details().end()) return "(none)";
    if (const auto* text = std::get_if<std::string>(&found->second)) return *text;
    if (const auto* number = std::get_if<std::int64_t>(&found->second)) {
        return std::to_string(*number);
    }
    // Reached for a detail that holds neither text nor an integer.
    return "(other)";
}

// Gives each test a fresh catalog and short ways to run SQL against it. The writers below set only
// what resource links need, a version, its history rows and presets, and leave the other columns
// at plain fixed values.
class ResourceTest : public ::testing::Test {
  protected:
    detail::Connection& connection() { return catalog_.connection(); }

    // A failure ends only this helper, because ASSERT returns from the function it stands in; the
    // calling test is marked as failed but goes on.
    void run(std::string_view sql, const detail::Parameters& parameters = {}) {
        const Status status = connection().run(sql, parameters);
        ASSERT_TRUE(status.ok()) << describe_error(status.error()) << "\n" << sql;
    }

    // Returns -1 when the query fails, a value no count(*) can give, so a comparison with the
    // expected count fails as well.
    std::int64_t count(std::string_view sql, const detail::Parameters& parameters = {}) {
        Result<std::int64_t> value = connection().single_integer(sql, parameters);
        if (!value.ok()) ADD_FAILURE() << describe_error(value.error()) << "\n" << sql;
        return value.ok() ? *value : -1;
    }

    // A new photo with one version at revision 0 (no history yet).
    VersionId add_version(std::string_view lens = "") {
        const detail::Parameters asset = {lens.empty() ? detail::Parameter{}
                                                       : detail::text_parameter(lens)};
        run("INSERT INTO assets (capture_time, lens, imported_at) VALUES ('', ?, '')", asset);
        // The id has to be read before the version is inserted, since that insert replaces the
        // last id.
        const std::int64_t asset_id = connection().last_insert_id();
        run("INSERT INTO versions (asset_id, kind, name, revision, document, edited,"
            " edit_categories, edited_at, rating, flag)"
            " VALUES (?, 'master', 'IMG_1', 0, '{}', 0, 0, '', 0, 'unflagged')",
            {asset_id});
        return VersionId(connection().last_insert_id());
    }

    // Writes history row `revision` of the version and links its document, in
    // one transaction, and makes it the version's current revision.
    Status write_history(VersionId version, std::uint32_t revision, const Names& names) {
        // An error on any of the steps below returns before the commit, so the row, its links and
        // the new current revision are written together or not at all.
        Result<detail::Transaction> transaction = connection().begin();
        if (!transaction.ok()) return std::move(transaction).error();
        if (Status inserted = insert_history_row(version, revision); !inserted.ok()) {
            return inserted;
        }
        // The links identify the entry by version and revision, so its row is inserted first.
        Status linked = detail::record_history_resources(connection(), version, revision,
                                                         document_naming(names));
        if (!linked.ok()) return linked;
        if (Status current = connection().run("UPDATE versions SET revision = ? WHERE id = ?",
                                              {std::int64_t{revision}, version.value()});
            !current.ok()) {
            return current;
        }
        return transaction->commit();
    }

    // Writes the bare row, with no links and without moving the version's current revision. The
    // stored document is empty, so what an entry refers to is known only through the links that
    // write_history records.
    Status insert_history_row(VersionId version, std::uint32_t revision) {
        return connection().run(
            "INSERT INTO history (version_id, revision, actor, origin, committed_at, document,"
            " operations, action_key, kind) VALUES (?, ?, 'user', 'direct', '', x'', x'', '',"
            " 'create')",
            {version.value(), std::int64_t{revision}});
    }

    // A new preset whose links are those `names` gives.
    std::int64_t add_preset(std::string_view name, const Names& names) {
        run("INSERT INTO presets (group_name, name, settings, created_at, updated_at)"
            " VALUES ('', ?, '{}', '', '')",
            {detail::text_parameter(name)});
        const std::int64_t id = connection().last_insert_id();
        // The stored settings are an empty object, and the links come from settings_naming
        // instead. Mask images in names therefore give a preset no link.
        const Status linked =
            detail::record_preset_resources(connection(), id, settings_naming(names));
        EXPECT_TRUE(linked.ok()) << describe_error(linked.error());
        return id;
    }

    // Declared before catalog_ because the catalog is opened inside it. Members are destroyed in
    // reverse order, so the catalog is closed before its folder is deleted.
    palomir::testing::TempDir folder_;
    Catalog catalog_ = open_catalog(folder_ / "Library.palomir", true);
};

}  // namespace palomir::catalog::testing
