// Installing a 256 MiB model from a local HTTPS server, against the least any
// installation must do: one bare libcurl transfer of the same bytes into a file
// and one SHA-256 pass over it. The two real times should differ by at most a
// fifth.

#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <fmt/format.h>
#include <openssl/evp.h>
#include <stdlib.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "https_server.hpp"
#include "palomir/ai/model_store.hpp"

namespace {

using palomir::ai::ModelFile;
using palomir::ai::ModelManifest;

// 268435456 bytes, a multiple of 8, so the eight-byte steps in Setup fill the buffer completely.
constexpr std::size_t k_weights_bytes = 256u << 20;
constexpr std::string_view k_description = R"({"inputs":["image"],"outputs":["denoised"]})";

// Two lowercase digits a byte with a leading zero kept, so the 32 bytes of a SHA-256 give 64
// characters.
std::string sha256_hex(const void* data, std::size_t size) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(data, size, digest, &length, EVP_sha256(), nullptr);
    std::string text;
    for (unsigned int i = 0; i < length; ++i) text += fmt::format("{:02x}", digest[i]);
    return text;
}

// One server and one model for every benchmark of the run.
struct Setup {
    std::filesystem::path folder;
    std::unique_ptr<palomir::testing::HttpsServer> server;
    std::shared_ptr<std::string> weights = std::make_shared<std::string>(k_weights_bytes, '\0');
    // The digests, files and package digest stay beside the manifest built from them and live as
    // long as it does.
    std::array<std::string, 2> digests;
    std::array<ModelFile, 2> files;
    // Has the length of a SHA-256 in hex but is not computed from the files.
    std::string package_digest = std::string(64, '7');
    ModelManifest model;

    Setup() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "palomir-bench-XXXXXX").string();
        // mkdtemp writes the chosen name over the X characters, which is why the pattern is a
        // modifiable string.
        folder = ::mkdtemp(pattern.data());
        // A fixed start gives the same bytes in every run. It must not be zero, because shifts and
        // exclusive-ors would then yield zeros forever.
        std::uint64_t state = 88172645463325252ull;
        for (std::size_t i = 0; i + 8 <= weights->size(); i += 8) {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            std::memcpy(weights->data() + i, &state, 8);
        }
        // Must follow the fill above, since the digests describe the final bytes, and precede the
        // manifest that carries them.
        digests = {sha256_hex(weights->data(), weights->size()),
                   sha256_hex(k_description.data(), k_description.size())};
        files = {
            ModelFile{.path = "model.pt", .sha256 = digests[0], .bytes = weights->size()},
            ModelFile{.path = "model.json", .sha256 = digests[1], .bytes = k_description.size()}};
        model = ModelManifest{.id = "bench-model",
                              .version = 1,
                              .backend = palomir::ai::ModelBackend::coreml,
                              .compiled_folder = "Bench.ptmodel",
                              .files = files,
                              .package_sha256 = package_digest};
        server = std::make_unique<palomir::testing::HttpsServer>(folder);
        // The path repeats the manifest: id, version, compiled folder and file path below /models,
        // the base address the install is given. A change to one of these needs the same change
        // here and in the bare transfer's address.
        server->add_file("/models/bench-model/1/Bench.ptmodel/model.pt", weights, "\"w\"");
        server->add_file("/models/bench-model/1/Bench.ptmodel/model.json",
                         std::make_shared<std::string>(k_description), "\"d\"");
    }
    ~Setup() {
        // Members are destroyed only after this body has run, so without the reset the server
        // would outlive the folder it was given. The error_code overload keeps a failed removal
        // from throwing out of the destructor.
        server.reset();
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
};

// Built on the first call and shared by both benchmarks. Each calls it before its timed loop, so
// generating and hashing the weights is not measured.
Setup& setup() {
    static Setup shared;
    return shared;
}

void BM_InstallModel(benchmark::State& state) {
    Setup& s = setup();
    palomir::ai::ModelStore store(s.folder / "models", false,
                                  palomir::ai::DownloadOptions{.ca_file = s.server->ca_file()});
    const palomir::CancellationToken token;
    for (auto _ : state) {
        const palomir::Status status = store.install(s.model, s.server->url("/models"), token, {});
        if (!status.ok()) state.SkipWithError(palomir::describe_error(status.error()).c_str());
        // Removing the model is kept out of the measured time; the next iteration again starts
        // with the model taken out of the store.
        state.PauseTiming();
        (void)store.remove(s.model);
        state.ResumeTiming();
    }
    // Counts the weights alone, leaving out the small description, so that the byte rates of both
    // benchmarks rest on the same size.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * k_weights_bytes));
}
// Real time includes waiting for the network and disk, which the CPU time of this thread would
// miss. The fixed four iterations match the bare benchmark.
BENCHMARK(BM_InstallModel)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(4);

// libcurl expects the number of bytes taken and ends the transfer with an error on any other
// count. fwrite returns whole items, hence the multiplication; a short write therefore surfaces in
// `result`.
std::size_t write_to_file(char* data, std::size_t size, std::size_t count, void* file) {
    return std::fwrite(data, size, count, static_cast<std::FILE*>(file)) * size;
}

// The same bytes with nothing but the transfer and one digest pass.
void BM_BareTransferAndDigest(benchmark::State& state) {
    Setup& s = setup();
    const std::filesystem::path target = s.folder / "bare.bin";
    const std::string url = s.server->url("/models/bench-model/1/Bench.ptmodel/model.pt");
    // Allocated once, outside the timed loop; reading the weights back takes 256 full buffers.
    std::vector<unsigned char> buffer(1 << 20);
    for (auto _ : state) {
        std::FILE* file = std::fopen(target.c_str(), "wb");
        CURL* handle = curl_easy_init();
        curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
        // Lets libcurl verify the local server's certificate against the server's own CA file, the
        // same file the model store is given.
        curl_easy_setopt(handle, CURLOPT_CAINFO, s.server->ca_file().c_str());
        curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &write_to_file);
        curl_easy_setopt(handle, CURLOPT_WRITEDATA, file);
        const CURLcode result = curl_easy_perform(handle);
        curl_easy_cleanup(handle);
        // Closing flushes what stdio still buffers, so it has to come before the file is reopened
        // and hashed.
        std::fclose(file);
        if (result != CURLE_OK) state.SkipWithError(curl_easy_strerror(result));

        // The digest is a second pass over the finished file, not part of the write callback, so
        // its cost adds to that of the transfer.
        file = std::fopen(target.c_str(), "rb");
        EVP_MD_CTX* context = EVP_MD_CTX_new();
        EVP_DigestInit_ex(context, EVP_sha256(), nullptr);
        std::size_t count = 0;
        while ((count = std::fread(buffer.data(), 1, buffer.size(), file)) > 0) {
            EVP_DigestUpdate(context, buffer.data(), count);
        }
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        EVP_DigestFinal_ex(context, digest, &length);
        EVP_MD_CTX_free(context);
        std::fclose(file);
        // The digest is compared with nothing; this keeps the compiler from treating it as unused.
        benchmark::DoNotOptimize(digest);
        state.PauseTiming();
        std::filesystem::remove(target);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * k_weights_bytes));
}
BENCHMARK(BM_BareTransferAndDigest)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(4);

}  // namespace
