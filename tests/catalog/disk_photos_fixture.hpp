#pragma once

// Photos whose files exist on disk: written by the test, catalogued with the
// size and modification time the file system gives them, changed, removed
// and put back exactly as they were.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "palomir/catalog/file_rows.hpp"
#include "palomir/catalog/photos.hpp"
#include "palomir/io/file.hpp"
#include "photos_fixture.hpp"

namespace palomir::catalog::testing {

class DiskPhotosTest : public PhotosTest {
  protected:
    // Writes `bytes` at `path`, making its folders, replacing a file there.
    static void write(const std::filesystem::path& path, std::string_view bytes = "pixels") {
        std::filesystem::create_directories(path.parent_path());
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << bytes;
        ASSERT_TRUE(out.good()) << path;
    }

    // Sets the file's modification time to `nanoseconds` since the epoch.
    static void set_modification_time(const std::filesystem::path& path, std::int64_t nanoseconds) {
        const timespec times[2] = {{0, UTIME_OMIT},
                                   {static_cast<time_t>(nanoseconds / 1'000'000'000),
                                    static_cast<long>(nanoseconds % 1'000'000'000)}};
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
    }

    // The file at `path` as the catalog records it, read from the disk.
    static NewFile on_disk(const std::filesystem::path& path,
                           std::optional<Hash128> content_hash = std::nullopt) {
        Result<io::FileStat> stat = io::stat_file(path);
        EXPECT_TRUE(stat.ok()) << path;
        return NewFile{
            .path = path,
            .size = stat.ok() ? static_cast<std::int64_t>(stat->size) : 0,
            .modification_time = stat.ok() ? stat->modification_time : 0,
            .format = format_named(path.extension().string().substr(1)),
            .content_hash = content_hash,
        };
    }

    // Writes the file and adds a photo of it below the root; its file id.
    std::int64_t catalogued(const Root& root, const std::filesystem::path& path,
                            std::string_view bytes = "pixels",
                            std::optional<Hash128> content_hash = std::nullopt) {
        write(path, bytes);
        NewPhoto photo;
        photo.file = on_disk(path, content_hash);
        photo.document = document_;
        Result<AddedPhoto> added = add_photo(catalog_, root.id, photo);
        if (!added.ok()) {
            ADD_FAILURE() << describe_error(added.error());
            return 0;
        }
        return added->primary_file.value();
    }

    // The status the catalog records for the file.
    std::string status_of(std::int64_t file_id) {
        return text_of(connection(),
                       "SELECT status FROM files WHERE id = " + std::to_string(file_id));
    }

    void record_status(std::int64_t file_id, FileStatus status) {
        execute(connection(), "UPDATE files SET status = '" +
                                  std::string(detail::status_name(status)) +
                                  "' WHERE id = " + std::to_string(file_id));
    }
};

}  // namespace palomir::catalog::testing
