/*
 * Reads the mount table of this process, finds the mount that holds a path, and turns a volume's
 * identifier into a UUID text. read_mount_table fills the entries that mount_holding searches; an
 * entry's source is the key by which device_labels finds the UUID and label, and
 * canonical_volume_uuid gives an identifier its uniform form. While a MountTableStandIn exists,
 * the table and the labels come from it instead of the system, through one shared pointer guarded
 * by a mutex.
 */
#include "mount_table.hpp"

#include <blkid/blkid.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <span>
#include <sstream>
#include <string_view>

#include "palomir/foundation/check.hpp"
#include "palomir/foundation/hash.hpp"

namespace fs = std::filesystem;

namespace palomir::io::detail {
namespace {

// A table is not changed once set, only replaced as a whole. Its devices are keyed by the mount
// source as it reads after unescaping.
struct StandInTable {
    std::string mountinfo;
    std::map<std::string, DeviceLabels> devices;
};

// The test seam's one piece of process state: set only while a
// MountTableStandIn exists.
std::mutex g_stand_in_mutex;
std::shared_ptr<const StandInTable> g_stand_in;

std::shared_ptr<const StandInTable> current_stand_in() {
    const std::lock_guard lock(g_stand_in_mutex);
    return g_stand_in;
}

void set_stand_in(std::shared_ptr<const StandInTable> table) {
    const std::lock_guard lock(g_stand_in_mutex);
    g_stand_in = std::move(table);
}

// mountinfo writes space, tab, newline and backslash in paths as \ooo.
std::string unescape_mount_field(std::string_view field) {
    std::string text;
    text.reserve(field.size());
    for (std::size_t i = 0; i < field.size(); ++i) {
        // Needs three octal digits after the backslash, the first at most 3 so that the value fits
        // a byte: \040 gives 0 * 64 + 4 * 8 + 0 = 32, a space. Anything else is kept as it stands.
        if (field[i] == '\\' && i + 3 < field.size()) {
            const std::string_view digits = field.substr(i + 1, 3);
            if (digits[0] >= '0' && digits[0] <= '3' && digits[1] >= '0' && digits[1] <= '7' &&
                digits[2] >= '0' && digits[2] <= '7') {
                text.push_back(static_cast<char>((digits[0] - '0') * 64 + (digits[1] - '0') * 8 +
                                                 (digits[2] - '0')));
                i += 3;
                continue;
            }
        }
        text.push_back(field[i]);
    }
    return text;
}

// id parent major:minor root mount-point options [optional fields] - type source options
bool parse_mount_line(const std::string& line, MountEntry& entry) {
    std::istringstream fields(line);
    std::string id, parent, device, root, mount_point, options;
    if (!(fields >> id >> parent >> device >> root >> mount_point >> options)) return false;
    std::string field;
    // The number of optional fields varies, so the type and source can only be found by looking
    // for the lone "-".
    while (fields >> field && field != "-") {
    }
    if (field != "-") return false;
    std::string type, source;
    if (!(fields >> type >> source)) return false;
    entry.mount_path = unescape_mount_field(mount_point);
    entry.file_system = unescape_mount_field(type);
    entry.source = unescape_mount_field(source);
    return true;
}

// The prefix test comes first, so a source such as "tmpfs" is turned down without a stat.
bool is_block_device(const std::string& source) {
    struct stat status {};
    return source.starts_with("/dev/") && ::stat(source.c_str(), &status) == 0 &&
           S_ISBLK(status.st_mode);
}

// Lines that do not parse are skipped. The order of the rest is kept, because mount_holding takes
// a later entry to lie over an earlier one.
void parse_mount_table(std::istream& table, std::vector<MountEntry>& entries) {
    entries.clear();
    std::string line;
    while (std::getline(table, line)) {
        MountEntry entry;
        if (parse_mount_line(line, entry)) entries.push_back(std::move(entry));
    }
}

struct ProbeDeleter {
    void operator()(blkid_struct_probe* probe) const { blkid_free_probe(probe); }
};

// True means that the probe recognised the content, even if it has neither UUID nor label. A
// device that cannot be opened, or whose content is unknown or ambiguous, gives false and leaves
// the labels untouched.
bool probe_device(const std::string& device, DeviceLabels& labels) {
    const int fd = ::open(device.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    std::unique_ptr<blkid_struct_probe, ProbeDeleter> probe(blkid_new_probe());
    bool probed = false;
    if (probe && blkid_probe_set_device(probe.get(), fd, 0, 0) == 0) {
        blkid_probe_enable_superblocks(probe.get(), 1);
        blkid_probe_set_superblocks_flags(probe.get(), BLKID_SUBLKS_UUID | BLKID_SUBLKS_LABEL);
        if (blkid_do_safeprobe(probe.get()) == 0) {
            const char* value = nullptr;
            std::size_t length = 0;
            if (blkid_probe_lookup_value(probe.get(), "UUID", &value, &length) == 0 && value) {
                labels.uuid = value;
            }
            if (blkid_probe_lookup_value(probe.get(), "LABEL", &value, &length) == 0 && value) {
                labels.label = value;
            }
            probed = true;
        }
    }
    ::close(fd);
    return probed;
}

// Reads what the identifier cache recorded for the device, without probing
// and without writing the cache back.
void cached_labels(const std::string& device, DeviceLabels& labels) {
    blkid_cache cache = nullptr;
    if (blkid_get_cache(&cache, nullptr) != 0 || cache == nullptr) return;
    if (blkid_dev dev = blkid_get_dev(cache, device.c_str(), BLKID_DEV_FIND)) {
        blkid_tag_iterate tags = blkid_tag_iterate_begin(dev);
        const char* type = nullptr;
        const char* value = nullptr;
        while (tags && blkid_tag_next(tags, &type, &value) == 0) {
            if (std::strcmp(type, "UUID") == 0) labels.uuid = value;
            if (std::strcmp(type, "LABEL") == 0) labels.label = value;
        }
        if (tags) blkid_tag_iterate_end(tags);
    }
    blkid_put_cache(cache);
}

// Checks only the 8-4-4-4-12 shape, with hex digits in either case; version and variant are not
// looked at. A short serial such as "1A2B-3C4D" fails on its length.
bool is_canonical_uuid(std::string_view text) {
    if (text.size() != 36) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool hyphen_place = i == 8 || i == 13 || i == 18 || i == 23;
        if (hyphen_place ? text[i] != '-' : !std::isxdigit(static_cast<unsigned char>(text[i]))) {
            return false;
        }
    }
    return true;
}

}  // namespace

MountTableStandIn::MountTableStandIn(std::string mountinfo,
                                     std::map<std::string, DeviceLabels> devices) {
    PALOMIR_CHECK(current_stand_in() == nullptr, "one mount table stands in at a time");
    replace(std::move(mountinfo), std::move(devices));
}

MountTableStandIn::~MountTableStandIn() { set_stand_in(nullptr); }

// Mounts and devices change together; a call already running finishes with the table it fetched.
void MountTableStandIn::replace(std::string mountinfo,
                                std::map<std::string, DeviceLabels> devices) {
    set_stand_in(std::make_shared<const StandInTable>(
        StandInTable{.mountinfo = std::move(mountinfo), .devices = std::move(devices)}));
}

// Returns 0 or an error number. If the table cannot be opened, the entries stay as they were.
int read_mount_table(std::vector<MountEntry>& entries) {
    if (const std::shared_ptr<const StandInTable> stand_in = current_stand_in()) {
        std::istringstream table(stand_in->mountinfo);
        parse_mount_table(table, entries);
        return 0;
    }
    std::ifstream table("/proc/self/mountinfo");
    if (!table) return errno != 0 ? errno : ENOENT;
    parse_mount_table(table, entries);
    // Reaching the end of the input sets the fail bit as well, so only the bad bit tells a real
    // read error.
    if (table.bad()) return EIO;
    return 0;
}

// The longest mount path that contains the path wins. With "/", "/mnt" and "/mnt/card" mounted,
// "/mnt/card/a" belongs to "/mnt/card" but "/mnt/cards" to "/mnt", because a prefix has to end at
// a slash or at the path's end. The comparison is on text, so links must be resolved beforehand.
// The result points into the entries and is valid only while they are unchanged; it is null when
// none matches.
const MountEntry* mount_holding(const std::vector<MountEntry>& entries, const fs::path& real_path) {
    const std::string& path = real_path.native();
    const MountEntry* best = nullptr;
    std::size_t best_length = 0;
    for (const MountEntry& entry : entries) {
        const std::string& mount = entry.mount_path.native();
        const bool contains =
            mount == "/" || (path.compare(0, mount.size(), mount) == 0 &&
                             (path.size() == mount.size() || path[mount.size()] == '/'));
        if (!contains) continue;
        // A later mount on the same path hides the earlier one.
        if (best == nullptr || mount.size() >= best_length) {
            best = &entry;
            best_length = mount.size();
        }
    }
    return best;
}

DeviceLabels device_labels(const std::string& source) {
    if (const std::shared_ptr<const StandInTable> stand_in = current_stand_in()) {
        const auto found = stand_in->devices.find(source);
        return found != stand_in->devices.end() ? found->second : DeviceLabels{};
    }
    DeviceLabels labels;
    if (!is_block_device(source)) return labels;
    // The probe reads the device itself, so the cache, which may be out of date, is asked only
    // when probing fails.
    if (!probe_device(source, labels)) cached_labels(source, labels);
    return labels;
}

// An empty identifier gives an empty text, not the hash of a bare type.
std::string canonical_volume_uuid(const std::string& identifier, const std::string& file_system) {
    if (identifier.empty()) return {};
    std::string text;
    if (is_canonical_uuid(identifier)) {
        text = identifier;
    } else {
        // A name-based UUID (version 8, variant 10) from the type and the
        // identifier, so that the same card gives the same text everywhere.
        const std::string key = file_system + ":" + identifier;
        // The type is part of the key, so equal identifiers on different file systems give
        // different texts.
        const Hash128 hash = hash_bytes(std::as_bytes(std::span(key)));
        // These masks set the version and variant: the fourth hex digit from the right in high
        // becomes 8, and the top digit of low keeps its lower two bits, so F becomes B.
        const std::uint64_t high = (hash.high & ~0xF000ull) | 0x8000ull;
        const std::uint64_t low = (hash.low & ~(0xC000ull << 48)) | (0x8000ull << 48);
        const std::string hex = hash_hex(Hash128{.high = high, .low = low});
        text = hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" +
               hex.substr(16, 4) + "-" + hex.substr(20, 12);
    }
    // Uppercasing covers both branches, so a UUID gives one text whichever case it was written in.
    // A hashed identifier keeps its case in the key, where it still matters.
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

}  // namespace palomir::io::detail
