/*
 * Makes and removes the folders that tests write in. TestRoot puts one root folder under the
 * system's temporary folder and publishes its path in an environment variable. test_root reads
 * that variable, so a TempDir built while it is set lands inside the root, in child processes too;
 * without it, a TempDir goes straight under the system's temporary folder. A TestRoot must
 * therefore be constructed before the TempDirs it is to hold.
 */
#include "temp_dir.hpp"

#include <stdlib.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>

namespace palomir::testing {

namespace {

constexpr const char* k_root_variable = "PALOMIR_TEST_ROOT";

std::filesystem::path make_unique_folder(const std::filesystem::path& parent,
                                         std::string_view prefix) {
    // mkdtemp overwrites the six X in place, so the pattern needs a writable buffer: "/tmp" and
    // "palomir-test-" give "/tmp/palomir-test-XXXXXX", whose tail becomes the unique part of the
    // returned path.
    std::string pattern = (parent / (std::string(prefix) + "XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::system_error(errno, std::generic_category(), "mkdtemp " + pattern);
    }
    return pattern;
}

std::filesystem::path test_root() {
    const char* root = std::getenv(k_root_variable);
    return root != nullptr && *root != '\0' ? std::filesystem::path(root)
                                            : std::filesystem::temp_directory_path();
}

}  // namespace

TestRoot::TestRoot() {
    const char* inherited = std::getenv(k_root_variable);
    // An inherited root leaves owned_ empty, which tells the destructor to remove nothing.
    if (inherited != nullptr && *inherited != '\0') return;
    owned_ = make_unique_folder(std::filesystem::temp_directory_path(), "palomir-tests-");
    // Other users may need to reach test folders (tests that drop privileges).
    std::filesystem::permissions(
        owned_, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                    std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                    std::filesystem::perms::others_exec);
    ::setenv(k_root_variable, owned_.c_str(), 1);
}

TestRoot::~TestRoot() {
    if (owned_.empty()) return;
    remove_tree(owned_);
    ::unsetenv(k_root_variable);
}

void remove_tree(const std::filesystem::path& path) {
    std::error_code ec;
    // Tests may leave folders without permissions; give them back so removal works.
    for (auto it = std::filesystem::recursive_directory_iterator(
             path, std::filesystem::directory_options::skip_permission_denied, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        // is_directory and permissions both follow links, so links are skipped lest a folder
        // outside the tree be changed. The rights are added before increment steps into the
        // folder.
        if (it->is_directory(ec) && !it->is_symlink(ec)) {
            std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ec);
        }
    }
    std::filesystem::remove_all(path, ec);
}

TempDir::TempDir() : path_(make_unique_folder(test_root(), "palomir-test-")) {}

TempDir::~TempDir() { remove_tree(path_); }

void write_text_file(const std::filesystem::path& path, std::string_view contents) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
    if (!out) throw std::runtime_error("cannot write test file " + path.string());
}

std::string read_text_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    // When the open failed, the stream buffer is at its end at once and the text comes out empty.
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace palomir::testing
