/*
 * Loads named tensors from a weights file into memory and copies them into a network. read_weights
 * picks the format, from the member name or the file's first bytes, and passes on to the
 * safetensors path here or to the checkpoint reader. Both give a WeightsRead, whose weights
 * assign_weights then matches by name and shape against the module. Library exceptions are caught
 * at the public functions and come back as problem text.
 */
#include "weight_file.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "safetensors_header.hpp"
#include "weights/checkpoint_reader.hpp"

namespace palomir::ai::plugin {
namespace {

static_assert(std::endian::native == std::endian::little,
              "safetensors and checkpoints hold little-endian data, read as it lies");

// LibTorch's what() carries a C++ backtrace, which would flood a message meant for a person; other
// exceptions have only what().
std::string library_text(const std::exception& exception) {
    if (const auto* library = dynamic_cast<const c10::Error*>(&exception)) {
        return library->what_without_backtrace();
    }
    return exception.what();
}

torch::ScalarType scalar_type(ElementType type) {
    switch (type) {
        case ElementType::f64:
            return torch::kFloat64;
        case ElementType::f32:
            return torch::kFloat32;
        case ElementType::f16:
            return torch::kFloat16;
        case ElementType::bf16:
            return torch::kBFloat16;
        case ElementType::i64:
            return torch::kInt64;
        case ElementType::i32:
            return torch::kInt32;
        case ElementType::i16:
            return torch::kInt16;
        case ElementType::i8:
            return torch::kInt8;
        case ElementType::u8:
            return torch::kUInt8;
        case ElementType::boolean:
            return torch::kBool;
    }
    return torch::kFloat32;
}

WeightsRead failed(std::string problem) { return {.weights = {}, .problem = std::move(problem)}; }

// May throw from LibTorch or an allocation, so it is called through read_safetensors, which
// catches.
WeightsRead read_safetensors_in(const std::string& path) {
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    if (!file) return failed("the weights file " + path + " cannot be opened");
    // The file was opened at its end, so this position is its size; it is -1 on failure, hence the
    // test before the unsigned cast.
    const auto end = file.tellg();
    if (end < 0) return failed("the weights file " + path + " cannot be read");
    const auto file_size = static_cast<std::uint64_t>(end);

    std::string prefix(8, '\0');
    file.seekg(0);
    if (file_size < 8 || !file.read(prefix.data(), 8)) {
        return failed("the weights file " + path + " is too short for a header");
    }
    std::uint64_t length = 0;
    for (int byte = 7; byte >= 0; --byte) {
        length =
            (length << 8U) | static_cast<unsigned char>(prefix[static_cast<std::size_t>(byte)]);
    }
    // The length comes from the file, so it is bounded before it sizes the buffer. When it is out
    // of bounds the prefix stays at 8 bytes and read_safetensors_header refuses it with the
    // precise reason.
    if (length <= k_safetensors_max_header && length <= file_size - 8) {
        prefix.resize(8 + length);
        if (!file.read(prefix.data() + 8, static_cast<std::streamsize>(length))) {
            return failed("the weights file " + path + " cannot be read");
        }
    }
    const SafetensorsHeader header = read_safetensors_header(prefix, file_size);
    if (!header.problem.empty()) return failed("the weights file " + path + ": " + header.problem);

    WeightsRead read;
    for (const auto& entry : header.entries) {
        // The memory is uninitialised, contiguous and on the CPU, so the file's bytes can be read
        // straight into it. The header reader has already matched the byte range to shape and
        // element size, so the read fits the allocation exactly.
        torch::Tensor tensor =
            torch::empty(entry.shape, torch::TensorOptions().dtype(scalar_type(entry.type)));
        const std::uint64_t size = entry.end - entry.begin;
        file.seekg(static_cast<std::streamoff>(entry.begin));
        // A tensor without elements may have no data pointer, so nothing is read for it.
        if (size > 0 &&
            !file.read(static_cast<char*>(tensor.data_ptr()), static_cast<std::streamsize>(size))) {
            return failed("the weights file " + path + " ends inside the tensor \"" + entry.name +
                          "\"");
        }
        read.weights.emplace(entry.name, std::move(tensor));
    }
    return read;
}

}  // namespace

WeightsRead read_safetensors(const std::string& path) {
    try {
        return read_safetensors_in(path);
    } catch (const std::exception& exception) {
        return failed("the weights file " + path + " cannot be read: " + library_text(exception));
    }
}

WeightsRead read_torch_checkpoint(const std::string& path, std::string_view entry) {
    return detail::read_checkpoint_archive(path, entry);
}

WeightsRead read_weights(const std::string& path, std::string_view entry, std::string_view member) {
    // A named member settles the format: the file is then a zip archive holding a checkpoint, and
    // its first bytes are not examined.
    if (!member.empty()) return detail::read_checkpoint_member(path, member, entry);
    std::ifstream file(path, std::ios::binary);
    if (!file) return failed("the weights file " + path + " cannot be opened");
    std::array<char, 4> magic{};
    file.read(magic.data(), magic.size());
    // These four bytes open a zip archive's first local file header. A file shorter than four
    // bytes fails the count and goes to read_safetensors, which reports it as too short.
    if (file.gcount() == 4 && magic == std::array<char, 4>{'P', 'K', '\x03', '\x04'}) {
        return read_torch_checkpoint(path, entry);
    }
    return read_safetensors(path);
}

// Gives an empty string on success. All names and shapes are checked before the first copy, so a
// mismatch leaves the network as it was; an exception during the copying can leave it partly
// filled.
std::string assign_weights(torch::nn::Module& module, const WeightMap& weights) {
    try {
        // A torch::Tensor is a handle to shared storage, so copying into these later writes to the
        // module's own parameters and buffers, including those of its submodules.
        std::vector<std::pair<std::string, torch::Tensor>> targets;
        for (const auto& item : module.named_parameters(true))
            targets.emplace_back(item.key(), item.value());
        for (const auto& item : module.named_buffers(true))
            targets.emplace_back(item.key(), item.value());
        for (const auto& [name, target] : targets) {
            const auto found = weights.find(name);
            if (found == weights.end()) return "the weights have no \"" + name + "\"";
            // Equality is demanded because copy_ would broadcast: a weight of shape [1] would
            // quietly fill a target of shape [64].
            if (found->second.sizes() != target.sizes()) {
                return "the weight \"" + name + "\" has the shape " +
                       c10::str(found->second.sizes()) + " where the network needs " +
                       c10::str(target.sizes());
            }
        }
        // Every target was found above, so differing counts point to names the network lacks; the
        // search only serves to name one.
        if (weights.size() != targets.size()) {
            for (const auto& item : weights) {
                const std::string& name = item.first;
                const bool known =
                    std::any_of(targets.begin(), targets.end(),
                                [&](const auto& target) { return target.first == name; });
                if (!known) return "the network has no weight \"" + name + "\"";
            }
        }
        // Autograd refuses an in-place write to a leaf parameter that requires gradients, so
        // recording is off for the copies.
        const torch::NoGradGuard no_grad;
        // copy_ converts to the target's element type and device, so half-precision weights can
        // fill a float32 network.
        for (auto& [name, target] : targets) target.copy_(weights.at(name));
        return {};
    } catch (const std::exception& exception) {
        return "the weights cannot be given to the network: " + library_text(exception);
    }
}

}  // namespace palomir::ai::plugin
