/*
 * Checks how weight files are read and how their tensors are put into a module. Small helpers
 * build safetensors files and checkpoints byte by byte, so that each case can break exactly one
 * rule of a format. Readers report failure through the problem text, which is empty on success,
 * and hand back no weights when they refuse a file. assign_weights reports in the same way and
 * leaves the module as it was when names or shapes do not match.
 */
#include "weights/weight_file.hpp"

#include <caffe2/serialize/inline_container.h>
#include <gtest/gtest.h>
#include <torch/serialize.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "temp_dir.hpp"

namespace palomir::ai::plugin {
namespace {

// A safetensors file of `header` (its length written before it) and `data`.
std::string safetensors_bytes(const std::string& header, const std::string& data) {
    // The length is eight bytes, lowest first, whatever the byte order of the machine. A header of
    // 300 bytes (0x012C) starts with 2C 01 and six zeros.
    std::string bytes(8, '\0');
    std::uint64_t length = header.size();
    for (std::size_t byte = 0; byte < 8; ++byte) {
        bytes[byte] = static_cast<char>((length >> (8 * byte)) & 0xFFU);
    }
    return bytes + header + data;
}

std::string write_file(const std::filesystem::path& path, const std::string& bytes) {
    // The stream is a temporary: it is flushed and closed at the end of this statement, so the
    // file is complete before its path is returned. A file already there is replaced.
    std::ofstream(path, std::ios::binary) << bytes;
    return path.string();
}

// The values' bytes as they lie in memory, so in the machine's own byte order; T has to be
// trivially copyable for memcpy.
template <typename T>
std::string raw(const std::vector<T>& values) {
    std::string bytes(values.size() * sizeof(T), '\0');
    std::memcpy(bytes.data(), values.data(), bytes.size());
    return bytes;
}

TEST(WeightFile, ReadsEveryTensorOfASafetensorsFileInItsElementType) {
    const testing::TempDir folder;
    // 1.5 and -2 as half floats and as bfloat16.
    const std::string data = raw(std::vector<float>{1.0F, 2.0F, 3.0F, 4.0F, 5.0F, 6.0F}) +
                             raw(std::vector<std::uint16_t>{0x3E00, 0xC000}) +
                             raw(std::vector<std::uint16_t>{0x3FC0, 0xC000}) +
                             raw(std::vector<std::int64_t>{7, -8});
    // The offsets count from the end of the header and leave no gaps: six floats end at 24, two
    // half floats at 28, two bfloat16 at 32 and two 64-bit integers at 48. The empty tensor starts
    // and ends there. The two spaces after the closing brace are padding the reader has to accept.
    const std::string header =
        R"({"__metadata__":{"format":"pt"},)"
        R"("body.0.weight":{"dtype":"F32","shape":[2,3],"data_offsets":[0,24]},)"
        R"("half":{"dtype":"F16","shape":[2],"data_offsets":[24,28]},)"
        R"("brain":{"dtype":"BF16","shape":[2],"data_offsets":[28,32]},)"
        R"("index":{"dtype":"I64","shape":[2],"data_offsets":[32,48]},)"
        R"("empty":{"dtype":"F32","shape":[0,4],"data_offsets":[48,48]}}  )";
    const auto read =
        read_weights(write_file(folder.path() / "w.safetensors", safetensors_bytes(header, data)));
    ASSERT_EQ(read.problem, "");
    // Five tensors: __metadata__ is not counted as one.
    ASSERT_EQ(read.weights.size(), 5U);
    const auto& weight = read.weights.at("body.0.weight");
    EXPECT_EQ(weight.sizes(), (std::vector<std::int64_t>{2, 3}));
    // Row 1, column 2 of a 2 x 3 tensor stored by rows is element 1 x 3 + 2 = 5, the last one.
    EXPECT_EQ(weight[1][2].item<float>(), 6.0F);
    EXPECT_EQ(read.weights.at("half").scalar_type(), torch::kFloat16);
    EXPECT_EQ(read.weights.at("half").to(torch::kFloat32)[0].item<float>(), 1.5F);
    // The type has to be checked by itself, since 0xC000 is -2 in both 16-bit formats and the
    // value below would not tell them apart.
    EXPECT_EQ(read.weights.at("brain").scalar_type(), torch::kBFloat16);
    EXPECT_EQ(read.weights.at("brain").to(torch::kFloat32)[1].item<float>(), -2.0F);
    EXPECT_EQ(read.weights.at("index")[1].item<std::int64_t>(), -8);
    EXPECT_EQ(read.weights.at("empty").numel(), 0);
}

TEST(WeightFile, RefusesAMalformedSafetensorsFileSayingWhy) {
    const testing::TempDir folder;
    const std::string eight(8, 'x');
    // The header of a single tensor "t". Shape and offsets are pasted in as JSON text, so a case
    // can pass a negative size or a lone offset.
    const auto tensor = [](const std::string& dtype, const std::string& shape,
                           const std::string& offsets) {
        return R"({"t":{"dtype":")" + dtype + R"(","shape":)" + shape + R"(,"data_offsets":)" +
               offsets + "}}";
    };
    struct Case {
        std::string bytes;
        std::string reason;
    };
    // The first cases break the length: three bytes cannot hold it, 0xFFFFFFFF is over the limit,
    // and 0x40 promises 64 bytes where two follow. Literals with zero bytes are given their size,
    // or they would end at the first zero. In the shape [4611686018427387904,4] the product is
    // 2^62 x 4 = 2^64, which wraps to 0 in 64 bits, so the overflow has to be noticed while
    // multiplying. Tensors may neither leave gaps nor overlap: "b" starts at 4 although "a" ends
    // at 8.
    const std::vector<Case> cases{
        {"abc", "too short for a header"},
        {std::string("\xff\xff\xff\xff\x00\x00\x00\x00", 8) + "{}", "longer than 100 MB"},
        {std::string("\x40\x00\x00\x00\x00\x00\x00\x00", 8) + "{}", "past the end of the file"},
        {safetensors_bytes("{\"t\":", ""), "not JSON"},
        {safetensors_bytes("[1]", ""), "not a JSON object"},
        {safetensors_bytes(tensor("F8", "[2]", "[0,2]"), "ab"), "unsupported dtype F8"},
        {safetensors_bytes(tensor("F32", "[-2]", "[0,8]"), eight), "not a non-negative integer"},
        {safetensors_bytes(tensor("F32", "[2]", "[8,0]"), eight), "out of order"},
        {safetensors_bytes(tensor("F32", "[2]", "[0]"), eight), "two data offsets"},
        {safetensors_bytes(tensor("F32", "[3]", "[0,8]"), eight),
         "holds 8 bytes where its shape needs 12"},
        {safetensors_bytes(tensor("F32", "[4]", "[0,16]"), eight), "beyond the end of the file"},
        {safetensors_bytes(tensor("F32", "[4611686018427387904,4]", "[0,8]"), eight),
         "more elements than a file can hold"},
        {safetensors_bytes(tensor("F32", "[1]", "[4,8]"), eight), "does not start where"},
        {safetensors_bytes(tensor("F32", "[1]", "[0,4]"), eight), "bytes after its last tensor"},
        {safetensors_bytes(R"({"a":{"dtype":"F32","shape":[2],"data_offsets":[0,8]},)"
                           R"("b":{"dtype":"F32","shape":[1],"data_offsets":[4,8]}})",
                           eight),
         "does not start where"},
        {safetensors_bytes(R"({"t":{"dtype":"F32","shape":[2],"data_offsets":[0,8],"x":1}})",
                           eight),
         "exactly a dtype, a shape and data_offsets"},
        {safetensors_bytes(R"({"__metadata__":{"n":1}})", ""), "__metadata__"},
    };
    for (std::size_t index = 0; index < cases.size(); ++index) {
        const auto path = write_file(folder.path() / "bad.safetensors", cases[index].bytes);
        // Calls the safetensors reader directly, so a case too broken to be recognised still
        // reaches it.
        const auto read = read_safetensors(path);
        EXPECT_NE(read.problem.find(cases[index].reason), std::string::npos)
            << "case " << index << ": " << read.problem;
        EXPECT_TRUE(read.weights.empty()) << "case " << index;
    }
}

TEST(WeightFile, ReadsTheTensorsOfACheckpointUnderItsEntry) {
    const testing::TempDir folder;
    c10::Dict<std::string, torch::Tensor> inner;
    inner.insert("conv_first.weight", torch::arange(6, torch::kFloat32).reshape({2, 3}));
    inner.insert("conv_first.bias", torch::ones({2}));
    // The values are of type Any, so that a whole dictionary can be stored under a key, as in a
    // checkpoint that nests its weights.
    c10::impl::GenericDict outer(c10::StringType::get(), c10::AnyType::get());
    outer.insert("params_ema", inner);
    const std::vector<char> bytes = torch::pickle_save(outer);
    const auto path =
        write_file(folder.path() / "net.pth", std::string(bytes.begin(), bytes.end()));

    // Given the entry, the reader returns the names inside it without the prefix.
    const auto read = read_weights(path, "params_ema");
    ASSERT_EQ(read.problem, "");
    ASSERT_EQ(read.weights.size(), 2U);
    EXPECT_EQ(read.weights.at("conv_first.weight")[1][2].item<float>(), 5.0F);

    // Without the entry the nested names are joined.
    const auto whole = read_torch_checkpoint(path);
    ASSERT_EQ(whole.problem, "");
    EXPECT_EQ(whole.weights.count("params_ema.conv_first.bias"), 1U);

    // An entry that is not there is an error, not an empty set of weights.
    EXPECT_NE(read_torch_checkpoint(path, "params").problem.find("holds no \"params\""),
              std::string::npos);
    // Starts with the signature of a zip archive and then breaks off, so it can pass for a
    // checkpoint until the archive is opened.
    const auto broken = write_file(folder.path() / "broken.pth", "PK\x03\x04 not an archive");
    EXPECT_NE(read_weights(broken).problem.find("cannot be read"), std::string::npos);
}

// A checkpoint of `pickle` as its data.pkl.
std::string checkpoint_of(const std::filesystem::path& path, const std::string& pickle) {
    caffe2::serialize::PyTorchStreamWriter writer(path.string());
    writer.writeRecord("data.pkl", pickle.data(), pickle.size());
    // Writes the archive's directory; without it the file is not a complete zip archive.
    writer.writeEndOfFile();
    return path.string();
}

TEST(WeightFile, RefusesACheckpointThatCallsAnythingButTensorBuilders) {
    const testing::TempDir folder;
    struct Case {
        std::string pickle;
        std::string reason;
    };
    // Literals are split after an escape such as \x02 because a following c or a is a hex digit
    // and would be taken into it. Pickles holding zero bytes carry their length. The second
    // announces a string of two bytes and has one; the third sets items with a key alone; the
    // fourth fetches slot 5, which nothing stored; the fifth uses the opcode B, whose character
    // code is 66.
    const std::vector<Case> cases{
        // os.system("true"): the classic payload of a hostile pickle.
        {std::string("\x80\x02"
                     "cos\nsystem\nq\x00X\x04\x00\x00\x00trueq\x01\x85q\x02R.",
                     31),
         "names the function os.system, which is not one that builds tensors"},
        {std::string("\x80\x02}q\x00X\x02\x00\x00\x00"
                     "a",
                     11),
         "ends early"},
        {std::string("\x80\x02}(X\x01\x00\x00\x00"
                     "au.",
                     12),
         "sets a key without a value"},
        {std::string("\x80\x02h\x05.", 5), "refers to a value it never kept"},
        {std::string("\x80\x02"
                     "B\x01\x00\x00\x00"
                     "a.",
                     9),
         "the opcode 66"},
        // A Lightning checkpoint's classes are named, never run: neither its
        // configuration's records nor its callbacks' classes are called, a
        // record is made without arguments only, and a defaultdict's factory
        // is a type.
        {"\x80\x02"
         "comegaconf.dictconfig\nDictConfig\n)R.",
         "calls omegaconf.dictconfig.DictConfig, which a checkpoint only names"},
        {"\x80\x02"
         "cpytorch_lightning.callbacks.model_checkpoint\nModelCheckpoint\n)\x81.",
         "makes an object of pytorch_lightning.callbacks.model_checkpoint.ModelCheckpoint"},
        {"\x80\x02"
         "comegaconf.nodes\nAnyNode\nK\x01\x85\x81.",
         "makes an object of omegaconf.nodes.AnyNode"},
        {"\x80\x02"
         "ccollections\ndefaultdict\nccollections\nOrderedDict\n\x85R.",
         "makes a defaultdict of something else than a type"},
        {"\x80\x02"
         "comegaconf.errors\nConfigKeyError\n)\x81.",
         "names the function omegaconf.errors.ConfigKeyError"},
    };
    for (const auto& [pickle, reason] : cases) {
        // Each round writes the same file anew and reads it through read_weights, the general
        // entry point.
        const auto read = read_weights(checkpoint_of(folder.path() / "hostile.pth", pickle));
        EXPECT_NE(read.problem.find(reason), std::string::npos) << reason << ": " << read.problem;
        EXPECT_TRUE(read.weights.empty());
    }
}

// A module with two parameters, conv.weight of shape [3,2,1,1] and conv.bias of shape [3], and one
// buffer, so that assignment is tested on both kinds.
struct Small : torch::nn::Module {
    Small() {
        conv = register_module("conv", torch::nn::Conv2d(torch::nn::Conv2dOptions(2, 3, 1)));
        index = register_buffer("index", torch::zeros({4}, torch::kInt64));
    }
    // The null holder keeps Conv2d from being built by default; the constructor fills it in.
    torch::nn::Conv2d conv{nullptr};
    torch::Tensor index;
};

TEST(WeightFile, AssigningWeightsIsStrictAboutNamesAndShapes) {
    // One tensor for each name in Small. The weight is a half float although the module is created
    // with 32-bit floats: a different element type is no reason to refuse.
    const WeightMap complete{
        {"conv.weight", torch::full({3, 2, 1, 1}, 0.5, torch::kFloat16)},
        {"conv.bias", torch::ones({3})},
        {"index", torch::arange(4, torch::kInt64)},
    };
    Small module;
    ASSERT_EQ(assign_weights(module, complete), "");
    EXPECT_EQ(module.conv->weight[2][1][0][0].item<float>(), 0.5F);
    EXPECT_EQ(module.index[3].item<std::int64_t>(), 3);

    struct Case {
        WeightMap weights;
        std::string problem;
    };
    WeightMap missing = complete;
    missing.erase("conv.bias");
    WeightMap unexpected = complete;
    unexpected.emplace("conv.scale", torch::ones({3}));
    WeightMap misshapen = complete;
    misshapen["conv.bias"] = torch::ones({4});
    // This weight has the right shape, so an assignment that copied tensors before checking them
    // all would leave 9.0 behind.
    misshapen["conv.weight"] = torch::full({3, 2, 1, 1}, 9.0);
    const std::vector<Case> cases{
        {missing, "the weights have no \"conv.bias\""},
        {unexpected, "the network has no weight \"conv.scale\""},
        {misshapen, "the weight \"conv.bias\" has the shape [4] where the network needs [3]"},
    };
    for (const auto& [weights, problem] : cases) {
        Small fresh;
        // A clone, since a plain copy of the tensor would share its memory and change along with
        // it.
        const auto before = fresh.conv->weight.clone();
        // The whole text is compared, not a part of it, so a change of wording has to be made here
        // too.
        EXPECT_EQ(assign_weights(fresh, weights), problem);
        EXPECT_TRUE(torch::equal(fresh.conv->weight, before)) << "nothing is copied: " << problem;
    }
}

}  // namespace
}  // namespace palomir::ai::plugin
