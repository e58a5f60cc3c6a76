/*
 * Checks read_lens_profile on XMP lens profiles written as text, and the lens_name_key used to
 * compare lens names. The helpers p and model build property elements, profile_text wraps them
 * into a whole document, and read_text takes that through a temporary file into the reader. From
 * there only_measurement unpacks a profile with one measurement, while reason_of turns a result
 * into a string that can be compared. The tests pin down which values have fallbacks, which make a
 * measurement or sub-model drop out, and when the whole file is refused.
 */
#include "palomir/io/lens_profile.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "palomir/io/file.hpp"
#include "temp_dir.hpp"

namespace palomir::io {
namespace {

using palomir::testing::TempDir;
using palomir::testing::write_text_file;

// Everything up to and including the open rdf:Seq. The prefixes rdf, lcp and stCamera are declared
// here, so the pieces put between head and tail can use them without declaring them again.
constexpr std::string_view k_head =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<x:xmpmeta xmlns:x=\"urn:meta\">\n"
    " <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
    "  <rdf:Description rdf:about=\"\"\n"
    "    xmlns:lcp=\"urn:camera-profiles\"\n"
    "    xmlns:stCamera=\"urn:camera-profile\">\n"
    "   <lcp:CameraProfiles>\n"
    "    <rdf:Seq>\n";
// Closes the elements left open by k_head, in reverse order.
constexpr std::string_view k_tail =
    "    </rdf:Seq>\n"
    "   </lcp:CameraProfiles>\n"
    "  </rdf:Description>\n"
    " </rdf:RDF>\n"
    "</x:xmpmeta>\n";

// A profile file whose measurements are `items`, each the inside of an "li".
std::string profile_text(const std::vector<std::string>& items) {
    // With no items this gives a well-formed file whose sequence is empty.
    std::string text(k_head);
    for (const std::string& item : items) {
        text += "     <rdf:li rdf:parseType=\"Resource\">" + item + "</rdf:li>\n";
    }
    return text + std::string(k_tail);
}

// A property written as an element with text.
std::string p(std::string_view name, std::string_view value) {
    // The value goes in as it is, without escaping, so callers must not pass characters such as <
    // or &.
    return "<stCamera:" + std::string(name) + ">" + std::string(value) +
           "</stCamera:" + std::string(name) + ">";
}

// A structured property written as an element with property elements inside.
std::string model(std::string_view kind, std::string_view inside) {
    // parseType="Resource" lets the property elements stand directly inside, without an
    // rdf:Description around them.
    return "<stCamera:" + std::string(kind) + " rdf:parseType=\"Resource\">" + std::string(inside) +
           "</stCamera:" + std::string(kind) + ">";
}

// The least a measurement needs to be kept: one focal length is enough, as the other axis and the
// centre have fallbacks. Tests append it when they are about something else.
const std::string k_perspective = model("PerspectiveModel", p("FocalLengthX", "0.8"));

// The profile read back from a file written with `text`.
Result<LensProfile> read_text(std::string_view text) {
    // The directory has to exist until read_file is done, so it is declared first and lives to the
    // end of the function.
    const TempDir dir;
    write_text_file(dir / "lens.lcp", text);
    Result<FileData> file = read_file(dir / "lens.lcp");
    EXPECT_TRUE(file.ok());
    // The ASSERT macros need a function returning void, so a failed read is recorded by EXPECT and
    // then handed on as an error.
    if (!file.ok()) return file.error();
    return read_lens_profile(
        std::span<const std::byte>(file->contents.data(), file->contents.size()));
}

LensMeasurement only_measurement(const std::vector<std::string>& items) {
    const Result<LensProfile> profile = read_text(profile_text(items));
    // The streamed message is evaluated only when the check fails, so error() is not called on a
    // profile that was read.
    EXPECT_TRUE(profile.ok()) << describe_error(profile.error());
    if (!profile.ok() || profile->measurements.size() != 1) {
        // Returns an empty measurement after recording the failure, so the caller's checks run on
        // without reaching into a missing one.
        ADD_FAILURE() << "not one measurement";
        return {};
    }
    return profile->measurements.front();
}

std::string reason_of(const Result<LensProfile>& profile) {
    // The words in brackets stand for a successful read and for an error without a reason. They
    // keep a failed comparison readable and cannot be mistaken for a real reason.
    if (profile.ok()) return "(read)";
    const auto reason = profile.error().details().find("reason");
    return reason == profile.error().details().end() ? "(none)"
                                                     : std::get<std::string>(reason->second);
}

TEST(LensProfile, AttributeAndElementFormsReadTheSame) {
    // Mixes the attribute spellings: properties on an rdf:Description inside the li, the same one
    // level down in the models, and a VignetteModel that carries its attributes itself.
    const std::string attributes = std::string(k_head) + R"xml(
     <rdf:li>
      <rdf:Description stCamera:Make="Canon" stCamera:Model="Canon EOS R5"
          stCamera:Lens="RF24-105mm F4 L IS USM" stCamera:LensPrettyName="Canon RF 24-105mm"
          stCamera:ProfileName="Standard (Canon RF 24-105mm)" stCamera:CameraRawProfile="True"
          stCamera:SensorFormatFactor="1" stCamera:FocalLength="24" stCamera:FocusDistance="10000"
          stCamera:ApertureValue="4">
       <stCamera:PerspectiveModel>
        <rdf:Description stCamera:Version="2" stCamera:FocalLengthX="0.75"
            stCamera:FocalLengthY="0.76"
            stCamera:ImageXCenter="0.51" stCamera:ImageYCenter="0.49"
            stCamera:RadialDistortParam1="-0.08" stCamera:RadialDistortParam2="0.02"
            stCamera:RadialDistortParam3="-0.001">
         <stCamera:ChromaticRedGreenModel>
          <rdf:Description stCamera:ScaleFactor="1.0002" stCamera:RadialDistortParam1="0.001"/>
         </stCamera:ChromaticRedGreenModel>
         <stCamera:VignetteModel stCamera:FocalLengthX="0.7" stCamera:VignetteModelParam1="-0.9"
             stCamera:VignetteModelParam2="0.4" stCamera:VignetteModelParam3="-0.1"/>
        </rdf:Description>
       </stCamera:PerspectiveModel>
      </rdf:Description>
     </rdf:li>
)xml" + std::string(k_tail);
    // The same values as nested elements. The focus distance has white space around it, which must
    // not keep it from being read as 10000.
    const std::string elements = profile_text({
        p("Make", "Canon") + p("Model", "Canon EOS R5") + p("Lens", "RF24-105mm F4 L IS USM") +
            p("LensPrettyName", "Canon RF 24-105mm") +
            p("ProfileName", "Standard (Canon RF 24-105mm)") + p("CameraRawProfile", "True") +
            p("SensorFormatFactor", "1") + p("FocalLength", "24") + p("FocusDistance", " 10000\n") +
            p("ApertureValue", "4") +
            model(
                "PerspectiveModel",
                p("Version", "2") + p("FocalLengthX", "0.75") + p("FocalLengthY", "0.76") +
                    p("ImageXCenter", "0.51") + p("ImageYCenter", "0.49") +
                    p("RadialDistortParam1", "-0.08") + p("RadialDistortParam2", "0.02") +
                    p("RadialDistortParam3", "-0.001") +
                    model("ChromaticRedGreenModel",
                          p("ScaleFactor", "1.0002") + p("RadialDistortParam1", "0.001")) +
                    model("VignetteModel",
                          p("FocalLengthX", "0.7") + p("VignetteModelParam1", "-0.9") +
                              p("VignetteModelParam2", "0.4") + p("VignetteModelParam3", "-0.1"))),
    });
    const Result<LensProfile> from_attributes = read_text(attributes);
    const Result<LensProfile> from_elements = read_text(elements);
    ASSERT_TRUE(from_attributes.ok()) << describe_error(from_attributes.error());
    ASSERT_TRUE(from_elements.ok()) << describe_error(from_elements.error());
    // Once both forms are known to be equal, checking one of them against the expected values is
    // enough.
    EXPECT_EQ(*from_attributes, *from_elements);

    const LensProfile& profile = *from_attributes;
    EXPECT_EQ(profile.name, "Standard (Canon RF 24-105mm)");
    // The model already begins with the make, so the camera is not listed as "Canon Canon EOS R5".
    EXPECT_EQ(profile.cameras, std::vector<std::string>{"Canon EOS R5"});
    // The lens name and its pretty name are both listed, in that order, because they differ as
    // names.
    EXPECT_EQ(profile.lenses,
              (std::vector<std::string>{"RF24-105mm F4 L IS USM", "Canon RF 24-105mm"}));
    ASSERT_EQ(profile.measurements.size(), 1u);
    LensMeasurement expected;
    expected.camera = "Canon EOS R5";
    expected.raw = true;
    expected.sensor_format_factor = 1;
    expected.focal_length = 24;
    expected.focus_distance = 10000;
    expected.aperture_value = 4;
    expected.focal_length_x = 0.75;
    expected.focal_length_y = 0.76;
    expected.center_x = 0.51;
    expected.center_y = 0.49;
    expected.radial = {-0.08, 0.02, -0.001};
    // Missing chromatic and vignetting geometry falls back to the measurement's.
    expected.red_green = ChromaticModel{0.75, 0.76, 0.51, 0.49, 1.0002, {0.001, 0, 0}};
    // A sub-model that gives one focal length uses it for both axes: y is 0.7, not the 0.76 of the
    // measurement. The centre, which it does not give, comes from the measurement.
    expected.vignette = VignetteModel{0.7, 0.7, 0.51, 0.49, {-0.9, 0.4, -0.1}};
    EXPECT_EQ(profile.measurements.front(), expected);
}

TEST(LensProfile, ReadsTheModelGeometry) {
    struct Case {
        std::string name;
        std::string item;
        double focal_length_x, focal_length_y, center_x, center_y;
    };
    // The model's focal length is a fraction of the sensor width. When it is missing it is derived
    // from the lens's focal length, the format factor and a width of 36 mm: 24 × 1.5 / 36 = 1.0,
    // and 18 / 36 = 0.5 with a missing factor taken as 1. A centre that cannot be read, such as
    // "0,4" or the overflowing "1e400", becomes 0.5, while a centre of exactly 1 is still
    // accepted.
    const Case cases[] = {
        {"x_only", model("PerspectiveModel", p("FocalLengthX", "0.9")), 0.9, 0.9, 0.5, 0.5},
        {"y_only", model("PerspectiveModel", p("FocalLengthY", "+0.6")), 0.6, 0.6, 0.5, 0.5},
        {"from_focal_length",
         p("FocalLength", "24") + p("SensorFormatFactor", "1.5") +
             model("PerspectiveModel", p("ImageXCenter", "0.25")),
         1.0, 1.0, 0.25, 0.5},
        {"from_focal_length_without_factor",
         p("FocalLength", "18") + model("PerspectiveModel", p("ImageXCenter", "1")), 0.5, 0.5, 1.0,
         0.5},
        {"unreadable_centre",
         model("PerspectiveModel",
               p("FocalLengthX", "0.8") + p("ImageXCenter", "0,4") + p("ImageYCenter", "1e400")),
         0.8, 0.8, 0.5, 0.5},
        {"scientific_centre",
         model("PerspectiveModel", p("FocalLengthX", "8E-1") + p("ImageYCenter", "2.5e-1")), 0.8,
         0.8, 0.5, 0.25},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const LensMeasurement m = only_measurement({c.item});
        EXPECT_DOUBLE_EQ(m.focal_length_x, c.focal_length_x);
        EXPECT_DOUBLE_EQ(m.focal_length_y, c.focal_length_y);
        EXPECT_DOUBLE_EQ(m.center_x, c.center_x);
        EXPECT_DOUBLE_EQ(m.center_y, c.center_y);
    }
}

TEST(LensProfile, DropsMeasurementsWithoutAUsableModel) {
    // The fallback to the lens's focal length is for a missing value only: "abc" and 0 drop the
    // measurement although FocalLength is 24. Likewise a centre that is readable but outside 0 to
    // 1 is not replaced by 0.5; it makes the model unusable.
    const std::pair<std::string, std::string> dropped[] = {
        {"no_model", p("FocalLength", "24")},
        {"no_focal_length",
         p("SensorFormatFactor", "1.5") + model("PerspectiveModel", p("Version", "2"))},
        {"unreadable_focal_length_x",
         p("FocalLength", "24") + model("PerspectiveModel", p("FocalLengthX", "abc"))},
        {"focal_length_x_of_zero",
         p("FocalLength", "24") + model("PerspectiveModel", p("FocalLengthX", "0"))},
        {"centre_outside",
         model("PerspectiveModel", p("FocalLengthX", "0.8") + p("ImageXCenter", "1.2"))},
        {"negative_centre",
         model("PerspectiveModel", p("FocalLengthX", "0.8") + p("ImageYCenter", "-0.1"))},
    };
    for (const auto& [name, item] : dropped) {
        SCOPED_TRACE(name);
        // Alone, it leaves nothing to read; beside a usable one, only that one is kept.
        EXPECT_EQ(reason_of(read_text(profile_text({item}))),
                  "none of its measurements has a usable model");
        // The unusable item comes first, so dropping it must not stop the reading of those after
        // it.
        const Result<LensProfile> profile =
            read_text(profile_text({item, p("FocalLength", "35") + k_perspective}));
        ASSERT_TRUE(profile.ok());
        ASSERT_EQ(profile->measurements.size(), 1u);
        // Its focal length of 35 tells the kept measurement from the dropped ones, which have 24
        // or none.
        EXPECT_EQ(profile->measurements[0].focal_length, 35.0);
    }
}

TEST(LensProfile, ReadsFisheyeAndSubModels) {
    // Each sub-model tests a different fallback, so a change to one rule should show up in one of
    // the checks below.
    const LensMeasurement m = only_measurement({
        model("FisheyeModel", p("FocalLengthX", "0.3") + p("RadialDistortParam1", "0.1") +
                                  p("RadialDistortParam2", "x") + p("RadialDistortParam3", "0.7") +
                                  model("ChromaticRedGreenModel", p("FocalLengthY", "0.4") +
                                                                      p("ScaleFactor", "-2") +
                                                                      p("ImageXCenter", "0.2")) +
                                  model("ChromaticBlueGreenModel", p("ImageYCenter", "1.5")) +
                                  "<stCamera:VignetteModel stCamera:ImageXCenter=\"0.6\"/>") +
            // A perspective model would win, but this one is only a simple property.
            p("PerspectiveModel", ""),
    });
    EXPECT_TRUE(m.fisheye);
    // The second term cannot be read, and the third, 0.7, is given up with it: terms count only up
    // to the first one missing.
    EXPECT_EQ(m.radial, (std::array<double, 3>{0.1, 0, 0}));
    // FocalLengthY alone serves both axes, the negative scale factor gives way to 1, and the
    // vertical centre comes from the fisheye model.
    EXPECT_EQ(m.red_green, (ChromaticModel{0.4, 0.4, 0.2, 0.5, 1.0, {0, 0, 0}}));
    EXPECT_FALSE(m.blue_green.has_value());  // its centre lies outside the image
    // The focal length of 0.3 and the vertical centre come from the fisheye model, and terms that
    // are not given are 0.
    EXPECT_EQ(m.vignette, (VignetteModel{0.3, 0.3, 0.6, 0.5, {0, 0, 0}}));
}

TEST(LensProfile, ReadsTheMeasurementDetails) {
    struct Case {
        std::string properties;
        std::string camera;
        bool raw;
    };
    // The camera is the pretty name if there is one, else make and model joined, without repeating
    // a make that the model already starts with. The raw flag is true for "true" in any case, with
    // white space around it, and also when the property is missing; another word such as "yes"
    // gives false.
    const Case cases[] = {
        {p("Make", "Canon") + p("Model", "Canon EOS R5") + p("CameraRawProfile", "True"),
         "Canon EOS R5", true},
        {p("Make", "Canon") + p("Model", "EOS R5") + p("CameraRawProfile", "False"), "Canon EOS R5",
         false},
        {p("Make", "Canon") + p("CameraRawProfile", "yes"), "Canon", false},
        {p("Model", "EOS R5") + p("CameraRawProfile", "TRUE"), "EOS R5", true},
        {p("Make", "Canon") + p("Model", "EOS R5") + p("CameraPrettyName", "Canon R5"), "Canon R5",
         true},
        {p("CameraPrettyName", "") + p("Make", "Sony") + p("CameraRawProfile", "true "), "Sony",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.camera);
        const LensMeasurement m = only_measurement({c.properties + k_perspective});
        EXPECT_EQ(m.camera, c.camera);
        EXPECT_EQ(m.raw, c.raw);
    }

    // Zero, negative and NaN values are treated as not given, so later steps can divide by them or
    // take their logarithm.
    const LensMeasurement numbers =
        only_measurement({p("SensorFormatFactor", "0") + p("FocalLength", "-24") +
                          p("FocusDistance", "nan") + p("ApertureValue", "-0.5") + k_perspective});
    EXPECT_FALSE(numbers.sensor_format_factor.has_value());
    EXPECT_FALSE(numbers.focal_length.has_value());
    EXPECT_FALSE(numbers.focus_distance.has_value());
    // An aperture value may be negative, as it is logarithmic: −0.5 stands for f/0.84, since
    // 2^(−0.25) ≈ 0.84.
    EXPECT_EQ(numbers.aperture_value, -0.5);
}

TEST(LensProfile, ListsLensesCamerasAndTheName) {
    // The alternates carry white space around one name and a blank entry, to show that names are
    // trimmed and blank ones left out.
    const std::string alternates =
        "<stCamera:AlternateLensNames><rdf:Bag><rdf:li> EF 24-70mm f/2.8L </rdf:li>"
        "<rdf:li>Other Lens</rdf:li><rdf:li> </rdf:li></rdf:Bag></stCamera:AlternateLensNames>";
    // The lens is spelled "EF 24-70mm" and then "ef24-70MM", and two of the three measurements
    // name the same make, so both lists have duplicates to merge.
    const Result<LensProfile> profile = read_text(profile_text({
        p("Make", "Canon") + p("Lens", "EF 24-70mm") + p("LensPrettyName", "") +
            p("ProfileName", "") + p("FocalLength", "24") + k_perspective,
        p("Make", "Canon") + p("Lens", "ef24-70MM") + p("FocalLength", "70") + alternates +
            k_perspective,
        p("Make", "Nikon") + p("ProfileName", "  ") + k_perspective,
    }));
    ASSERT_TRUE(profile.ok()) << describe_error(profile.error());
    // Names with the same lens_name_key are listed once, in the spelling met first. The alternate
    // with f/2.8L has a different key and so is an entry of its own.
    EXPECT_EQ(profile->lenses,
              (std::vector<std::string>{"EF 24-70mm", "EF 24-70mm f/2.8L", "Other Lens"}));
    EXPECT_EQ(profile->cameras, (std::vector<std::string>{"Canon", "Nikon"}));
    // The first measurement gives an empty pretty name, which is the lens name.
    EXPECT_EQ(profile->name, "");

    // The profile name appears only in the second measurement, after one that offers just a lens
    // name.
    const Result<LensProfile> named = read_text(profile_text({
        p("Lens", "EF 24-70mm") + k_perspective,
        p("LensPrettyName", "Pretty") + p("ProfileName", "Later") + k_perspective,
    }));
    ASSERT_TRUE(named.ok());
    // A profile name from any measurement goes before the lens names, even those of earlier
    // measurements.
    EXPECT_EQ(named->name, "Later");
    const Result<LensProfile> unnamed =
        read_text(profile_text({p("Lens", "EF 24-70mm") + k_perspective}));
    ASSERT_TRUE(unnamed.ok());
    // The lens name is the last resort when neither a profile name nor a pretty name is given.
    EXPECT_EQ(unnamed->name, "EF 24-70mm");
}

TEST(LensProfile, RefusesFilesItCannotUse) {
    // The cases go one level deeper each time: no profiles element, one without a sequence, an
    // empty sequence, and a measurement without a model. The middle two share a reason, since
    // either way there is nothing to read.
    const std::pair<std::string, std::string> cases[] = {
        {"<x:xmpmeta xmlns:x=\"urn:meta\"/>", "it lists no camera profiles"},
        {std::string(k_head.substr(0, k_head.find("<rdf:Seq>"))) +
             "</lcp:CameraProfiles></rdf:Description></rdf:RDF></x:xmpmeta>",
         "it lists no measurements"},
        {std::string(k_head) + std::string(k_tail), "it lists no measurements"},
        {profile_text({p("FocalLength", "24")}), "none of its measurements has a usable model"},
    };
    for (const auto& [text, reason] : cases) {
        const Result<LensProfile> profile = read_text(text);
        ASSERT_FALSE(profile.ok()) << reason;
        EXPECT_EQ(profile.error().code(), ErrorCode::decode_failed);
        // The reason is given twice, at the end of the message and by itself in the details, and
        // the two must agree.
        EXPECT_EQ(profile.error().message(), "the file is not a usable lens profile: " + reason);
        EXPECT_EQ(profile.error().details().at("decoder"), DetailValue(std::string("lcp")));
        EXPECT_EQ(reason_of(profile), reason);
    }

    // The root element is left open, so the XML parser refuses the text before any profile rule
    // applies. The decoder detail tells the two kinds of failure apart.
    const Result<LensProfile> not_xml = read_text("<x:xmpmeta>");
    ASSERT_FALSE(not_xml.ok());
    EXPECT_EQ(not_xml.error().details().at("decoder"), DetailValue(std::string("xml")));
    EXPECT_TRUE(not_xml.error().message().starts_with("the file is not well-formed XML: "));
}

TEST(LensProfile, RefusesFilesLargerThan16MiBBeforeParsing) {
    std::string text = profile_text({k_perspective});
    text.resize(k_max_lens_profile_size, ' ');  // trailing white space is allowed
    // A file of exactly the maximum size is still read; the limit is inclusive.
    const Result<LensProfile> largest = read_text(text);
    ASSERT_TRUE(largest.ok()) << describe_error(largest.error());

    // Not XML at all: a parse would fail otherwise.
    const std::string larger(k_max_lens_profile_size + 1, '\x01');
    // The reason names the size. An XML error here would mean that the parser had seen the text
    // before its length was checked.
    EXPECT_EQ(reason_of(read_text(larger)), "it is larger than a lens profile can be");
}

TEST(LensProfile, LensNameKeysIgnoreCaseAndWhiteSpace) {
    // White space is removed everywhere, also inside the name and not just at its ends, and only
    // ASCII letters are lowered.
    EXPECT_EQ(lens_name_key(" EF 24-70mm\tF2.8\r\n"), "ef24-70mmf2.8");
    // Names that differ only in case and spacing share a key, which is what lets the lens list
    // merge them.
    EXPECT_EQ(lens_name_key("ef24-70MMf2.8"), lens_name_key("EF 24-70mm F2.8"));
    EXPECT_EQ(lens_name_key("Ä B"), "Äb");  // bytes beyond ASCII stay as they are
    // A name of white space alone gives an empty key, so two blank names would compare equal.
    EXPECT_EQ(lens_name_key(" \t"), "");
}

}  // namespace
}  // namespace palomir::io
