/*
 * Tests two static functions of SystemService without starting a host: get_info receives the
 * host's facts as an argument, and add_use measures folders that the test writes itself and
 * appends the outcome to a response.
 */
#include "palomir/service/system_service.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "palomir/v1/system_service.pb.h"
#include "temp_dir.hpp"

namespace palomir::service::detail {
namespace {

// Holds the facts given to get_info and the schema's mode expected for them. The other expected
// values are read from the facts themselves, as they must pass through unchanged.
struct GetInfoCase {
    HostFacts facts;
    v1::HostMode host_mode;
};

TEST(SystemServiceGetInfo, AnswersTheFixedVersionTheSchemaPackageAndTheHostsFacts) {
    const std::vector<GetInfoCase> cases = {
        // The application's host while its socket endpoint runs with no client.
        {{HostMode::in_process, false, true, 0}, v1::HOST_MODE_IN_PROCESS},
        {{HostMode::in_process, false, false, 0}, v1::HOST_MODE_IN_PROCESS},
        {{HostMode::headless, true, true, 3}, v1::HOST_MODE_HEADLESS},
    };
    for (const GetInfoCase& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.host_mode));
        const v1::GetInfoResponse info = SystemService::get_info(v1::GetInfoRequest(), c.facts);
        EXPECT_EQ(info.backend_version(), PALOMIR_PROJECT_VERSION);
        EXPECT_EQ(info.api_package(), "palomir.v1");
        EXPECT_EQ(info.host_mode(), c.host_mode);
        EXPECT_EQ(info.read_only(), c.facts.read_only);
        EXPECT_EQ(info.serves_socket(), c.facts.serves_socket);
        EXPECT_EQ(info.socket_connections(), c.facts.socket_connections);
    }
}

TEST(SystemServiceAddUse, MeasuresTheFolderAndSkipsAnEmptyPath) {
    const palomir::testing::TempDir dir;
    palomir::testing::write_text_file(dir / "baked/a.baked", std::string(1000, 'a'));
    palomir::testing::write_text_file(dir / "baked/inner/b.baked", std::string(24, 'b'));

    v1::GetStorageResponse response;
    // The empty path adds no entry at all, so the thumbnails entry comes first in the response.
    SystemService::add_use(response, v1::STORAGE_KIND_MODELS, {}, false);
    SystemService::add_use(response, v1::STORAGE_KIND_THUMBNAILS, dir / "missing", true);
    SystemService::add_use(response, v1::STORAGE_KIND_BAKED_RESULTS, dir / "baked", true);

    ASSERT_EQ(response.uses_size(), 2);
    // A folder that does not exist is still listed, with its path and zero bytes, unlike an empty
    // path.
    const v1::StorageUse& missing = response.uses(0);
    EXPECT_EQ(missing.kind(), v1::STORAGE_KIND_THUMBNAILS);
    EXPECT_EQ(missing.bytes(), 0u);
    EXPECT_TRUE(missing.clearable());
    EXPECT_EQ(missing.path(), (dir / "missing").string());

    const v1::StorageUse& baked = response.uses(1);
    EXPECT_EQ(baked.kind(), v1::STORAGE_KIND_BAKED_RESULTS);
    // The measure includes subfolders: 1000 bytes in baked and 24 in baked/inner make 1024.
    EXPECT_EQ(baked.bytes(), 1024u);
    EXPECT_EQ(baked.path(), (dir / "baked").string());
}

}  // namespace
}  // namespace palomir::service::detail
