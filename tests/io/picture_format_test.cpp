/*
 * Pins the text that each picture format maps to and the way back from text to format. One table
 * drives the forward mappings, and refusals are tested apart: unknown text yields an empty
 * optional, while a value outside the enumeration ends the process.
 */
#include "palomir/io/picture_format.hpp"

#include <gtest/gtest.h>

#include <string>

namespace palomir::io {
namespace {

struct Texts {
    PictureFormat format;
    const char* name;
    const char* extension;
    const char* uniform_type;
};

const Texts k_formats[] = {
    {PictureFormat::jpeg, "jpeg", "jpg", "public.jpeg"},
    {PictureFormat::png, "png", "png", "public.png"},
    {PictureFormat::tiff, "tiff", "tif", "public.tiff"},
    {PictureFormat::heif, "heif", "heic", "public.heic"},
};

TEST(PictureFormat, NamesExtensionsAndTypesOfEveryFormat) {
    for (const Texts& t : k_formats) {
        EXPECT_EQ(picture_format_name(t.format), t.name);
        EXPECT_EQ(picture_format_extension(t.format), t.extension);
        EXPECT_EQ(detail::uniform_type_of(t.format), t.uniform_type);
        EXPECT_EQ(parse_picture_format(picture_format_name(t.format)), t.format);
        // A file name built from the extension has a single dot.
        const std::string file = "photo." + std::string(picture_format_extension(t.format));
        // An extension that carried its own dot would give "photo..jpg", where find returns 5 and
        // rfind returns 6.
        EXPECT_EQ(file.find('.'), file.rfind('.'));
    }
}

TEST(PictureFormat, ParsesNamesOnly) {
    EXPECT_EQ(parse_picture_format("jpeg"), PictureFormat::jpeg);
    // Matching is exact: extensions that differ from the name, other letter case, the empty string
    // and trailing whitespace are all refused. "png" cannot be listed, since its name and
    // extension coincide.
    for (const char* text : {"jpg", "tif", "heic", "JPEG", "Png", "", "jpeg ", "heif\n"}) {
        EXPECT_EQ(parse_picture_format(text), std::nullopt) << text;
    }
}

TEST(PictureFormat, ValuesOutsideTheEnumerationAreContractFailures) {
    const auto bad = static_cast<PictureFormat>(4);
    // EXPECT_DEATH runs the statement in a child process and matches the text against its stderr
    // as a regular expression; these messages contain no special characters.
    EXPECT_DEATH((void)picture_format_name(bad),
                 "assertion failed: false: every PictureFormat value has a name");
    EXPECT_DEATH((void)picture_format_extension(bad),
                 "assertion failed: false: every PictureFormat value has an extension");
    EXPECT_DEATH((void)detail::uniform_type_of(bad),
                 "assertion failed: false: every PictureFormat value has a uniform type");
}

}  // namespace
}  // namespace palomir::io
