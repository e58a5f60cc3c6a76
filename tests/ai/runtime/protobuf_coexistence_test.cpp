// The inference library registers protobuf descriptors of its own in the
// same protobuf library as the backend's generated messages. Both sets must
// live side by side in one process: this executable links both, so merely
// starting it registers both at once; the test then uses each.

#include <google/protobuf/descriptor.h>
#include <gtest/gtest.h>

#include "model_test_support.hpp"
#include "palomir/ai/core_ml_model.hpp"
#include "palomir/v1/ai_service.pb.h"
#include "temp_dir.hpp"
#include "test_models.hpp"

namespace palomir::ai {
namespace {

TEST(ProtobufCoexistence, TheBackendsMessagesAndTheInferenceLibrarysDescriptorsShareTheProcess) {
    const palomir::testing::TempDir dir;
    const testing::ScopedEnvironment cache_home("XDG_CACHE_HOME", dir / "caches");
    testing::write_test_model(dir / "Identity.ptmodel",
                              "def forward(self, image):\n    return image\n",
                              testing::image_description("image", 1, "out"));
    const auto model = CoreMLModel::load(dir / "Identity.ptmodel", ComputeUnits::cpu_only, "");
    ASSERT_TRUE(model.ok()) << describe_error(model.error());
    EXPECT_TRUE(model->predict("image", Tensor{{1, 1, 1, 1}, {0.5f}}, "out").ok());

    const auto* pool = google::protobuf::DescriptorPool::generated_pool();
    EXPECT_NE(pool->FindFileByName("palomir/v1/ai_service.proto"), nullptr);
    EXPECT_NE(pool->FindFileByName("caffe2/proto/caffe2.proto"), nullptr);

    palomir::v1::Model message;
    message.set_model_id("big-lama");
    palomir::v1::Model read;
    ASSERT_TRUE(read.ParseFromString(message.SerializeAsString()));
    EXPECT_EQ(read.model_id(), "big-lama");
}

}  // namespace
}  // namespace palomir::ai
