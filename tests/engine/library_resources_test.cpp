/*
 * Checks how sets of library definitions become the tables, mask rasters and lens profiles a
 * render uses, and how the resource cache keeps uploaded ones between loads. The small builders
 * make definitions, and the fixture owns a GPU device with a cache on it, so that successive loads
 * within a test share cached resources. Most checks compare shared pointers: the same pointer
 * means the cached resource was reused, a different one that it was uploaded again.
 */
#include "palomir/engine/library_resources.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace palomir::engine {
namespace {

std::shared_ptr<const document::LutDefinition> lut(const std::string& id, std::string title = "",
                                                   std::uint32_t size = 2) {
    auto definition = std::make_shared<document::LutDefinition>();
    definition->identifier = id;
    definition->table.dimension = 3;
    definition->table.size = size;
    // A 3D table has size³ entries of three floats, so size 2 gives 24 values. Size 1 builds a
    // definition that loading refuses, which the failure test relies on.
    const std::size_t entries = std::size_t{size} * size * size;
    for (std::size_t i = 0; i < 3 * entries; ++i) {
        definition->table.values.push_back(static_cast<float>(i % 7) / 7.0f);
    }
    definition->table.title = std::move(title);
    return definition;
}

std::shared_ptr<const document::MaskImage> mask(const std::string& id, std::uint32_t width,
                                                std::uint32_t height) {
    auto image = std::make_shared<document::MaskImage>();
    image->identifier = id;
    image->width = width;
    image->height = height;
    for (std::uint32_t i = 0; i < width * height; ++i) {
        // The cast wraps at 256. As 13 is odd, the first 256 weights all differ, so a shifted or
        // reordered copy would show.
        image->weights.push_back(static_cast<std::uint8_t>(i * 13));
    }
    return image;
}

std::shared_ptr<const document::LensProfileDefinition> lens(const std::string& id) {
    auto profile = std::make_shared<document::LensProfileDefinition>();
    profile->identifier = id;
    return profile;
}

class LibraryResourcesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        Result<gpu::Device> made = gpu::create_device();
        // A fatal failure in SetUp keeps the test body from running, so the tests can dereference
        // both optionals.
        ASSERT_TRUE(made.ok()) << describe_error(made.error());
        device_.emplace(std::move(made).value());
        cache_.emplace(*device_);
    }

    LibraryResources load(std::vector<const LibraryDefinitions*> sets) {
        Result<LibraryResources> loaded = load_resources(*cache_, sets);
        // ASSERT_TRUE cannot be used in a function that returns a value, so a failed load is
        // recorded here and an empty result goes back.
        EXPECT_TRUE(loaded.ok()) << (loaded.ok() ? "" : describe_error(loaded.error()));
        return loaded.ok() ? std::move(loaded).value() : LibraryResources();
    }

    std::shared_ptr<const operators::LutResource> load_lut(const std::string& id) {
        LibraryDefinitions set;
        set.luts.push_back(lut(id));
        // After a failed load, operator[] gives a null pointer here instead of throwing.
        return load({&set}).luts[id];
    }

    // The cache is built on the device, so it is declared after it and destroyed before it.
    std::optional<gpu::Device> device_;
    std::optional<ResourceCache> cache_;
};

TEST_F(LibraryResourcesTest, LoadsEachKindAndTheFirstSetWinsAnIdentifier) {
    LibraryDefinitions session;
    session.luts = {lut("look", "session table")};
    session.mask_images = {mask("sky", 4, 3)};
    session.lens_profiles = {lens("lens a")};
    LibraryDefinitions document;
    document.luts = {lut("look", "document table"), lut("other")};
    document.mask_images = {mask("sky", 8, 8)};
    document.lens_profiles = {lens("lens a"), lens("lens b")};

    // The session set comes first, so its "look" and its 4 × 3 "sky" win over the document's.
    // Identifiers found just in the document, \"other\" and \"lens b\", are still added.
    const LibraryResources resources = load({&session, &document});
    ASSERT_EQ(resources.luts.size(), 2u);
    EXPECT_EQ(resources.luts.at("look")->table.title, "session table");
    EXPECT_EQ(resources.luts.at("look")->id, "look");
    ASSERT_EQ(resources.mask_images.size(), 1u);
    EXPECT_EQ(resources.lens_profiles.size(), 2u);
    // A lens profile is passed on as the definition's own shared pointer.
    EXPECT_EQ(resources.lens_profiles.at("lens a"), session.lens_profiles[0]);

    const operators::MaskRaster& sky = *resources.mask_images.at("sky");
    EXPECT_EQ(sky.width, 4u);
    EXPECT_EQ(sky.height, 3u);
    EXPECT_EQ(sky.channels, 1u);
    EXPECT_EQ(sky.samples->name(), "mask image");
    ASSERT_EQ(sky.plane(0).size(), 12u);
    EXPECT_EQ(std::memcmp(sky.plane(0).data(), session.mask_images[0]->weights.data(), 12), 0);
    // The identity is hashed from the kind and the identifier, not from the weights.
    Hasher key;
    key.add_string("mask image");
    key.add_string("sky");
    EXPECT_EQ(sky.identity, key.finish());
}

TEST_F(LibraryResourcesTest, LoadingTheSameDefinitionsAgainUploadsNothing) {
    LibraryDefinitions set;
    set.luts = {lut("a"), lut("b")};
    set.mask_images = {mask("m", 16, 16)};
    const LibraryResources first = load({&set});
    const LibraryResources second = load({&set});
    EXPECT_EQ(second.luts.at("a"), first.luts.at("a"));
    EXPECT_EQ(second.luts.at("b"), first.luts.at("b"));
    EXPECT_EQ(second.mask_images.at("m"), first.mask_images.at("m"));
}

TEST_F(LibraryResourcesTest, KeepsTheEightMostRecentlyUsedTables) {
    std::vector<std::shared_ptr<const operators::LutResource>> tables;
    for (int i = 0; i < 9; ++i) tables.push_back(load_lut("lut " + std::to_string(i)));
    // "lut 1" to "lut 8" are cached; "lut 0" was dropped and is uploaded again.
    EXPECT_EQ(load_lut("lut 1"), tables[1]);
    // This check has to come second: uploading "lut 0" drops the least recently used table, which
    // would be "lut 1" had it not just been loaded. `tables` still holds the dropped table, so the
    // new one cannot reuse its address and compare equal.
    EXPECT_NE(load_lut("lut 0"), tables[0]);
}

TEST_F(LibraryResourcesTest, ATableUsedInEveryRenderIsNeverDropped) {
    const auto everyday = load_lut("everyday");
    for (int i = 0; i < 20; ++i) {
        (void)load_lut("passing " + std::to_string(i));
        // Each hit renews the table's place. If age since upload decided, the eighth passing table
        // (i = 7) would push it out of the eight places.
        EXPECT_EQ(load_lut("everyday"), everyday) << i;
    }
}

TEST_F(LibraryResourcesTest, AFailingTableFailsTheLoadAndTheTablesBeforeItStayCached) {
    std::vector<std::shared_ptr<const operators::LutResource>> fillers;
    // Eight fillers fill the cache, so one further table that is remembered must push out "filler
    // 0".
    for (int i = 0; i < 8; ++i) fillers.push_back(load_lut("filler " + std::to_string(i)));

    LibraryDefinitions set;
    set.luts = {lut("good"), lut("bad", "", 1), lut("never")};
    // Calls load_resources directly because load() would report the expected error as a test
    // failure. as_const makes the vector's element type a pointer to const, as the parameter
    // needs.
    Result<LibraryResources> loaded = load_resources(*cache_, std::vector{&std::as_const(set)});
    ASSERT_FALSE(loaded.ok());
    EXPECT_EQ(loaded.error().code(), ErrorCode::invalid_argument);
    EXPECT_EQ(loaded.error().message(), "the lookup table cannot be applied");

    // "good" was remembered, so the least recently used filler made room for it.
    EXPECT_NE(load_lut("filler 0"), fillers[0]);
}

TEST_F(LibraryResourcesTest, LensProfilesAloneNeedNoCache) {
    EXPECT_TRUE(lens_profile_resources({}).lens_profiles.empty());

    LibraryDefinitions set;
    set.luts = {lut("ignored")};
    // The repeated "p" shows that the first definition also wins within one set.
    set.lens_profiles = {lens("p"), lens("p"), lens("q")};
    const LibraryResources resources = lens_profile_resources(std::vector{&std::as_const(set)});
    EXPECT_TRUE(resources.luts.empty());
    EXPECT_TRUE(resources.mask_images.empty());
    ASSERT_EQ(resources.lens_profiles.size(), 2u);
    EXPECT_EQ(resources.lens_profiles.at("p"), set.lens_profiles[0]);
}

}  // namespace
}  // namespace palomir::engine
