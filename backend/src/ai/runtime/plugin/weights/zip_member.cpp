/*
 * Finds one named member of a zip archive and hands back a reader over its uncompressed bytes. The
 * search runs from the end record at the file's tail to the central directory, then to the
 * member's local header, and each offset and length is checked against the file or the buffer
 * before it is followed. A stored member becomes a range over the file, read on demand; a deflated
 * one is unpacked first and served from memory. Failures travel as a null reader with a reason,
 * and exceptions are turned into that same form at the one entry point.
 */
#include "weights/zip_member.hpp"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <limits>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace palomir::ai::plugin::detail {
namespace {

constexpr std::uint32_t k_end_signature = 0x06054b50;
constexpr std::uint32_t k_central_signature = 0x02014b50;
constexpr std::uint32_t k_local_signature = 0x04034b50;
// The sizes here cover the fixed part of each record; names, extra fields and comments follow it
// and are added from the lengths the record gives.
constexpr std::size_t k_end_size = 22;
constexpr std::size_t k_largest_comment = 0xFFFF;
constexpr std::size_t k_central_entry_size = 46;
constexpr std::size_t k_local_header_size = 30;
// A central directory larger than this is not one of a model's archive.
constexpr std::uint64_t k_largest_directory = std::uint64_t{16} << 20;

// Reads a little-endian number of at most four bytes, starting from its last byte: 50 4b 05 06
// gives 0x06054b50. The caller makes sure that `count` bytes are there.
std::uint32_t le(const unsigned char* bytes, std::size_t count) {
    std::uint32_t value = 0;
    for (std::size_t index = count; index-- > 0;) value = (value << 8U) | bytes[index];
    return value;
}

// True only when all `count` bytes were read. The state is cleared first because a read that met
// the end of the file would make the next seek fail.
bool read_at(std::ifstream& file, std::uint64_t offset, void* into, std::size_t count) {
    file.clear();
    file.seekg(static_cast<std::streamoff>(offset));
    return static_cast<bool>(
        file.read(static_cast<char*>(into), static_cast<std::streamsize>(count)));
}

// The bytes `begin` to `begin + size` of a file, read when asked.
class FileRange final : public caffe2::serialize::ReadAdapterInterface {
  public:
    // Opens a stream of its own, since the one used for the search ends with `open_in` while this
    // reader lives on.
    FileRange(const std::string& path, std::uint64_t begin, std::uint64_t size)
        : file_(path, std::ios::binary), begin_(begin), size_(size) {}

    std::size_t size() const override { return size_; }

    std::size_t read(std::uint64_t position, void* into, std::size_t count,
                     const char* /*what*/) const override {
        // Past the end is an empty read, which also keeps the subtraction below from wrapping.
        // With a size of 100, asking for 20 bytes at 90 yields 10.
        if (position >= size_) return 0;
        count = static_cast<std::size_t>(std::min<std::uint64_t>(count, size_ - position));
        // Seek and read share the stream's one position, so they must happen under the same lock
        // or two readers would get each other's bytes.
        const std::lock_guard lock(mutex_);
        file_.clear();
        file_.seekg(static_cast<std::streamoff>(begin_ + position));
        file_.read(static_cast<char*>(into), static_cast<std::streamsize>(count));
        return static_cast<std::size_t>(file_.gcount());
    }

  private:
    mutable std::mutex mutex_;
    mutable std::ifstream file_;
    std::uint64_t begin_;
    std::uint64_t size_;
};

// Serves an inflated member. The bytes do not change after construction, so reads need no lock.
class MemoryRange final : public caffe2::serialize::ReadAdapterInterface {
  public:
    explicit MemoryRange(std::vector<unsigned char> bytes) : bytes_(std::move(bytes)) {}

    std::size_t size() const override { return bytes_.size(); }

    std::size_t read(std::uint64_t position, void* into, std::size_t count,
                     const char* /*what*/) const override {
        if (position >= bytes_.size()) return 0;
        count = static_cast<std::size_t>(std::min<std::uint64_t>(count, bytes_.size() - position));
        std::memcpy(into, bytes_.data() + position, count);
        return count;
    }

  private:
    std::vector<unsigned char> bytes_;
};

// What is needed to read one member. The sizes are kept in 64 bits so that sums with offsets
// cannot wrap, though the archive's fields have 32.
struct Entry {
    std::uint32_t method = 0;
    std::uint32_t crc = 0;
    std::uint64_t compressed = 0;
    std::uint64_t size = 0;
    std::uint64_t data = 0;  // where the member's bytes begin
};

ArchiveMember refused(const std::string& path, const std::string& why) {
    return {nullptr, "the archive " + path + " " + why};
}

// Unpacks a whole deflated member; the compressed and the inflated bytes are both in memory
// meanwhile. The caller has already checked that the compressed range lies inside the file.
ArchiveMember inflated(std::ifstream& file, const std::string& path, const Entry& entry) {
    std::vector<unsigned char> compressed(static_cast<std::size_t>(entry.compressed));
    if (!read_at(file, entry.data, compressed.data(), compressed.size())) {
        return refused(path, "ends inside its member");
    }
    std::vector<unsigned char> bytes(static_cast<std::size_t>(entry.size));
    z_stream stream{};
    // Negative window bits ask zlib for raw deflate data: a zip member has no zlib header or
    // trailer.
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) return refused(path, "cannot be inflated");
    stream.next_in = compressed.data();
    stream.avail_in = static_cast<uInt>(compressed.size());
    stream.next_out = bytes.data();
    stream.avail_out = static_cast<uInt>(bytes.size());
    // One call is enough, as input and output are both complete buffers. The count is taken before
    // `inflateEnd`, which runs before the checks so that a refusal frees zlib's state too.
    const int status = inflate(&stream, Z_FINISH);
    const std::uint64_t written = stream.total_out;
    inflateEnd(&stream);
    // Both tests are needed: a member longer than declared does not reach the stream's end, while
    // one declared as 100 bytes that holds 80 ends normally with 80 written.
    if (status != Z_STREAM_END || written != entry.size) {
        return refused(path, "holds a member that does not inflate to its size");
    }
    const auto crc = static_cast<std::uint32_t>(
        crc32(crc32(0L, Z_NULL, 0), bytes.data(), static_cast<uInt>(bytes.size())));
    if (crc != entry.crc) return refused(path, "holds a member whose CRC-32 does not match");
    return {std::make_shared<MemoryRange>(std::move(bytes)), {}};
}

// Does the work of `open_archive_member` and may throw, for instance when a buffer cannot be
// allocated.
ArchiveMember open_in(const std::string& path, std::string_view name) {
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    if (!file) return refused(path, "cannot be opened");
    const auto end = file.tellg();
    if (end < 0) return refused(path, "cannot be read");
    const auto file_size = static_cast<std::uint64_t>(end);

    // The end record, the last of its signature within the longest comment.
    const std::size_t tail_size = static_cast<std::size_t>(
        std::min<std::uint64_t>(file_size, k_end_size + k_largest_comment));
    std::vector<unsigned char> tail(tail_size);
    if (tail_size < k_end_size || !read_at(file, file_size - tail_size, tail.data(), tail_size)) {
        return refused(path, "is too short for a zip archive");
    }
    // The walk goes backwards from the last place where a whole end record fits. The extra one is
    // taken off by `at-- > 0`, so a file of exactly 22 bytes is tested at position 0.
    std::size_t at = tail_size - k_end_size + 1;
    bool found = false;
    while (at-- > 0) {
        if (le(&tail[at], 4) == k_end_signature) {
            found = true;
            break;
        }
    }
    if (!found) return refused(path, "is not a zip archive");
    const std::uint32_t entries = le(&tail[at + 10], 2);
    const std::uint64_t directory_size = le(&tail[at + 12], 4);
    const std::uint64_t directory_offset = le(&tail[at + 16], 4);
    // These all-ones values are the zip format's marks for "see the zip64 record"; taken as
    // numbers they would point to the wrong place.
    if (entries == 0xFFFF || directory_size == 0xFFFFFFFF || directory_offset == 0xFFFFFFFF) {
        return refused(path, "is a zip64 archive, which is not read");
    }
    if (directory_size > k_largest_directory || directory_offset + directory_size > file_size) {
        return refused(path, "has a central directory outside the file");
    }
    std::vector<unsigned char> directory(static_cast<std::size_t>(directory_size));
    if (!read_at(file, directory_offset, directory.data(), directory.size())) {
        return refused(path, "cannot be read");
    }

    std::size_t position = 0;
    // `position` never passes the end of the directory, because each entry's full length is
    // checked before it is stepped over. The first entry of the wanted name is taken.
    for (std::uint32_t index = 0; index < entries; ++index) {
        if (directory.size() - position < k_central_entry_size ||
            le(&directory[position], 4) != k_central_signature) {
            return refused(path, "has a malformed central directory");
        }
        const unsigned char* record = &directory[position];
        const std::size_t name_length = le(record + 28, 2);
        const std::size_t extra_length = le(record + 30, 2);
        const std::size_t comment_length = le(record + 32, 2);
        const std::size_t length =
            k_central_entry_size + name_length + extra_length + comment_length;
        if (directory.size() - position < length) {
            return refused(path, "has a malformed central directory");
        }
        const std::string_view entry_name(
            reinterpret_cast<const char*>(record) + k_central_entry_size, name_length);
        // Moves on before the name is compared, so that `continue` lands on the next entry.
        position += length;
        if (entry_name != name) continue;

        if ((le(record + 8, 2) & 1U) != 0) return refused(path, "holds an encrypted member");
        // Sizes and CRC come from the central directory because a local header may leave them zero
        // when the archive was written as a stream.
        Entry entry{.method = le(record + 10, 2),
                    .crc = le(record + 16, 4),
                    .compressed = le(record + 20, 4),
                    .size = le(record + 24, 4)};
        const std::uint64_t local = le(record + 42, 4);
        if (entry.compressed == 0xFFFFFFFF || entry.size == 0xFFFFFFFF || local == 0xFFFFFFFF) {
            return refused(path, "is a zip64 archive, which is not read");
        }
        std::array<unsigned char, k_local_header_size> header{};
        if (local + k_local_header_size > file_size ||
            !read_at(file, local, header.data(), header.size()) ||
            le(header.data(), 4) != k_local_signature) {
            return refused(path, "has a member without its local header");
        }
        // The local header's own name and extra lengths count here, as its extra field may differ
        // from the central one. A header at 0 with a name of 16 bytes and an extra field of 20
        // puts the data at 66.
        entry.data = local + k_local_header_size + le(&header[26], 2) + le(&header[28], 2);
        // The offset is compared first, so the subtraction cannot wrap.
        if (entry.data > file_size || file_size - entry.data < entry.compressed) {
            return refused(path, "ends inside its member");
        }
        if (entry.method == 0) {
            if (entry.compressed != entry.size) return refused(path, "holds a misdescribed member");
            return {std::make_shared<FileRange>(path, entry.data, entry.size), {}};
        }
        if (entry.method == 8) return inflated(file, path, entry);
        return refused(path, "holds a member compressed by method " + std::to_string(entry.method) +
                                 ", which is not read");
    }
    return refused(path, "holds no " + std::string(name));
}

}  // namespace

ArchiveMember open_archive_member(const std::string& path, std::string_view name) {
    try {
        return open_in(path, name);
    } catch (const std::exception& exception) {
        return refused(path, std::string("cannot be read: ") + exception.what());
    }
}

}  // namespace palomir::ai::plugin::detail
