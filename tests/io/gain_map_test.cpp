// JPEG files with an HDR rendition, read back as readers of gain maps read
// them: through the Multi-Picture index, libjpeg, the ISO 21496-1 segment and
// the XMP descriptions, and with the gain map applied to the base picture.

#include "picture/gain_map.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "gain_map_reader.hpp"
#include "hdr_scene.hpp"
#include "outside_tool.hpp"
#include "palomir/io/picture_encoder.hpp"
#include "palomir/io/xml.hpp"
#include "picture/gain_map_metadata.hpp"
#include "temp_dir.hpp"

namespace palomir::io {
namespace {

using testing::decode_jpeg;
using testing::DecodedJpeg;
using testing::mp_index;
using testing::mp_picture;
using testing::MpIndex;
using testing::parse_iso_gain_map;
using testing::segments_with_prefix;
using testing::xmp_number;
using testing::xmp_value;

constexpr std::string_view k_xmp{"http://ns.adobe.com/xap/1.0/\0", 29};
constexpr std::string_view k_iso{"urn:iso:std:iso:ts:21496:-1\0", 28};
using testing::highlights_over_white;
using testing::k_rec709_luminance;

double srgb_decode(double code) {
    const double x = code / 255.0;
    return x <= 0.04045 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4);
}

XmlElement parsed_xmp(const std::string& text) {
    Result<XmlElement> root = parse_xml(std::as_bytes(std::span(text.data(), text.size())));
    EXPECT_TRUE(root.ok()) << text;
    return root.ok() ? std::move(root).value() : XmlElement{};
}

// What the file's two pictures and its index are.
struct ReadFile {
    std::vector<std::uint8_t> bytes;
    MpIndex index;
    std::span<const std::uint8_t> primary;
    std::span<const std::uint8_t> map;
};

ReadFile written(const OutputPicture& picture, float quality = 1.0f) {
    Result<std::vector<std::uint8_t>> bytes =
        encode_picture(picture, PictureFormat::jpeg, PictureColor::srgb, {}, quality);
    EXPECT_TRUE(bytes.ok()) << (bytes.ok() ? "" : describe_error(bytes.error()));
    ReadFile file;
    if (!bytes.ok()) return file;
    file.bytes = std::move(bytes).value();
    std::optional<MpIndex> index = mp_index(file.bytes);
    EXPECT_TRUE(index.has_value()) << "no MPF index";
    if (!index || index->entries.size() != 2) return file;
    file.index = *index;
    file.primary = mp_picture(file.bytes, file.index, 0);
    file.map = mp_picture(file.bytes, file.index, 1);
    return file;
}

TEST(GainMapFiles, HoldTwoPicturesTiedByTheirIndex) {
    const OutputPicture picture = highlights_over_white(96, 64, 8.0);
    const ReadFile file = written(picture);
    ASSERT_EQ(file.index.entries.size(), 2u);
    EXPECT_EQ(file.index.version, "0100");
    EXPECT_EQ(file.index.pictures, 2u);
    const testing::MpEntry& primary = file.index.entries[0];
    const testing::MpEntry& map = file.index.entries[1];
    EXPECT_EQ(primary.attribute, 0x20030000u);  // representative baseline primary picture
    EXPECT_EQ(primary.offset, 0u);
    EXPECT_EQ(map.attribute & 0x07000000u, 0u);  // a JPEG picture
    // The primary picture runs up to the map, which runs to the file's end.
    EXPECT_EQ(file.index.byte_order_at + map.offset, primary.size);
    EXPECT_EQ(primary.size + map.size, file.bytes.size());
    ASSERT_FALSE(file.map.empty());
    EXPECT_EQ(file.map[0], 0xFF);
    EXPECT_EQ(file.map[1], 0xD8);
    EXPECT_EQ(file.primary[primary.size - 2], 0xFF);
    EXPECT_EQ(file.primary[primary.size - 1], 0xD9);

    // The whole file decodes as its first picture; both pictures on their own.
    const std::optional<DecodedJpeg> whole = decode_jpeg(file.bytes);
    const std::optional<DecodedJpeg> base = decode_jpeg(file.primary);
    const std::optional<DecodedJpeg> gains = decode_jpeg(file.map);
    ASSERT_TRUE(whole && base && gains);
    EXPECT_EQ(whole->samples, base->samples);
    EXPECT_EQ(base->components, 3u);
    EXPECT_EQ(gains->components, 1u);
    for (const DecodedJpeg* decoded : {&*base, &*gains}) {
        EXPECT_EQ(decoded->width, 96u);
        EXPECT_EQ(decoded->height, 64u);
    }
}

// The gains of the scene, worked out here from the rendition and the picture.
std::pair<double, double> gain_range(const OutputPicture& picture) {
    double smallest = INFINITY;
    double largest = -INFINITY;
    for (std::size_t at = 0; at < picture.samples.size(); at += 3) {
        double base = 0.0;
        double alternate = 0.0;
        for (int c = 0; c < 3; ++c) {
            base += k_rec709_luminance[c] * srgb_decode(picture.samples[at + c]);
            alternate += k_rec709_luminance[c] * std::max(0.0f, picture.hdr->values[at + c]);
        }
        const double gain = std::log2((alternate + 1.0 / 64) / (base + 1.0 / 64));
        smallest = std::min(smallest, gain);
        largest = std::max(largest, gain);
    }
    return {smallest, largest};
}

TEST(GainMapFiles, MetadataParseToTheValuesWritten) {
    const OutputPicture picture = highlights_over_white(96, 64, 8.0);
    const auto [smallest, largest] = gain_range(picture);
    ASSERT_GT(largest, 2.9);  // the highlights reach three stops above white
    const ReadFile file = written(picture);
    ASSERT_FALSE(file.map.empty());

    // The primary picture: ISO versions only, the hdrgm version and directory.
    const std::vector<std::string> primary_iso = segments_with_prefix(file.primary, 0xE2, k_iso);
    ASSERT_EQ(primary_iso.size(), 1u);
    const auto version = parse_iso_gain_map(primary_iso[0]);
    ASSERT_TRUE(version);
    EXPECT_FALSE(version->full);
    EXPECT_EQ(version->minimum_version, 0);
    EXPECT_EQ(version->writer_version, 0);
    const std::vector<std::string> primary_xmp = segments_with_prefix(file.primary, 0xE1, k_xmp);
    ASSERT_EQ(primary_xmp.size(), 1u);
    EXPECT_NE(primary_xmp[0].find("xmlns:hdrgm=\"http://ns.adobe.com/hdr-gain-map/1.0/\""),
              std::string::npos);
    const XmlElement directory = parsed_xmp(primary_xmp[0]);
    EXPECT_EQ(xmp_value(directory, "Description", "Version"), "1.0");
    std::vector<std::pair<std::string, std::string>> items;
    std::function<void(const XmlElement&)> collect = [&](const XmlElement& element) {
        if (element.name == "Item") {
            items.emplace_back(xmp_value(element, "Item", "Semantic").value_or(""),
                               xmp_value(element, "Item", "Length").value_or(""));
        }
        for (const XmlElement& child : element.children) collect(child);
    };
    collect(directory);
    const std::vector<std::pair<std::string, std::string>> expected_items{
        {"Primary", ""}, {"GainMap", std::to_string(file.map.size())}};
    EXPECT_EQ(items, expected_items);

    // The map: the whole ISO metadata.
    const std::vector<std::string> map_iso = segments_with_prefix(file.map, 0xE2, k_iso);
    ASSERT_EQ(map_iso.size(), 1u);
    const auto iso = parse_iso_gain_map(map_iso[0]);
    ASSERT_TRUE(iso && iso->full);
    EXPECT_EQ(iso->minimum_version, 0);
    EXPECT_FALSE(iso->multichannel);
    EXPECT_TRUE(iso->use_base_colour_space);
    EXPECT_EQ(iso->base_headroom, 0.0);
    EXPECT_DOUBLE_EQ(iso->alternate_headroom, 3.0);
    EXPECT_NEAR(iso->gain_map_min, smallest, 1e-8);
    EXPECT_NEAR(iso->gain_map_max, largest, 1e-8);
    EXPECT_EQ(iso->gamma, 1.0);
    EXPECT_EQ(iso->base_offset, 1.0 / 64);
    EXPECT_EQ(iso->alternate_offset, 1.0 / 64);

    // Its hdrgm description holds the same numbers.
    const std::vector<std::string> map_xmp = segments_with_prefix(file.map, 0xE1, k_xmp);
    ASSERT_EQ(map_xmp.size(), 1u);
    const XmlElement hdrgm = parsed_xmp(map_xmp[0]);
    EXPECT_NE(map_xmp[0].find("xmlns:hdrgm=\"http://ns.adobe.com/hdr-gain-map/1.0/\""),
              std::string::npos);
    EXPECT_EQ(xmp_value(hdrgm, "Description", "Version"), "1.0");
    EXPECT_EQ(xmp_value(hdrgm, "Description", "BaseRenditionIsHDR"), "False");
    const struct {
        const char* name;
        double value;
    } numbers[] = {{"GainMapMin", iso->gain_map_min},
                   {"GainMapMax", iso->gain_map_max},
                   {"Gamma", 1.0},
                   {"OffsetSDR", 1.0 / 64},
                   {"OffsetHDR", 1.0 / 64},
                   {"HDRCapacityMin", 0.0},
                   {"HDRCapacityMax", 3.0}};
    for (const auto& number : numbers) {
        EXPECT_NEAR(xmp_number(xmp_value(hdrgm, "Description", number.name)), number.value, 1e-8)
            << number.name;
    }

    // The HDRToneMap description follows the hdrgm one in the same packet,
    // exactly.
    const std::string tone_map = fmt::format(
        "<rdf:Description rdf:about=\"\" "
        "xmlns:HDRToneMap=\"http://ns.apple.com/HDRToneMap/1.0/\" HDRToneMap:Version=\"1\" "
        "HDRToneMap:BaseHeadroom=\"0\" HDRToneMap:AlternateHeadroom=\"3.000000000\" "
        "HDRToneMap:BaseColorIsWorkingColor=\"True\"><HDRToneMap:ChannelMetadata><rdf:Seq>"
        "<rdf:li rdf:parseType=\"Resource\"><HDRToneMap:GainMapMin>{:.9f}</HDRToneMap:GainMapMin>"
        "<HDRToneMap:GainMapMax>{:.9f}</HDRToneMap:GainMapMax><HDRToneMap:Gamma>1</"
        "HDRToneMap:Gamma>"
        "<HDRToneMap:BaseOffset>0.015625000</HDRToneMap:BaseOffset>"
        "<HDRToneMap:AlternateOffset>0.015625000</HDRToneMap:AlternateOffset></rdf:li></rdf:Seq>"
        "</HDRToneMap:ChannelMetadata></rdf:Description></rdf:RDF></x:xmpmeta>",
        smallest, largest);
    const std::string_view packet = map_xmp[0];
    ASSERT_GT(packet.size(), tone_map.size() + 2);
    EXPECT_EQ(packet.substr(packet.size() - tone_map.size()), tone_map);
    EXPECT_EQ(packet.substr(packet.size() - tone_map.size() - 2, 2), "/>");  // the hdrgm one's end
}

// The ISO 21496-1 application at full headroom with gamma 1, offsets 1/64 and
// a map that covers [smallest, largest]: each channel of the base picture,
// in linear light, scaled by 2 to the pixel's gain.
std::vector<double> applied(const DecodedJpeg& base, const DecodedJpeg& map, double smallest,
                            double largest) {
    std::vector<double> out(base.samples.size());
    for (std::size_t pixel = 0; pixel < map.samples.size(); ++pixel) {
        const double gain = smallest + (largest - smallest) * map.samples[pixel] / 255.0;
        for (int c = 0; c < 3; ++c) {
            const std::size_t at = pixel * 3 + c;
            out[at] = (srgb_decode(base.samples[at]) + 1.0 / 64) * std::exp2(gain) - 1.0 / 64;
        }
    }
    return out;
}

// The largest difference in stops between light reconstructed and the
// rendition's, both offset by 1/64 as the map's gains are: of each channel,
// or of the luminance.
double largest_difference(const std::vector<double>& reconstructed, const HdrRendition& rendition,
                          bool luminance) {
    double largest = 0.0;
    for (std::size_t at = 0; at < reconstructed.size(); at += 3) {
        std::array<double, 3> ours{};
        std::array<double, 3> theirs{};
        for (int c = 0; c < 3; ++c) {
            ours[c] = reconstructed[at + c];
            theirs[c] = rendition.values[at + c];
        }
        if (luminance) {
            double a = 0.0;
            double b = 0.0;
            for (int c = 0; c < 3; ++c) {
                a += k_rec709_luminance[c] * ours[c];
                b += k_rec709_luminance[c] * theirs[c];
            }
            ours.fill(a);
            theirs.fill(b);
        }
        for (int c = 0; c < 3; ++c) {
            largest = std::max(largest,
                               std::abs(std::log2((ours[c] + 1.0 / 64) / (theirs[c] + 1.0 / 64))));
        }
    }
    return largest;
}

DecodedJpeg as_decoded(const OutputPicture& picture) {
    return {picture.width, picture.height, 3,
            std::vector<std::uint8_t>(picture.samples.begin(), picture.samples.end())};
}

// The most one code of an 8-bit sRGB value changes its light, in stops of
// the light offset by 1/64.
double stops_of_one_code() {
    double most = 0.0;
    for (int code = 0; code < 255; ++code) {
        most = std::max(
            most, std::log2((srgb_decode(code + 1) + 1.0 / 64) / (srgb_decode(code) + 1.0 / 64)));
    }
    return most;
}

TEST(GainMapFiles, TheMapAppliedToTheBaseGivesBackTheRendition) {
    const OutputPicture picture = highlights_over_white(96, 64, 8.0);
    const auto [smallest, largest] = gain_range(picture);
    // One step of the map, in stops.
    const double step = (largest - smallest) / 255.0;
    const double code = stops_of_one_code();

    // The map as computed: the luminance comes back within the map's rounding,
    // half a step.
    const Result<detail::GainMap> map = detail::gain_map_of(picture, PictureColor::srgb);
    ASSERT_TRUE(map.ok());
    const DecodedJpeg exact_map{picture.width, picture.height, 1,
                                std::vector<std::uint8_t>(map->bytes.begin(), map->bytes.end())};
    const std::vector<double> exact = applied(as_decoded(picture), exact_map, smallest, largest);
    EXPECT_LE(largest_difference(exact, *picture.hdr, true), step / 2 + 1e-9);

    // From the file, both pictures as libjpeg decodes them at quality 1: the
    // JPEG coding of each adds at most one code, a step of the map and a code
    // of the base; each channel also keeps the base's own 8-bit rounding, half
    // a code, which the map (one gain for the three) does not undo.
    const ReadFile file = written(picture);
    const std::optional<DecodedJpeg> base = decode_jpeg(file.primary);
    const std::optional<DecodedJpeg> gains = decode_jpeg(file.map);
    ASSERT_TRUE(base && gains);
    const std::vector<double> from_file = applied(*base, *gains, smallest, largest);
    const double luminance = largest_difference(from_file, *picture.hdr, true);
    const double channels = largest_difference(from_file, *picture.hdr, false);
    EXPECT_LE(luminance, 1.5 * step + code) << "step " << step << ", code " << code;
    EXPECT_LE(channels, 1.5 * step + 1.5 * code) << "step " << step << ", code " << code;
    // The highlights come back: three stops above white at the top of the map.
    const double brightest = *std::max_element(from_file.begin(), from_file.end());
    EXPECT_NEAR(std::log2(brightest), 3.0, 1.5 * step + code);
}

// The headroom is measured short of the brightest pixels, which a display
// of exactly that headroom clips: the map takes no pixel past it, so that
// the range, the headroom stated and the rendition the map gives agree.
TEST(GainMapFiles, TheMapAppliedInFullStaysWithinTheHeadroomItStates) {
    OutputPicture picture = highlights_over_white(96, 64, 8.0);
    const double headroom = 2.0;  // the highlights reach three stops
    picture.hdr->headroom = headroom;
    const Result<detail::GainMap> map = detail::gain_map_of(picture, PictureColor::srgb);
    ASSERT_TRUE(map.ok());
    EXPECT_EQ(map->headroom, headroom);
    const DecodedJpeg exact_map{picture.width, picture.height, 1,
                                std::vector<std::uint8_t>(map->bytes.begin(), map->bytes.end())};
    const std::vector<double> exact =
        applied(as_decoded(picture), exact_map, map->smallest, map->largest);
    const double peak = *std::max_element(exact.begin(), exact.end());
    EXPECT_LE(peak, std::exp2(headroom) * (1.0 + 1e-12));
    // The highlights still reach the headroom, within a step of the map.
    const double step = (map->largest - map->smallest) / 255.0;
    EXPECT_GE(std::log2(peak), headroom - step);
    // Below the headroom the map still gives back the rendition.
    for (std::size_t at = 0; at < exact.size(); at += 3) {
        const float* wanted = &picture.hdr->values[at];
        if (std::max({wanted[0], wanted[1], wanted[2]}) > 0.9 * std::exp2(headroom)) continue;
        for (int c = 0; c < 3; ++c) {
            ASSERT_NEAR(std::log2((exact[at + c] + 1.0 / 64) / (wanted[c] + 1.0 / 64)), 0.0,
                        step / 2 + stops_of_one_code())
                << at;
        }
    }

    // From the file the JPEG coding of both pictures adds at most a step of
    // the map and a code of the base.
    const ReadFile file = written(picture);
    const std::optional<DecodedJpeg> base = decode_jpeg(file.primary);
    const std::optional<DecodedJpeg> gains = decode_jpeg(file.map);
    ASSERT_TRUE(base && gains);
    const std::vector<double> from_file = applied(*base, *gains, map->smallest, map->largest);
    const double file_peak = *std::max_element(from_file.begin(), from_file.end());
    EXPECT_LE(std::log2(file_peak), headroom + step + stops_of_one_code());
}

// A ramp past white crossed by narrow saturated stripes, which the picture
// renders below white as a tone curve does: at the stripes' edges the lossy
// pictures, the base with its colour at half resolution, come out brighter
// than the map was made for.
OutputPicture ramp_with_stripes(std::uint32_t width, std::uint32_t height, double peak) {
    OutputPicture picture = highlights_over_white(width, height, peak);
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            const std::size_t at = (std::size_t{y} * width + x) * 3;
            const double light = std::pow(peak, (x + 0.5) / width);
            const bool stripe = (x / 3) % 3 == 0;
            const std::array<double, 3> colour =
                stripe ? std::array<double, 3>{light, 0.25 * light, 0.1 * light}
                       : std::array<double, 3>{light, light, light};
            for (int c = 0; c < 3; ++c) {
                picture.samples[at + c] =
                    testing::srgb_encode(0.95 * std::pow(colour[c] / peak, 0.25));
                picture.hdr->values[at + c] = static_cast<float>(colour[c]);
            }
        }
    }
    return picture;
}

// The headroom a file states is the one its pictures reach as readers decode
// them and apply the map in full, whether JPEG or HEIF: no pixel passes it,
// and it lies little above the rendition's.
TEST(GainMapFiles, TheStatedHeadroomIsTheOneTheDecodedPicturesReach) {
    OutputPicture picture = ramp_with_stripes(192, 96, 8.0);
    picture.hdr->headroom = 2.5;
    for (const PictureFormat format : {PictureFormat::jpeg, PictureFormat::heif}) {
        SCOPED_TRACE(picture_format_name(format));
        const Result<std::vector<std::uint8_t>> bytes =
            encode_picture(picture, format, PictureColor::srgb, {}, 0.9f);
        ASSERT_TRUE(bytes.ok()) << describe_error(bytes.error());
        DecodedJpeg base;
        DecodedJpeg map;
        double stated = 0.0;
        double smallest = 0.0;
        double largest = 0.0;
        if (format == PictureFormat::jpeg) {
            const std::optional<MpIndex> index = mp_index(*bytes);
            ASSERT_TRUE(index.has_value());
            const std::span<const std::uint8_t> map_picture = mp_picture(*bytes, *index, 1);
            const auto iso = parse_iso_gain_map(
                segments_with_prefix(map_picture, 0xE2, detail::k_iso_gain_map_urn).at(0));
            ASSERT_TRUE(iso && iso->full);
            const std::optional<DecodedJpeg> decoded_base = decode_jpeg(*bytes);
            const std::optional<DecodedJpeg> decoded_map = decode_jpeg(map_picture);
            ASSERT_TRUE(decoded_base && decoded_map);
            base = *decoded_base;
            map = *decoded_map;
            stated = iso->alternate_headroom;
            smallest = iso->gain_map_min;
            largest = iso->gain_map_max;
        } else {
            const std::optional<testing::HeifGainMap> read = testing::read_heif_gain_map(*bytes);
            ASSERT_TRUE(read.has_value() && !read->map_xmp.empty());
            const XmlElement hdrgm = parsed_xmp(read->map_xmp[0]);
            base = {read->width, read->height, 3, read->base};
            map = {read->map_width, read->map_height, 1, read->map};
            stated = xmp_number(xmp_value(hdrgm, "Description", "HDRCapacityMax"));
            smallest = xmp_number(xmp_value(hdrgm, "Description", "GainMapMin"));
            largest = xmp_number(xmp_value(hdrgm, "Description", "GainMapMax"));
        }
        ASSERT_EQ(map.samples.size(), base.samples.size() / 3);
        const std::vector<double> values = applied(base, map, smallest, largest);
        const double peak = std::log2(*std::max_element(values.begin(), values.end()));
        EXPECT_LE(peak, stated) << "a display of the stated headroom clips";
        // Where the pictures reach no further than the rendition's own
        // headroom, they reach it within a step of the map.
        EXPECT_GE(peak, stated - (largest - smallest) / 255.0);
        EXPECT_GE(stated, picture.hdr->headroom);
        EXPECT_LT(stated, picture.hdr->headroom + 0.1);
    }
}

TEST(GainMapFiles, AMapOfOneGainIsAllZeros) {
    OutputPicture picture = highlights_over_white(16, 16, 8.0);
    // Everywhere twice the light of the picture: one gain, a little under a stop.
    for (std::size_t at = 0; at < picture.samples.size(); ++at) {
        picture.hdr->values[at] = static_cast<float>(2 * srgb_decode(128));
        picture.samples[at] = 128;
    }
    const Result<detail::GainMap> map = detail::gain_map_of(picture, PictureColor::srgb);
    ASSERT_TRUE(map.ok());
    EXPECT_EQ(map->smallest, map->largest);
    EXPECT_TRUE(std::all_of(map->bytes.begin(), map->bytes.end(), [](auto b) { return b == 0; }));
    const ReadFile file = written(picture);
    const std::vector<std::string> map_xmp = segments_with_prefix(file.map, 0xE1, k_xmp);
    ASSERT_EQ(map_xmp.size(), 1u);
    const XmlElement hdrgm = parsed_xmp(map_xmp[0]);
    EXPECT_EQ(xmp_value(hdrgm, "Description", "GainMapMin"),
              xmp_value(hdrgm, "Description", "GainMapMax"));
}

// Each picture carries all its XMP in one packet, in one APP1 segment:
// readers keep one segment (exiv2 the first, the XMP toolkit the last) or
// join them all into one document (ImageMagick), which two packets make a
// document of two roots that XML readers refuse.
TEST(GainMapFiles, EachPictureHoldsOneXmpPacketWithAllItsNamespaces) {
    const ReadFile file = written(highlights_over_white(96, 64, 8.0));
    ASSERT_FALSE(file.map.empty());
    const std::string hdrgm = R"(xmlns:hdrgm="http://ns.adobe.com/hdr-gain-map/1.0/")";
    const struct {
        const char* picture;
        std::span<const std::uint8_t> bytes;
        std::vector<std::string> declarations;
    } pictures[] = {
        {"primary",
         file.primary,
         {hdrgm, R"(xmlns:Container="http://ns.google.com/photos/1.0/container/")",
          R"(xmlns:Item="http://ns.google.com/photos/1.0/container/item/")"}},
        {"map", file.map, {hdrgm, R"(xmlns:HDRToneMap="http://ns.apple.com/HDRToneMap/1.0/")"}},
    };
    for (const auto& picture : pictures) {
        const std::vector<std::string> packets = segments_with_prefix(picture.bytes, 0xE1, k_xmp);
        EXPECT_EQ(packets.size(), 1u) << picture.picture;
        std::string joined;
        for (const std::string& packet : packets) joined += packet;
        EXPECT_TRUE(parse_xml(std::as_bytes(std::span(joined.data(), joined.size()))).ok())
            << picture.picture << ": " << joined;
        for (const std::string& declaration : picture.declarations) {
            EXPECT_NE(joined.find(declaration), std::string::npos)
                << picture.picture << " lacks " << declaration;
        }
    }
}

}  // namespace
}  // namespace palomir::io

namespace palomir::io {
namespace {

// exiftool, as users inspect files, finds the index, both XMP descriptions
// and the second picture.
TEST(GainMapFiles, ExiftoolListsTheIndexTheXmpAndTheSecondPicture) {
    if (!testing::on_path("exiftool")) {
        GTEST_SKIP() << "exiftool is not installed (scripts/setup installs libimage-exiftool-perl)";
    }
    const palomir::testing::TempDir folder;
    const std::filesystem::path path = folder.path() / "hdr.jpg";
    const OutputPicture picture = highlights_over_white(96, 64, 8.0);
    ASSERT_TRUE(
        write_picture(path, picture, PictureFormat::jpeg, PictureColor::srgb, {}, false, 0.9f));
    const std::optional<testing::ToolRun> run =
        testing::run_tool({"exiftool", "-a", "-G1", "-s", "-ee", path.string()});
    ASSERT_TRUE(run.has_value());
    ASSERT_EQ(run->exit_status, 0) << run->output;
    // Lines of "[group] tag : value", with the map's own tags (-ee) after the
    // file's.
    std::vector<std::array<std::string, 3>> tags;
    std::size_t start = 0;
    while (start < run->output.size()) {
        std::size_t end = run->output.find('\n', start);
        if (end == std::string::npos) end = run->output.size();
        const std::string line = run->output.substr(start, end - start);
        start = end + 1;
        const std::size_t close = line.find(']');
        const std::size_t colon = line.find(" : ");
        if (line.empty() || line[0] != '[' || close == std::string::npos ||
            colon == std::string::npos) {
            continue;
        }
        const auto trimmed = [](std::string text) {
            text.erase(0, text.find_first_not_of(' '));
            text.erase(text.find_last_not_of(' ') + 1);
            return text;
        };
        tags.push_back({line.substr(1, close - 1),
                        trimmed(line.substr(close + 1, colon - close - 1)),
                        trimmed(line.substr(colon + 3))});
    }
    const auto has = [&](const std::string& group, const std::string& tag,
                         const std::string& value) {
        return std::find(tags.begin(), tags.end(), std::array{group, tag, value}) != tags.end();
    };
    const std::optional<MpIndex> index = mp_index(testing::read_file_bytes(path));
    ASSERT_TRUE(index && index->entries.size() == 2);
    const std::string length_of_map = std::to_string(index->entries[1].size);
    const std::array<std::string, 3> expected[] = {
        {"MPF0", "MPFVersion", "0100"},
        {"MPF0", "NumberOfImages", "2"},
        {"MPImage1", "MPImageType", "Baseline MP Primary Image"},
        {"MPImage2", "MPImageFormat", "JPEG"},
        // Where the map starts in the file, as exiftool counts.
        {"MPImage2", "MPImageStart",
         std::to_string(index->byte_order_at + index->entries[1].offset)},
        {"MPImage2", "MPImageLength", length_of_map},
        {"MPImage2", "MPImage2",
         "(Binary data " + length_of_map + " bytes, use -b option to extract)"},
        {"XMP-hdrgm", "Version", "1.0"},
        {"XMP-Container", "DirectoryItemSemantic", "GainMap"},
        {"XMP-Container", "DirectoryItemLength", length_of_map},
        {"XMP-hdrgm", "BaseRenditionIsHDR", "False"},
        {"XMP-hdrgm", "HDRCapacityMax", "3.000000000"},
        {"XMP-hdrgm", "OffsetSDR", "0.015625000"},
        {"XMP-HDRToneMap", "AlternateHeadroom", "3.000000000"},
        {"XMP-HDRToneMap", "ChannelMetadataBaseOffset", "0.015625000"},
    };
    for (const auto& tag : expected) {
        EXPECT_TRUE(has(tag[0], tag[1], tag[2])) << tag[0] << " " << tag[1] << " " << tag[2] << "\n"
                                                 << run->output;
    }
}

}  // namespace
}  // namespace palomir::io

namespace palomir::io {
namespace {

// ImageMagick keeps the whole XMP of each picture: it refuses, with a
// warning, a profile that does not parse as one XML document, and keeps what
// it had before.
TEST(GainMapFiles, ImageMagickKeepsEachPicturesWholeXmp) {
    if (!testing::on_path("identify")) {
        GTEST_SKIP() << "ImageMagick's identify is not installed";
    }
    const ReadFile file = written(highlights_over_white(96, 64, 8.0));
    ASSERT_FALSE(file.map.empty());
    const palomir::testing::TempDir folder;
    const struct {
        const char* name;
        std::span<const std::uint8_t> bytes;
    } pictures[] = {{"primary.jpg", file.primary}, {"map.jpg", file.map}};
    for (const auto& picture : pictures) {
        const std::filesystem::path path = folder / picture.name;
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(picture.bytes.data()),
                   static_cast<std::streamsize>(picture.bytes.size()));
        std::size_t written_bytes = 0;
        for (const std::string& packet : segments_with_prefix(picture.bytes, 0xE1, k_xmp)) {
            written_bytes += packet.size();
        }
        const std::optional<testing::ToolRun> run =
            testing::run_tool({"identify", "-verbose", path.string()});
        ASSERT_TRUE(run && run->exit_status == 0) << picture.name;
        EXPECT_NE(run->output.find("Profile-xmp: " + std::to_string(written_bytes) + " bytes"),
                  std::string::npos)
            << picture.name << "\n"
            << run->output;
    }
}

// A HEIF file carries the map as an auxiliary picture of the primary one,
// which libheif lists with the gain map's type and decodes, with the same
// metadata as the JPEG file's map.
TEST(GainMapFiles, HeifFilesCarryTheMapAsAnAuxiliaryPicture) {
    const OutputPicture picture = highlights_over_white(96, 64, 8.0);
    const Result<std::vector<std::uint8_t>> bytes =
        encode_picture(picture, PictureFormat::heif, PictureColor::srgb, {}, 1.0f);
    ASSERT_TRUE(bytes.ok()) << describe_error(bytes.error());
    const std::optional<testing::HeifGainMap> read = testing::read_heif_gain_map(*bytes);
    ASSERT_TRUE(read.has_value()) << "libheif cannot read the file";
    EXPECT_EQ(read->width, 96u);
    EXPECT_EQ(read->height, 64u);
    ASSERT_EQ(read->auxiliary_types, std::vector<std::string>{"urn:com:photo:aux:hdrgainmap"});
    EXPECT_EQ(read->map_width, 96u);
    EXPECT_EQ(read->map_height, 64u);

    // The map's bytes, within HEVC's coding at quality 1.
    const Result<detail::GainMap> map = detail::gain_map_of(picture, PictureColor::srgb);
    ASSERT_TRUE(map.ok());
    ASSERT_EQ(read->map.size(), map->bytes.size());
    int largest = 0;
    for (std::size_t at = 0; at < read->map.size(); ++at) {
        largest = std::max(largest, std::abs(int{read->map[at]} - int{map->bytes[at]}));
    }
    EXPECT_LE(largest, 3);

    ASSERT_EQ(read->map_xmp.size(), 2u);
    const XmlElement hdrgm = parsed_xmp(read->map_xmp[0]);
    EXPECT_EQ(xmp_value(hdrgm, "Description", "Version"), "1.0");
    EXPECT_NEAR(xmp_number(xmp_value(hdrgm, "Description", "GainMapMax")), map->largest, 1e-8);
    EXPECT_NEAR(xmp_number(xmp_value(hdrgm, "Description", "HDRCapacityMax")), 3.0, 1e-9);
    const XmlElement tone_map = parsed_xmp(read->map_xmp[1]);
    EXPECT_EQ(xmp_value(tone_map, "Description", "AlternateHeadroom"), "3.000000000");
    EXPECT_NEAR(xmp_number(xmp_value(tone_map, "li", "GainMapMin")), map->smallest, 1e-8);

    // Without a rendition the file is as before: one picture, no auxiliary one.
    OutputPicture plain = highlights_over_white(96, 64, 8.0);
    plain.hdr.reset();
    const Result<std::vector<std::uint8_t>> standard =
        encode_picture(plain, PictureFormat::heif, PictureColor::srgb, {}, 1.0f);
    ASSERT_TRUE(standard.ok());
    const std::optional<testing::HeifGainMap> read_standard =
        testing::read_heif_gain_map(*standard);
    ASSERT_TRUE(read_standard.has_value());
    EXPECT_TRUE(read_standard->auxiliary_types.empty());
}

}  // namespace
}  // namespace palomir::io
