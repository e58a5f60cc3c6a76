/*
 * Reads an XML lens profile into a LensProfile with its cameras, lens names and measurements.
 * read_lens_profile finds the list of camera profiles in the parsed tree, gathers the properties
 * of each item and passes them to read_measurement. The geometry of an item's main model then
 * supplies defaults for the chromatic and vignette models nested in it. Items without a usable
 * model are skipped, and the read fails when none remains. Most unreadable numbers count as
 * missing instead of ending the read.
 */
#include "palomir/io/lens_profile.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "lens_profile_properties.hpp"
#include "palomir/io/xml.hpp"

namespace palomir::io {
namespace {

using detail::gather_properties;
using detail::LensPropertySet;
using detail::trim_lens_text;

Error lens_profile_error(std::string reason) {
    // The message copies the reason first, because the reason is moved into the error's details
    // below.
    std::string message = "the file is not a usable lens profile: " + reason;
    return Error(ErrorCode::decode_failed, std::move(message))
        .with_detail("decoder", std::string("lcp"))
        .with_detail("reason", std::move(reason));
}

// A finite decimal number written whole, in fixed or scientific notation,
// read the same in every locale; one leading "+" is allowed.
std::optional<double> parse_number(std::string_view text) {
    // std::from_chars does not accept a leading plus, so it is removed here; the second test keeps
    // "+-5" and "++5" from slipping through.
    if (text.starts_with('+')) {
        text.remove_prefix(1);
        if (text.starts_with('-') || text.starts_with('+')) return std::nullopt;
    }
    double value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    // Stopping before the end rejects text such as "12mm". The finite test is needed because
    // from_chars also accepts "inf" and "nan".
    if (error != std::errc() || stop != end || !std::isfinite(value)) return std::nullopt;
    return value;
}

std::optional<double> number(const LensPropertySet& set, std::string_view name) {
    const std::optional<std::string_view> text = set.value(name);
    return text ? parse_number(*text) : std::nullopt;
}

// Zero and negative values count as missing, so callers fall back to their defaults.
std::optional<double> positive(const LensPropertySet& set, std::string_view name) {
    const std::optional<double> value = number(set, name);
    if (value && *value > 0) return value;
    return std::nullopt;
}

// "<prefix>1" to "<prefix>3", each 0 when missing or unreadable.
std::array<double, 3> numbered(const LensPropertySet& set, std::string_view prefix) {
    std::array<double, 3> values{};
    for (std::size_t i = 0; i < values.size(); ++i) {
        const std::string name = std::string(prefix) + static_cast<char>('1' + i);
        values[i] = number(set, name).value_or(0.0);
    }
    return values;
}

// The centre is a fraction of the image, 0.5 being the middle. The zero focal lengths are
// placeholders: read_geometry takes no more than the centre from a default Geometry.
struct Geometry {
    double focal_length_x = 0;
    double focal_length_y = 0;
    double center_x = 0.5;
    double center_y = 0.5;
};

// The focal lengths and centre of a model, with `defaults` standing in for
// missing values; nothing when no focal length is known or the centre lies
// outside the image.
std::optional<Geometry> read_geometry(const LensPropertySet& model,
                                      const std::optional<Geometry>& defaults,
                                      std::optional<double> measured_focal_length,
                                      std::optional<double> sensor_format_factor) {
    std::optional<double> x = positive(model, "FocalLengthX");
    std::optional<double> y = positive(model, "FocalLengthY");
    // One focal length serves both axes when the other is missing or not positive. The order
    // matters: y is filled from x after x has had its chance to take y.
    if (!x) x = y;
    if (!y) y = x;
    if (!x && defaults) {
        x = defaults->focal_length_x;
        y = defaults->focal_length_y;
    }
    // The nominal focal length steps in only when the model names none at all. One that is written
    // but unusable makes the model fail instead of being replaced by an estimate.
    const bool written = model.value("FocalLengthX") || model.value("FocalLengthY");
    if (!x && !written && measured_focal_length) {
        // Expresses the focal length as a fraction of a 36 mm frame width: 50 mm with a format
        // factor of 1.5 gives 50 * 1.5 / 36, about 2.08.
        x = y = *measured_focal_length * sensor_format_factor.value_or(1.0) / 36.0;
    }
    if (!x) return std::nullopt;
    const Geometry fallback = defaults.value_or(Geometry{});
    Geometry geometry{*x, *y, number(model, "ImageXCenter").value_or(fallback.center_x),
                      number(model, "ImageYCenter").value_or(fallback.center_y)};
    const auto inside = [](double c) { return c >= 0.0 && c <= 1.0; };
    if (!inside(geometry.center_x) || !inside(geometry.center_y)) return std::nullopt;
    return geometry;
}

// With the main model's geometry as default, a focal length is always found, so an existing
// element is rejected only when its centre lies outside the image.
std::optional<ChromaticModel> read_chromatic(const XmlElement* element, const Geometry& measured) {
    if (element == nullptr) return std::nullopt;
    const LensPropertySet set = gather_properties(*element);
    const std::optional<Geometry> geometry =
        read_geometry(set, measured, std::nullopt, std::nullopt);
    if (!geometry) return std::nullopt;
    return ChromaticModel{geometry->focal_length_x,
                          geometry->focal_length_y,
                          geometry->center_x,
                          geometry->center_y,
                          positive(set, "ScaleFactor").value_or(1.0),
                          numbered(set, "RadialDistortParam")};
}

// Inherits missing focal lengths and centre from the main model, as read_chromatic does, but has
// no scale factor.
std::optional<VignetteModel> read_vignette(const XmlElement* element, const Geometry& measured) {
    if (element == nullptr) return std::nullopt;
    const LensPropertySet set = gather_properties(*element);
    const std::optional<Geometry> geometry =
        read_geometry(set, measured, std::nullopt, std::nullopt);
    if (!geometry) return std::nullopt;
    return VignetteModel{geometry->focal_length_x, geometry->focal_length_y, geometry->center_x,
                         geometry->center_y, numbered(set, "VignetteModelParam")};
}

std::string camera_name(const LensPropertySet& set) {
    const std::string_view pretty = set.value("CameraPrettyName").value_or("");
    if (!pretty.empty()) return std::string(pretty);
    const std::string_view make = set.value("Make").value_or("");
    const std::string_view model = set.value("Model").value_or("");
    // Avoids repeating the make: "Abc" and "Abc 100" give "Abc 100", while "Abc" and "X1" give
    // "Abc X1". With an empty model the trailing space is trimmed below.
    const std::string joined =
        model.starts_with(make) ? std::string(model) : std::string(make) + " " + std::string(model);
    return std::string(trim_lens_text(joined));
}

// Compares without regard to ASCII case and independent of the locale, so "True" and "TRUE" count
// as well.
bool is_true(std::string_view text) {
    if (text.size() != 4) return false;
    constexpr std::string_view word = "true";
    for (std::size_t i = 0; i < 4; ++i) {
        const char c =
            text[i] >= 'A' && text[i] <= 'Z' ? static_cast<char>(text[i] - 'A' + 'a') : text[i];
        if (c != word[i]) return false;
    }
    return true;
}

// The measurement of one "li", or nothing when it has no usable model.
std::optional<LensMeasurement> read_measurement(const LensPropertySet& set) {
    LensMeasurement m;
    m.camera = camera_name(set);
    const std::optional<std::string_view> raw = set.value("CameraRawProfile");
    // A missing flag counts as raw; a flag that is present must spell "true".
    m.raw = !raw || is_true(*raw);
    m.sensor_format_factor = positive(set, "SensorFormatFactor");
    m.focal_length = positive(set, "FocalLength");
    m.focus_distance = positive(set, "FocusDistance");
    m.aperture_value = number(set, "ApertureValue");

    // A perspective model takes precedence; the fisheye model is looked up only without one, and
    // it sets the flag.
    const XmlElement* model = set.structure("PerspectiveModel");
    if (model == nullptr) {
        model = set.structure("FisheyeModel");
        m.fisheye = model != nullptr;
    }
    if (model == nullptr) return std::nullopt;
    const LensPropertySet model_set = gather_properties(*model);
    const std::optional<Geometry> geometry =
        read_geometry(model_set, std::nullopt, m.focal_length, m.sensor_format_factor);
    if (!geometry) return std::nullopt;
    m.focal_length_x = geometry->focal_length_x;
    m.focal_length_y = geometry->focal_length_y;
    m.center_x = geometry->center_x;
    m.center_y = geometry->center_y;
    m.radial = numbered(model_set, "RadialDistortParam");
    // A fisheye model keeps two radial terms, so a third one written in the file is discarded.
    if (m.fisheye) m.radial[2] = 0;
    // The geometry found above is handed on as the default, so it has to be read before the nested
    // models.
    m.red_green = read_chromatic(model_set.structure("ChromaticRedGreenModel"), *geometry);
    m.blue_green = read_chromatic(model_set.structure("ChromaticBlueGreenModel"), *geometry);
    m.vignette = read_vignette(model_set.structure("VignetteModel"), *geometry);
    return m;
}

bool is_list(const XmlElement& element) { return element.name == "Seq" || element.name == "Bag"; }

// Searches depth first, starting with the element itself, and returns a pointer into the tree,
// which must outlive it.
const XmlElement* find_element(const XmlElement& element, std::string_view name) {
    if (element.name == name) return &element;
    for (const XmlElement& child : element.children) {
        if (const XmlElement* found = find_element(child, name)) return found;
    }
    return nullptr;
}

// Names are compared by key but stored as written, so the first spelling offered is the one kept.
// Names of nothing but whitespace are dropped.
void offer_lens(LensProfile& profile, std::string_view name) {
    const std::string key = lens_name_key(name);
    if (key.empty()) return;
    for (const std::string& listed : profile.lenses) {
        if (lens_name_key(listed) == key) return;
    }
    profile.lenses.emplace_back(name);
}

// The order decides which spelling survives among equal names: "Lens", then the pretty name, then
// the alternates.
void offer_lenses(LensProfile& profile, const LensPropertySet& set) {
    if (const auto lens = set.value("Lens")) offer_lens(profile, *lens);
    if (const auto pretty = set.value("LensPrettyName")) offer_lens(profile, *pretty);
    const XmlElement* alternates = set.structure("AlternateLensNames");
    if (alternates == nullptr) return;
    for (const XmlElement& list : alternates->children) {
        if (!is_list(list) && list.name != "Alt") continue;
        for (const XmlElement& item : list.children) {
            if (item.name == "li") offer_lens(profile, trim_lens_text(item.text));
        }
    }
}

}  // namespace

// Drops whitespace and lowers ASCII letters, so "50 mm F2" and "50mm f2" share the key "50mmf2".
// Other bytes, such as those of UTF-8 letters, pass unchanged.
std::string lens_name_key(std::string_view name) {
    std::string key;
    key.reserve(name.size());
    for (const char c : name) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') continue;
        key.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
    }
    return key;
}

// Needs just the size, so it can be asked before the content is loaded. A size equal to the limit
// passes.
Status check_lens_profile_size(std::uint64_t size) {
    if (size > k_max_lens_profile_size) {
        return lens_profile_error("it is larger than a lens profile can be");
    }
    return Status();
}

Result<LensProfile> read_lens_profile(std::span<const std::byte> bytes) {
    // Comes before parsing, so an oversized input never reaches the XML parser.
    if (Status size = check_lens_profile_size(bytes.size()); !size.ok()) return size.error();
    Result<XmlElement> tree = parse_xml(bytes);
    if (!tree) return std::move(tree).error();
    const XmlElement* profiles = find_element(*tree, "CameraProfiles");
    if (profiles == nullptr) return lens_profile_error("it lists no camera profiles");

    LensProfile profile;
    // Counts unusable items too, so that the errors at the end can tell an empty list from one
    // without a usable model.
    std::size_t listed = 0;
    std::optional<std::string> lens_name;
    for (const XmlElement& list : profiles->children) {
        if (!is_list(list)) continue;
        for (const XmlElement& item : list.children) {
            if (item.name != "li") continue;
            ++listed;
            const LensPropertySet set = gather_properties(item);
            std::optional<LensMeasurement> measurement = read_measurement(set);
            // A skipped item contributes nothing, not even its camera, lens or profile name.
            if (!measurement) continue;
            // Refers into the measurement, so it must not be used after the move at the end of the
            // loop body.
            const std::string& camera = measurement->camera;
            // Cameras are compared exactly, unlike lens names, which go through lens_name_key.
            if (!camera.empty() && std::find(profile.cameras.begin(), profile.cameras.end(),
                                             camera) == profile.cameras.end()) {
                profile.cameras.push_back(camera);
            }
            offer_lenses(profile, set);
            // Keeps the name from the first usable item that has one, preferring the pretty form
            // within that item.
            if (!lens_name) {
                if (const auto pretty = set.value("LensPrettyName")) {
                    lens_name = std::string(*pretty);
                } else if (const auto lens = set.value("Lens")) {
                    lens_name = std::string(*lens);
                }
            }
            // The first usable item with a profile name that is not empty decides it.
            if (profile.name.empty()) profile.name = set.value("ProfileName").value_or("");
            profile.measurements.push_back(std::move(*measurement));
        }
    }
    if (listed == 0) return lens_profile_error("it lists no measurements");
    if (profile.measurements.empty()) {
        return lens_profile_error("none of its measurements has a usable model");
    }
    // Falls back to the lens name after the loop, since a later item could still have supplied a
    // profile name. Without either, the name stays empty.
    if (profile.name.empty()) profile.name = lens_name.value_or("");
    return profile;
}

}  // namespace palomir::io
