/*
 * Copies a file through a temporary beside the target, which is moved to the target's name only
 * once its bytes, read back, hash to the expected value. A failed copy, read or comparison removes
 * the temporary before the error is returned.
 */
#include <span>
#include <system_error>
#include <utility>

#include "palomir/foundation/temporary_files.hpp"
#include "palomir/io/file.hpp"

namespace fs = std::filesystem;

namespace palomir::io {

Status copy_file_checked(const fs::path& from, const fs::path& to, Hash128 expected) {
    std::error_code status_error;
    const fs::file_status source = fs::status(from, status_error);
    if (status_error || source.type() == fs::file_type::not_found) {
        return Error(ErrorCode::file_missing, "file does not exist")
            .with_detail("path", from.string());
    }

    const fs::path temporary = temporary_path_beside(to);
    std::error_code copy_error;
    fs::copy_file(from, temporary, fs::copy_options::none, copy_error);
    if (copy_error) {
        // A separate error code keeps a failed removal from replacing copy_error, whose message is
        // still to be reported.
        std::error_code ignored;
        fs::remove(temporary, ignored);
        return file_write_error(to, copy_error.message());
    }

    // The copy is checked as the system hands it back, before anyone can see
    // it under the target's name.
    Result<FileData> copy = read_file(temporary);
    if (!copy) {
        std::error_code ignored;
        fs::remove(temporary, ignored);
        return std::move(copy).error();
    }
    const PageAlignedBuffer& bytes = copy->contents;
    // The expected hash comes from the caller, so a source that changed since it was hashed fails
    // here too.
    if (hash_bytes(std::span<const std::byte>(bytes.data(), bytes.size())) != expected) {
        std::error_code ignored;
        fs::remove(temporary, ignored);
        return file_write_error(to, "the copy does not hold the source's content");
    }
    return move_into_place(temporary, to, ExistingFile::keep);
}

}  // namespace palomir::io
