/*
 * Runs tables of camera texts through camera_name, which turns separate make and model fields into
 * one name, and through cleaned_camera_text, which tidies a name stored as a single text. Both
 * have to settle on the same spelling of a maker, so NIKON CORPORATION ends as Nikon in either
 * table.
 */
#include "palomir/io/camera_names.hpp"

#include <gtest/gtest.h>

namespace palomir::io {
namespace {

TEST(CameraNames, EveryKindOfFileNamesOneMakerOneWay) {
    struct Case {
        CameraNames names;
        std::string name;
    };
    // A model that already begins with its maker as a whole word does not get it twice: NIKON
    // CORPORATION with NIKON Z 6_2 gives Nikon Z 6_2, while FUJIFILM with X-T4 gives Fujifilm
    // X-T4. A missing part leaves no stray space, so SONY alone gives Sony.
    const Case cases[] = {
        // A JPEG's Exif and a RAW reader's normalised names of one maker.
        {{"NIKON CORPORATION", "NIKON Z 6_2", "", ""}, "Nikon Z 6_2"},
        {{"NIKON CORPORATION", "NIKON D1", "Nikon", "D1"}, "Nikon D1"},
        {{"Canon", "Canon EOS R5", "", ""}, "Canon EOS R5"},
        {{"FUJIFILM", "X-T4", "", ""}, "Fujifilm X-T4"},
        {{"OLYMPUS IMAGING CORP.", "E-M5", "", ""}, "Olympus E-M5"},
        {{"samsung", "SM-G991B", "", ""}, "Samsung SM-G991B"},
        // Makers of one spelling, and unknown ones, keep theirs.
        {{"Apple", "iPhone 12 Pro", "", ""}, "Apple iPhone 12 Pro"},
        {{"Palomir Optics", "Palomir Optics One", "", ""}, "Palomir Optics One"},
        // A maker's name inside a word is no repetition of it.
        {{"Leica", "Leicaflex SL", "", ""}, "Leica Leicaflex SL"},
        {{"", "EOS R6", "", ""}, "EOS R6"},
        {{"SONY", "", "", ""}, "Sony"},
        {{"", "", "", ""}, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(camera_name(c.names), c.name) << c.names.make << " / " << c.names.model;
    }
}

TEST(CameraNames, AStoredNameIsCleanedOnlyWhenItBeginsWithAKnownMaker) {
    const std::pair<std::string, std::string> cases[] = {
        {"NIKON CORPORATION NIKON Z 6_2", "Nikon Z 6_2"},
        {"NIKON CORPORATION", "Nikon"},
        {"SONY ILCE-7M3", "Sony ILCE-7M3"},
        {"Nikon D1", "Nikon D1"},
        {"Canon EOS 350D DIGITAL", "Canon EOS 350D DIGITAL"},
        {"Some Maker Model", "Some Maker Model"},
        {"Nikonos V", "Nikonos V"},
        {"", ""},
    };
    for (const auto& [stored, clean] : cases) {
        EXPECT_EQ(cleaned_camera_text(stored), clean) << stored;
        // Cleaning has to be stable: a second pass over Nikon Z 6_2 must return it unchanged.
        EXPECT_EQ(cleaned_camera_text(clean), clean) << clean;
    }
}

}  // namespace
}  // namespace palomir::io
