/*
 * Writes a picture as a little-endian DNG file: a header, the strips of samples, the Exif and GPS
 * directories, then the main directory. Each part is written once the offsets it refers to are
 * known, so the header's pointer to the main directory is filled in last. The row source delivers
 * the samples band by band, which keeps just one band in memory. All of it goes to a temporary
 * file that takes the target's place only after a clean close; a failure on the way removes it.
 */
#include "palomir/io/dng_writer.hpp"

#include <fmt/format.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>
#include <system_error>
#include <utility>
#include <vector>

#include "dng_capture_entries.hpp"
#include "palomir/io/lens_opcodes.hpp"
#include "palomir/io/tiff_ifd_writer.hpp"

namespace palomir::io {
namespace {

using detail::IfdEntry;

// The classic TIFF structure stores offsets in 32 bits, which limits where data may start.
constexpr std::uint64_t k_largest_offset = std::numeric_limits<std::uint32_t>::max();
// Directories start below 4 GiB less 1 MiB, which leaves room for their values.
constexpr std::uint64_t k_largest_directory_start = 4293918720;
constexpr std::uint16_t k_linear_raw = 34892;
// With 16 bits per sample this means half-precision floats, so the row source must deliver the bit
// patterns of halves, not integers.
constexpr std::uint16_t k_ieee_float = 3;

namespace tag {
constexpr std::uint16_t new_subfile_type = 254;
constexpr std::uint16_t image_width = 256;
constexpr std::uint16_t image_length = 257;
constexpr std::uint16_t bits_per_sample = 258;
constexpr std::uint16_t compression = 259;
constexpr std::uint16_t photometric_interpretation = 262;
constexpr std::uint16_t make = 271;
constexpr std::uint16_t model = 272;
constexpr std::uint16_t strip_offsets = 273;
constexpr std::uint16_t orientation = 274;
constexpr std::uint16_t samples_per_pixel = 277;
constexpr std::uint16_t rows_per_strip = 278;
constexpr std::uint16_t strip_byte_counts = 279;
constexpr std::uint16_t planar_configuration = 284;
constexpr std::uint16_t software = 305;
constexpr std::uint16_t sample_format = 339;
constexpr std::uint16_t exif_ifd = 34665;
constexpr std::uint16_t gps_info = 34853;
constexpr std::uint16_t dng_version = 50706;
constexpr std::uint16_t dng_backward_version = 50707;
constexpr std::uint16_t unique_camera_model = 50708;
constexpr std::uint16_t white_level = 50717;
constexpr std::uint16_t color_matrix_1 = 50721;
constexpr std::uint16_t as_shot_neutral = 50728;
constexpr std::uint16_t baseline_exposure = 50730;
constexpr std::uint16_t calibration_illuminant_1 = 50778;
constexpr std::uint16_t opcode_list_3 = 51022;
}  // namespace tag

// Takes the target path, not that of the temporary file, so the caller sees the name it asked for.
Error dng_write_failed(const std::filesystem::path& path, std::string reason) {
    Error error(ErrorCode::file_write_failed, "the DNG file cannot be written");
    error.with_detail("path", path.string());
    error.with_detail("reason", std::move(reason));
    return error;
}

Error too_large(std::string reason) {
    return invalid_argument("description", std::move(reason),
                            "the image is too large for a DNG file");
}

std::string system_text(int error) { return std::generic_category().message(error); }

// The open temporary file and the running position of the next byte.
struct Output {
    std::FILE* file = nullptr;
    // Advanced by write_bytes alone and used as the offset of whatever comes next. Writing to the
    // file by another route would make the recorded offsets wrong.
    std::uint64_t position = 0;
    // A reference, used for error details: the path must outlive this object.
    const std::filesystem::path& target;
};

Status write_bytes(Output& out, std::span<const std::byte> bytes) {
    if (bytes.empty()) return {};
    // A short write is a failure, and the position then stays where it was. Since output is
    // buffered, a full disk may show up only at a later write, the flush or the close.
    if (std::fwrite(bytes.data(), 1, bytes.size(), out.file) != bytes.size()) {
        return dng_write_failed(out.target, system_text(errno));
    }
    out.position += bytes.size();
    return {};
}

// Writes the directory at the current end (after a pad byte when that is
// odd) and returns its offset.
Result<std::uint32_t> write_ifd(Output& out, std::vector<IfdEntry> entries) {
    // TIFF wants directories at even offsets. At position 1001 one zero byte is written and the
    // directory starts at 1002.
    if (out.position % 2 != 0) {
        const std::array<std::byte, 1> pad{};
        Status status = write_bytes(out, pad);
        if (!status) return std::move(status).error();
    }
    // Tested after the padding and before the cast, so the offset always fits in 32 bits.
    if (out.position >= k_largest_directory_start) {
        return too_large("its directories would lie beyond the 4 GiB a DNG file's offsets reach");
    }
    const auto offset = static_cast<std::uint32_t>(out.position);
    // The offset goes in because values too long for an entry are found by their position from the
    // start of the file.
    Result<std::vector<std::byte>> bytes = detail::ifd_bytes(offset, std::move(entries));
    if (!bytes) return std::move(bytes).error();
    Status status = write_bytes(out, *bytes);
    if (!status) return std::move(status).error();
    return offset;
}

void append_long(std::vector<IfdEntry>& entries, std::uint16_t tag, std::uint32_t value) {
    const std::array<std::uint32_t, 1> values{value};
    detail::append_long_entry(entries, tag, values);
}

void append_short(std::vector<IfdEntry>& entries, std::uint16_t tag, std::uint16_t value) {
    const std::array<std::uint16_t, 1> values{value};
    detail::append_short_entry(entries, tag, values);
}

// Needs the strips' offsets and sizes and the positions of the other directories, so it runs after
// all of them are written. The tags are appended in rising order, as TIFF asks; a new one belongs
// at its numeric place.
std::vector<IfdEntry> main_entries(const DngDescription& d,
                                   const std::vector<std::uint32_t>& offsets,
                                   const std::vector<std::uint32_t>& sizes, std::uint32_t exif,
                                   std::optional<std::uint32_t> gps) {
    std::vector<IfdEntry> e;
    append_long(e, tag::new_subfile_type, 0);
    append_long(e, tag::image_width, d.width);
    append_long(e, tag::image_length, d.height);
    // One value for each of the three samples of a pixel, as is the sample format further down.
    const std::array<std::uint16_t, 3> sixteen{16, 16, 16};
    detail::append_short_entry(e, tag::bits_per_sample, sixteen);
    append_short(e, tag::compression, 1);
    append_short(e, tag::photometric_interpretation, k_linear_raw);
    detail::append_ascii_entry(e, tag::make, d.camera.make);
    detail::append_ascii_entry(e, tag::model, d.camera.model);
    detail::append_long_entry(e, tag::strip_offsets, offsets);
    append_short(e, tag::orientation, static_cast<std::uint16_t>(d.orientation));
    append_short(e, tag::samples_per_pixel, 3);
    // Holds for all strips but the last, which may have fewer rows; readers work that out from the
    // image's height.
    append_long(e, tag::rows_per_strip, k_dng_rows_per_strip);
    detail::append_long_entry(e, tag::strip_byte_counts, sizes);
    append_short(e, tag::planar_configuration, 1);
    detail::append_ascii_entry(e, tag::software, d.software);
    const std::array<std::uint16_t, 3> ieee{k_ieee_float, k_ieee_float, k_ieee_float};
    detail::append_short_entry(e, tag::sample_format, ieee);
    append_long(e, tag::exif_ifd, exif);
    if (gps) append_long(e, tag::gps_info, *gps);
    const std::array<std::uint8_t, 4> version{1, 4, 0, 0};
    detail::append_byte_entry(e, tag::dng_version, version);
    // The same bytes as the version itself, which tells readers of older DNG versions not to open
    // the file.
    detail::append_byte_entry(e, tag::dng_backward_version, version);
    detail::append_ascii_entry(e, tag::unique_camera_model,
                               fmt::format("{} {}", d.camera.make, d.camera.model));
    // The samples are floats, so full scale is 1.0 and not the largest 16-bit number.
    append_long(e, tag::white_level, 1);
    detail::append_srational_entry(e, tag::color_matrix_1, d.color_matrix.elements);
    detail::append_rational_entry(e, tag::as_shot_neutral, d.as_shot_neutral);
    const std::array<double, 1> baseline{d.baseline_exposure};
    detail::append_srational_entry(e, tag::baseline_exposure, baseline);
    append_short(e, tag::calibration_illuminant_1, d.calibration_illuminant);
    if (d.lens_correction) {
        const std::vector<std::byte> opcodes = lens_opcodes(*d.lens_correction);
        // A correction that yields no opcodes writes no tag at all, rather than an empty list.
        if (!opcodes.empty()) detail::append_undefined_entry(e, tag::opcode_list_3, opcodes);
    }
    return e;
}

Status write_body(Output& out, const DngDescription& d, const DngRowSource& rows) {
    // "II", 42, and the first directory's offset, filled in at the end.
    const std::array<std::byte, 8> header{std::byte{'I'}, std::byte{'I'}, std::byte{42},
                                          std::byte{0},   std::byte{0},   std::byte{0},
                                          std::byte{0},   std::byte{0}};
    Status status = write_bytes(out, header);
    if (!status) return status;

    // Checked before the band buffer is sized from the width: a picture whose
    // samples cannot fit is refused without allocating for it. The rows are
    // counted by division, since their bytes can pass 2^64.
    const std::uint64_t row_bytes = std::uint64_t{d.width} * 3 * 2;
    // Needs a width above 0, which write_dng ensures, or this would divide by 0. At a width of
    // 30000 a row takes 180000 bytes, so at most (4294967295 - 8) / 180000 = 23860 rows pass.
    if (d.height > (k_largest_offset - out.position) / row_bytes) {
        return too_large("its samples pass the 4 GiB a DNG file's 32-bit offsets reach");
    }
    const std::uint32_t band_rows = std::min(k_dng_rows_per_strip, d.height);
    // Sized once for the largest band and used again for each one. A picture lower than a full
    // strip gets a smaller buffer.
    std::vector<std::uint16_t> samples(static_cast<std::size_t>(d.width) * band_rows * 3, 0);
    std::vector<std::byte> bytes;
    std::vector<std::uint32_t> offsets;
    std::vector<std::uint32_t> sizes;
    for (std::uint32_t first = 0; first < d.height; first += k_dng_rows_per_strip) {
        // The last band has whatever rows are left, and its span and strip size shrink with it.
        const std::uint32_t count = std::min(k_dng_rows_per_strip, d.height - first);
        const std::span<std::uint16_t> band(samples.data(), std::size_t{d.width} * count * 3);
        // The row source must fill the whole band: after the first one, the buffer still holds the
        // samples of the band before. An error it returns ends the writing and reaches the caller
        // unchanged.
        status = rows(first, count, band);
        if (!status) return status;
        bytes.resize(band.size() * 2);
        for (std::size_t i = 0; i < band.size(); ++i) {
            // Low byte first on any machine, to match the "II" of the header. A half of 1.0,
            // 0x3C00, is stored as 00 3C.
            bytes[2 * i] = static_cast<std::byte>(band[i] & 0xFF);
            bytes[2 * i + 1] = static_cast<std::byte>(band[i] >> 8);
        }
        if (out.position + bytes.size() > k_largest_offset) {
            return too_large("its samples pass the 4 GiB a DNG file's 32-bit offsets reach");
        }
        // Taken before the write moves the position. Offsets and sizes grow together, so that
        // entry i of both describes strip i.
        offsets.push_back(static_cast<std::uint32_t>(out.position));
        sizes.push_back(static_cast<std::uint32_t>(bytes.size()));
        status = write_bytes(out, bytes);
        if (!status) return status;
    }

    // The main directory stores where the Exif and GPS directories start, so those two must be
    // written first.
    Result<std::uint32_t> exif = write_ifd(out, detail::exif_entries(d));
    if (!exif) return std::move(exif).error();
    std::optional<std::uint32_t> gps;
    if (d.capture.location) {
        Result<std::uint32_t> written = write_ifd(out, detail::gps_entries(*d.capture.location));
        if (!written) return std::move(written).error();
        gps = *written;
    }
    Result<std::uint32_t> main = write_ifd(out, main_entries(d, offsets, sizes, *exif, gps));
    if (!main) return std::move(main).error();

    const std::uint32_t at = *main;
    const std::array<std::byte, 4> offset{
        static_cast<std::byte>(at & 0xFF), static_cast<std::byte>((at >> 8) & 0xFF),
        static_cast<std::byte>((at >> 16) & 0xFF), static_cast<std::byte>(at >> 24)};
    // Bytes 4 to 7 of the header held zeros until now. The seek leaves the recorded position
    // behind, so nothing may be written through Output after this. The flush brings out pending
    // write errors while errno can still tell the cause.
    if (std::fseek(out.file, 4, SEEK_SET) != 0 ||
        std::fwrite(offset.data(), 1, offset.size(), out.file) != offset.size() ||
        std::fflush(out.file) != 0) {
        return dng_write_failed(out.target, system_text(errno));
    }
    return {};
}

// The temporary file being written: closed and removed when the writing ends
// in any way but success, an exception from the row source included.
class TemporaryDng {
  public:
    // Only remembers the path. The file itself is created by the caller, who hands over the stream
    // with opened().
    explicit TemporaryDng(std::filesystem::path path) : path_(std::move(path)) {}
    // Closes before removing, since some platforms refuse to delete an open file. The removal uses
    // the overload with an error code because a destructor must not throw; a failure there is
    // dropped.
    ~TemporaryDng() {
        if (file_ != nullptr) std::fclose(file_);
        if (!kept_) {
            std::error_code ignored;
            std::filesystem::remove(path_, ignored);
        }
    }
    // A copy would close the same stream and remove the same file a second time.
    TemporaryDng(const TemporaryDng&) = delete;
    TemporaryDng& operator=(const TemporaryDng&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::FILE* file() const { return file_; }
    void opened(std::FILE* file) { file_ = file; }
    // Closes the file; the errno of a failed close, or 0.
    int close() {
        const int result = std::fclose(file_);
        // Cleared even after a failed close: the stream is gone either way, and the destructor
        // must not close it again.
        file_ = nullptr;
        // Falls back to EIO when errno is 0, so that a failed close is never taken for success.
        return result == 0 ? 0 : (errno != 0 ? errno : EIO);
    }
    // The file is complete and handed on: it stays.
    void keep() { kept_ = true; }

  private:
    std::filesystem::path path_;
    std::FILE* file_ = nullptr;
    bool kept_ = false;
};

Status write_temporary(TemporaryDng& temporary, const std::filesystem::path& path,
                       const DngDescription& description, const DngRowSource& rows) {
    std::FILE* file = nullptr;
    // A signal can interrupt the opening, in which case it is simply tried again. errno is reset
    // so that an old EINTR cannot keep the loop going.
    do {
        errno = 0;
        file = std::fopen(temporary.path().c_str(), "wb");
    } while (file == nullptr && errno == EINTR);
    if (file == nullptr) return dng_write_failed(path, system_text(errno));
    // From here on the temporary owns the stream and closes it even when the row source throws.
    temporary.opened(file);

    Output out{file, 0, path};
    Status status = write_body(out, description, rows);
    // Must be asked before the close, after which the stream may no longer be used.
    const bool failed_state = std::ferror(file) != 0;
    const int close_error = temporary.close();
    // The close writes out what is still buffered, so a full disk may appear only here. An error
    // from the body is kept, as it is the earlier cause.
    if (status && (close_error != 0 || failed_state)) {
        status = dng_write_failed(path, system_text(close_error != 0 ? close_error : EIO));
    }
    return status;
}

// The memory that one band of the picture takes while it is written: its
// samples and their bytes.
std::uint64_t band_bytes(const DngDescription& description) {
    // Three samples of two bytes, counted twice, once as samples and once as file bytes. A band of
    // 6000 x 10 pixels gives 6000 * 10 * 12 = 720000.
    return std::uint64_t{description.width} * std::min(k_dng_rows_per_strip, description.height) *
           3 * 2 * 2;
}

}  // namespace

Status write_dng(const std::filesystem::path& path, const DngDescription& description,
                 const DngRowSource& rows, ExistingFile existing) {
    // Refused before any file or directory is created. write_body relies on this when it divides
    // by the size of a row.
    if (description.width == 0 || description.height == 0) {
        return invalid_argument("description", "the image has no pixels",
                                "an argument is not valid");
    }
    // Only a lack of memory becomes an error value; other exceptions pass on to the caller. The
    // temporary lives inside this block, so its file is gone before the handler runs.
    try {
        TemporaryDng temporary(temporary_path_beside(path));
        // A bare file name has no parent to create. Missing parent directories are created before
        // the file is opened, and they stay even if the writing fails later.
        if (path.has_parent_path()) {
            std::error_code error;
            std::filesystem::create_directories(path.parent_path(), error);
            if (error) return dng_write_failed(path, error.message());
        }
        Status status = write_temporary(temporary, path, description, rows);
        if (!status) return status;
        // The move removes the temporary file itself when it fails.
        temporary.keep();
        // By now write_temporary has closed the file, so the move handles a complete one. What
        // happens to a file already at the target is left to the move, through the argument passed
        // on.
        return move_into_place(temporary.path(), path, existing);
    } catch (const std::bad_alloc&) {
        // A picture within the 4 GiB of a DNG file can still need more memory
        // for its bands than the machine has.
        return Error(ErrorCode::out_of_memory, "the DNG file's bands do not fit in memory")
            .with_detail("path", path.string())
            .with_detail("requested_bytes", static_cast<std::int64_t>(band_bytes(description)));
    }
}

}  // namespace palomir::io
