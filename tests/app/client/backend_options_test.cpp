// The C options a Backend's start hands to the real library, recorded by a
// function table that wraps it: the folders, the kernels, and the model source
// from the deployment's file, which only an https address (or a file: folder)
// sets.

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <optional>
#include <string>

#include "event_loop.hpp"
#include "palomir/client/app_directories.hpp"
#include "palomir/client/backend.hpp"
#include "palomir/client/linked_backend.hpp"
#include "palomir/client/task.hpp"
#include "scoped_environment.hpp"

namespace palomir::client {
namespace {

using palomir::testing::runUntil;

// Null and "" stay different: an option that was not set gives nullopt, an empty one gives an
// empty string.
std::optional<std::string> text(const char* value) {
    return value ? std::optional<std::string>(value) : std::nullopt;
}

// The strings are copies, so the test can read them after the create call has returned. readOnly
// starts as true, so the later check for false passes only if the recorder really wrote it.
struct RecordedOptions {
    std::optional<std::string> kernelLibrary, home, thumbnailCache, socketDirectory,
        bakedResultsDirectory, modelsDirectory, modelSource, temporaryFolders;
    bool readOnly = true;
};

// The table takes a plain function, which cannot capture anything, so the record has to live at
// namespace scope. Each case resets it before its start.
std::optional<RecordedOptions> recorded;

// Records the options and then forwards all arguments unchanged, so the Backend gets a real host
// or the library's real error.
palomir_host* recordingCreate(const palomir_host_options* options, std::uint8_t** error,
                              std::size_t* length) {
    RecordedOptions r;
    r.kernelLibrary = text(options->kernel_library);
    r.home = text(options->home);
    r.thumbnailCache = text(options->thumbnail_cache);
    r.socketDirectory = text(options->socket_directory);
    r.bakedResultsDirectory = text(options->baked_results_directory);
    r.modelsDirectory = text(options->models_directory);
    r.modelSource = text(options->model_source);
    r.temporaryFolders = text(options->temporary_folders);
    r.readOnly = options->read_only;
    // The record is stored before the forwarding, so it is there even if the creation fails.
    recorded = r;
    return linkedBackend().hostCreate(options, error, length);
}

TEST(BackendOptionsTest, TheStartPassesTheFoldersAndOnlyASafeModelSource) {
    struct Case {
        const char* name;
        const char* line;
        std::optional<std::string> modelSource;
    };
    const Case cases[] = {
        {"an empty value", "PalomirModelSource=\n", std::nullopt},
        {"an unparsable value", "PalomirModelSource=ht!tp://%zz\n", std::nullopt},
        {"an http address", "PalomirModelSource=http://models.example/\n", std::nullopt},
        {"an https address", "PalomirModelSource=https://models.example/m/\n",
         "https://models.example/m/"},
    };
    // A copy of the real table with one entry replaced; the other functions still go straight to
    // the library.
    BackendFunctions functions = linkedBackend();
    functions.hostCreate = &recordingCreate;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Folders are made anew for each case, so no catalog or configuration carries over from
        // the one before.
        QTemporaryDir folder;
        palomir::testing::ScopedEnvironment environment;
        environment.set("XDG_DATA_HOME", folder.filePath(QStringLiteral("data")).toLocal8Bit());
        environment.set("XDG_CACHE_HOME", folder.filePath(QStringLiteral("cache")).toLocal8Bit());
        QFile config(folder.filePath(QStringLiteral("palomir.conf")));
        ASSERT_TRUE(config.open(QIODevice::WriteOnly));
        config.write(c.line);
        // Closing writes out what QFile still buffers, so the file is complete before the Backend
        // is started.
        config.close();
        environment.set("PALOMIR_CONFIG", config.fileName().toLocal8Bit());

        recorded.reset();
        Backend backend(functions,
                        QUrl::fromLocalFile(QStringLiteral(PALOMIR_TEST_KERNEL_LIBRARY)));
        TaskScope scope;
        scope.start(backend.start());
        ASSERT_TRUE(
            runUntil([&] { return backend.state().kind != Backend::State::Kind::starting; }));
        // The start succeeds in each case: an address that is not accepted costs only the model
        // source, not the backend.
        EXPECT_EQ(backend.state().kind, Backend::State::Kind::ready);
        ASSERT_TRUE(recorded.has_value());
        // The expected folders are worked out under the same environment variables the Backend
        // saw.
        const AppDirectories directories = AppDirectories::make().value();
        // For the first three cases the option must be null, not merely empty:
        // "PalomirModelSource=" has to give nullopt, and a recorded "" would fail. The https
        // address must arrive unchanged, with its final slash.
        EXPECT_EQ(recorded->modelSource, c.modelSource);
        EXPECT_EQ(recorded->kernelLibrary, std::string(PALOMIR_TEST_KERNEL_LIBRARY));
        EXPECT_EQ(recorded->home, directories.home.toLocalFile().toStdString());
        EXPECT_EQ(recorded->socketDirectory, directories.sockets.toLocalFile().toStdString());
        EXPECT_FALSE(recorded->readOnly);
        // An optional counts as true when it holds a value, even an empty string, so this fails if
        // a single one of the four options was set.
        EXPECT_FALSE(recorded->thumbnailCache || recorded->bakedResultsDirectory ||
                     recorded->modelsDirectory || recorded->temporaryFolders);
        backend.stop();
    }
}

}  // namespace
}  // namespace palomir::client
