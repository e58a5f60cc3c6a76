// The host's model store: made only with a models directory, and swept of
// stale models at start-up unless the host or the folder is read-only.

#include <gtest/gtest.h>

#include "palomir/service/host.hpp"
#include "palomir/service/host_state.hpp"
#include "temp_dir.hpp"

namespace palomir::service {
namespace {

using palomir::testing::TempDir;

// Leaves a stray file, a retired model and a catalogue model in `models`.
void leave_models(const std::filesystem::path& models) {
    // Nothing here creates `models` or the folders of the two models, so write_text_file has to
    // make missing parent folders.
    palomir::testing::write_text_file(models / "stray.txt", "stray");
    // Both models leave an install.txt, yet the tests expect this folder to go and big-lama to
    // stay: an install record alone does not keep a folder.
    palomir::testing::write_text_file(models / "seedvr2-3b" / "install.txt",
                                      "format 1\nid seedvr2-3b\nversion 1\npackage_sha256 x\n");
    palomir::testing::write_text_file(models / "big-lama" / "install.txt",
                                      "format 1\nid big-lama\n");
}

TEST(HostModels, WithoutAModelsDirectoryThereIsNoStore) {
    // Default options leave models_directory empty, and the host does not derive one from the home
    // folder by itself. Code that uses the store has to expect null.
    Host host(HostMode::in_process, HostOptions{});
    EXPECT_EQ(host.state().models, nullptr);
}

TEST(HostModels, StartUpRemovesModelsTheCatalogueNoLongerHas) {
    TempDir dir;
    ::setenv("XDG_CACHE_HOME", (dir / "cache").c_str(), 1);
    // The folder is filled before the host exists because the sweep happens while the host is
    // constructed.
    leave_models(dir / "models");
    HostOptions options;
    options.models_directory = dir / "models";
    Host host(HostMode::in_process, options);

    ASSERT_NE(host.state().models, nullptr);
    EXPECT_EQ(host.state().models->folder(), dir / "models");
    EXPECT_FALSE(host.state().models->read_only());
    // Read straight after construction with no waiting, so the sweep must be finished when the
    // constructor returns.
    EXPECT_FALSE(std::filesystem::exists(dir / "models" / "stray.txt"));
    EXPECT_FALSE(std::filesystem::exists(dir / "models" / "seedvr2-3b"));
    EXPECT_TRUE(std::filesystem::exists(dir / "models" / "big-lama"));
}

TEST(HostModels, AReadOnlyHostOrModelsFolderKeepsEverything) {
    const struct {
        bool read_only;
        bool models_read_only;
    } cases[] = {{true, false}, {false, true}, {true, true}};
    for (const auto& c : cases) {
        TempDir dir;
        leave_models(dir / "models");
        HostOptions options;
        options.models_directory = dir / "models";
        options.read_only = c.read_only;
        options.models_read_only = c.models_read_only;
        Host host(HostMode::in_process, options);

        ASSERT_NE(host.state().models, nullptr);
        // The store reports only the folder's own setting: in the first case, {true, false}, the
        // host is read-only, read_only() is false, and the sweep is still left out.
        EXPECT_EQ(host.state().models->read_only(), c.models_read_only);
        EXPECT_TRUE(std::filesystem::exists(dir / "models" / "stray.txt")) << c.read_only;
        EXPECT_TRUE(std::filesystem::exists(dir / "models" / "seedvr2-3b")) << c.read_only;
    }
}

}  // namespace
}  // namespace palomir::service
