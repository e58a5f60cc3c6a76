#pragma once

// Reading the tensors of a PyTorch checkpoint, the zip archive `torch.save`
// writes: its records are read with LibTorch's archive reader, and its
// "data.pkl" by an unpickler of our own. LibTorch 1.13's own unpickler stops
// at the opcode Python writes for a dictionary of one entry (the published
// checkpoints hold their weights so, under "params_ema"), and a general
// unpickler would run whatever functions the file names. This one builds only
// dictionaries, lists, tuples, plain values and tensors: the only functions a
// checkpoint may name are the dictionary types and PyTorch's tensor rebuilding
// functions with its storage types, and the few classes a PyTorch Lightning
// checkpoint names for its settings and callbacks, which are never run (their
// instances are empty records and their names stay names); any other refuses
// the file.
//
// Errors are values; nothing throws out of these functions. Any thread.

#include <string>
#include <string_view>

#include "weights/weight_file.hpp"

namespace palomir::ai::plugin::detail {

// The pickled value of `pickle` as tensors by dotted name, with each tensor's
// storage "data/<key>" taken from `archive_path`.
WeightsRead read_checkpoint_archive(const std::string& archive_path, std::string_view entry);

// The same of the checkpoint that is the member `member` of the zip archive at
// `archive_path` (zip_member.hpp).
WeightsRead read_checkpoint_member(const std::string& archive_path, std::string_view member,
                                   std::string_view entry);

}  // namespace palomir::ai::plugin::detail
