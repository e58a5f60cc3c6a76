#pragma once

// A catalog in a temporary folder with a described mount table: the system's
// root on an overlay (no UUID, so folders there lie on the volume "path:/"),
// and volumes the test mounts, moves and unmounts below the temporary folder.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "catalog_fixture.hpp"
#include "mountinfo_text.hpp"
#include "palomir/catalog/roots.hpp"
#include "palomir/io/volume.hpp"
#include "temp_dir.hpp"

namespace palomir::catalog::testing {

// Devices the table may mount, with their identifiers.
inline constexpr std::string_view k_card = "/dev/sdc1";
inline constexpr std::string_view k_card_uuid = "0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0";
inline constexpr std::string_view k_backup = "/dev/sdd1";
inline constexpr std::string_view k_backup_uuid = "3A4B5C6D-7E8F-4091-A2B3-C4D5E6F70819";
// A file system without a UUID.
inline constexpr std::string_view k_memory = "tmpfs";

class RootsTest : public ::testing::Test {
  protected:
    // Mounts `source` at `at` (made when missing), after what is mounted.
    void mount(std::string_view source, const std::filesystem::path& at) {
        std::filesystem::create_directories(at);
        mounted_.emplace_back(std::string(source), at);
        describe();
    }
    void unmount(std::string_view source) {
        std::erase_if(mounted_, [&](const auto& entry) { return entry.first == source; });
        describe();
    }
    // An empty table: every look-up of a mounted volume fails.
    void break_mount_table() { stand_in_.replace("", {}); }

    // The folder `relative` below the temporary folder, made when missing.
    std::filesystem::path folder(std::string_view relative) const {
        std::filesystem::path path = top_ / relative;
        std::filesystem::create_directories(path);
        return path;
    }

    detail::Connection& connection() { return catalog_.connection(); }

    Root added(const std::filesystem::path& path, RootAdditions additions) {
        Result<Root> root = add_root(catalog_, path, additions);
        if (!root.ok()) {
            ADD_FAILURE() << describe_error(root.error());
            return {};
        }
        return std::move(root).value();
    }

    std::int64_t count(std::string_view sql) { return integer_of(connection(), sql); }

    const palomir::testing::TempDir dir_;
    // Mount paths are compared with the real path of a folder.
    const std::filesystem::path top_ = std::filesystem::canonical(dir_.path());
    io::detail::MountTableStandIn stand_in_{base_table(), devices()};
    Catalog catalog_ = open_catalog(top_ / "Catalog.palomir", true);

  private:
    static std::map<std::string, io::detail::DeviceLabels> devices() {
        return {{std::string(k_card),
                 {.uuid = "0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0", .label = "EOS_DIGITAL"}},
                {std::string(k_backup),
                 {.uuid = "3a4b5c6d-7e8f-4091-a2b3-c4d5e6f70819", .label = "Sauvegarde été"}}};
    }

    static std::string base_table() {
        return palomir::testing::mountinfo_line(20, "/", "overlay", "overlay");
    }

    std::string table() const {
        std::string text = base_table();
        int id = 30;
        for (const auto& [source, at] : mounted_) {
            const std::string_view type = source == k_memory ? "tmpfs" : "ext4";
            text += palomir::testing::mountinfo_line(id++, at, type, source);
        }
        return text;
    }

    void describe() { stand_in_.replace(table(), devices()); }

    std::vector<std::pair<std::string, std::filesystem::path>> mounted_;
};

}  // namespace palomir::catalog::testing
