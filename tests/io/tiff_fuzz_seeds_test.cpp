// The seed inputs of the TIFF reader's fuzz target, made by the same builder as
// the tests. Each seed is checked to read as intended; with
// PALOMIR_WRITE_TIFF_SEEDS set to a folder, the seeds are also written there
// (fuzz/corpus/tiff_reader holds the committed set).

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "palomir/io/container.hpp"
#include "palomir/io/dng_color.hpp"
#include "palomir/io/dng_opcodes.hpp"
#include "tiff_builder.hpp"

namespace palomir::io {
namespace {

using testing::Bytes;
using testing::ByteWriter;
using testing::TiffBuilder;
namespace tag = testing::dng_tag;

Bytes head_of(std::initializer_list<int> values) {
    Bytes bytes;
    for (const int v : values) bytes.push_back(static_cast<std::byte>(v));
    return bytes;
}

std::vector<std::pair<std::string, Bytes>> seeds() {
    std::vector<std::pair<std::string, Bytes>> all;
    all.emplace_back("dng_little_endian", testing::full_dng(true).build());
    all.emplace_back("dng_big_endian", testing::full_dng(false).build());
    all.emplace_back("dng_without_profile", TiffBuilder(false)
                                                .doubles(tag::baseline_exposure, {0.5})
                                                .floats(tag::baseline_exposure_offset, {-0.25f})
                                                .build());
    // A directory whose SubIFDs and Exif entries point back at itself.
    all.emplace_back(
        "directory_loop",
        TiffBuilder().longs(330, {8, 8}).longs(34665, {8}).ascii(271, "Maker").build());
    all.emplace_back("olympus_orf", head_of({0x49, 0x49, 0x52, 0x4F, 8, 0, 0, 0, 0, 0}));
    all.emplace_back("jpeg", head_of({0xFF, 0xD8, 0xFF, 0xE1, 0x00, 0x10}));
    all.emplace_back("png", head_of({0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A}));
    ByteWriter crx(false);
    crx.u32(24).text("ftypcrx ").u32(1);
    all.emplace_back("iso_crx", crx.take());
    return all;
}

TEST(TiffFuzzSeeds, EachSeedReadsAsIntended) {
    for (const auto& [name, bytes] : seeds()) {
        SCOPED_TRACE(name);
        const Container container = detect_container(bytes);
        EXPECT_NE(container.kind, ContainerKind::unknown);
        const Result<DngRenderingData> data = read_dng_rendering_data(bytes);
        if (name.starts_with("dng_")) {
            ASSERT_TRUE(data.ok()) << describe_error(data.error());
            EXPECT_EQ(data->profile.has_value(), name != "dng_without_profile");
        }
    }
    // The full DNG's lists hold one applied gain map and one opcode not applied.
    const Bytes dng = testing::full_dng(true).build();
    const TiffData view{dng, 0, true};
    std::vector<std::span<const std::byte>> lists;
    for (const std::uint16_t list : {tag::opcode_list_1, tag::opcode_list_2, tag::opcode_list_3}) {
        const TiffEntry entry = **find_tiff_entry(view, 8, list);
        lists.push_back(std::span(dng).subspan(entry.value_offset, entry.count));
    }
    std::vector<std::string> not_applied;
    const Result<std::vector<GainMap>> maps = read_gain_maps(lists, not_applied);
    ASSERT_TRUE(maps.ok()) << describe_error(maps.error());
    EXPECT_EQ(maps->size(), 1u);
    EXPECT_EQ(not_applied, std::vector<std::string>{"FixBadPixelsList (OpcodeList1)"});

    const char* folder = std::getenv("PALOMIR_WRITE_TIFF_SEEDS");
    if (folder == nullptr) return;
    std::filesystem::create_directories(folder);
    for (const auto& [name, bytes] : seeds()) {
        std::ofstream out(std::filesystem::path(folder) / name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
        ASSERT_TRUE(out.good()) << name;
    }
}

}  // namespace
}  // namespace palomir::io
