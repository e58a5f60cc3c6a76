#pragma once

// One member of a zip archive, read as LibTorch's archive reader reads a
// checkpoint: the published weights of a model sometimes come as an archive
// that holds the checkpoint (LaMa's big-lama.zip holds models/best.ckpt). A
// stored member is read in place; a deflated one is inflated into memory
// first and checked against its CRC-32 and size. Only what such an archive
// needs is read: no encryption, no zip64, no other compression.
//
// Errors are values; nothing throws out of it. Any thread.

#include <caffe2/serialize/read_adapter_interface.h>

#include <memory>
#include <string>
#include <string_view>

namespace palomir::ai::plugin::detail {

struct ArchiveMember {
    std::shared_ptr<caffe2::serialize::ReadAdapterInterface> reader;
    // Empty when the member was found and can be read; else why not.
    std::string problem;
};

// The member named `name` of the zip archive at `path`.
ArchiveMember open_archive_member(const std::string& path, std::string_view name);

}  // namespace palomir::ai::plugin::detail
