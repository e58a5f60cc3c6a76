// Resumable downloads against the in-process HTTPS server and file: addresses.

#include "palomir/ai/model_download.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "https_server.hpp"
#include "temp_dir.hpp"

namespace palomir::ai {
namespace {

using namespace std::chrono_literals;
using palomir::testing::HttpsServer;
using palomir::testing::Reply;
using palomir::testing::TempDir;

constexpr std::string_view k_path = "/models/weights.bin";
constexpr std::string_view k_etag = "\"v1-weights\"";
constexpr std::size_t k_size = 300 * 1024;

std::shared_ptr<const std::string> pattern_bytes(std::size_t size) {
    auto bytes = std::make_shared<std::string>(size, '\0');
    std::uint32_t state = 12345;
    for (char& c : *bytes) {
        state = state * 1664525u + 1013904223u;
        c = static_cast<char>(state >> 24);
    }
    return bytes;
}

std::string detail_text(const Error& error, std::string_view key) {
    const auto found = error.details().find(key);
    if (found == error.details().end()) return "<none>";
    return std::get<std::string>(found->second);
}

class ModelDownload : public ::testing::Test {
  protected:
    ModelDownload() : server_(dir_.path()), content_(pattern_bytes(k_size)) {
        server_.add_file(std::string(k_path), content_, std::string(k_etag));
        options_.ca_file = server_.ca_file();
        options_.first_retry_delay = 20ms;
    }

    // Downloads `address` to the target and records every progress report.
    Status download(std::string_view address) {
        return download_file(
            address, target_, token_,
            [this](std::uint64_t received) { reports_.push_back(received); }, options_);
    }

    std::string target_content() const { return palomir::testing::read_text_file(target_); }

    void expect_reports_change_each_time() const {
        for (std::size_t i = 1; i < reports_.size(); ++i) {
            EXPECT_NE(reports_[i - 1], reports_[i]) << "report " << i;
        }
    }

    TempDir dir_;
    HttpsServer server_;
    std::shared_ptr<const std::string> content_;
    DownloadOptions options_;
    CancellationToken token_;
    std::filesystem::path target_ = dir_ / "target.bin";
    std::vector<std::uint64_t> reports_;
};

TEST_F(ModelDownload, FetchesTheWholeFileAndReportsItsGrowth) {
    palomir::testing::write_text_file(target_, "an older file at the target");
    ASSERT_TRUE(download(server_.url(k_path)).ok());
    EXPECT_EQ(target_content(), *content_);
    ASSERT_FALSE(reports_.empty());
    EXPECT_EQ(reports_.back(), k_size);
    EXPECT_TRUE(std::is_sorted(reports_.begin(), reports_.end()));
    expect_reports_change_each_time();
    const auto requests = server_.requests(k_path);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].range, "");
}

TEST_F(ModelDownload, ResumesADroppedConnectionFromTheFileSizeWithItsEntityTag) {
    server_.script(std::string(k_path), {Reply::drop_after(100000), Reply::drop_after(50000)});
    ASSERT_TRUE(download(server_.url(k_path)).ok());
    EXPECT_EQ(target_content(), *content_);
    const auto requests = server_.requests(k_path);
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[1].range, "bytes=100000-");
    EXPECT_EQ(requests[1].if_range, k_etag);
    EXPECT_EQ(requests[2].range, "bytes=150000-");
    EXPECT_EQ(requests[2].if_range, k_etag);
    EXPECT_EQ(reports_.back(), k_size);
    expect_reports_change_each_time();
}

// Attempts that keep adding bytes reset the count of failures in a row.
TEST_F(ModelDownload, FollowsAConnectionThatKeepsBreakingButKeepsDelivering) {
    std::vector<Reply> drops(8, Reply::drop_after(20000));
    server_.script(std::string(k_path), drops);
    ASSERT_TRUE(download(server_.url(k_path)).ok());
    EXPECT_EQ(target_content(), *content_);
    EXPECT_EQ(server_.requests(k_path).size(), 9u);
}

TEST_F(ModelDownload, AWholeFileSentAgainRewritesTheTargetFromItsStart) {
    // The second answer starts the file again and breaks off after 1000 bytes;
    // the third resumes from there.
    server_.script(std::string(k_path), {Reply::drop_after(200000), Reply::whole_again(1000)});
    ASSERT_TRUE(download(server_.url(k_path)).ok());
    EXPECT_EQ(target_content(), *content_);
    const auto requests = server_.requests(k_path);
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[2].range, "bytes=1000-");
    // The reports fall back with the file and climb again to the end.
    const auto peak = std::find(reports_.begin(), reports_.end(), 200000u);
    ASSERT_NE(peak, reports_.end());
    EXPECT_NE(std::find(peak, reports_.end(), 1000u), reports_.end());
    EXPECT_EQ(reports_.back(), k_size);
    expect_reports_change_each_time();
}

TEST_F(ModelDownload, AResumptionAtAnotherByteFailsWithoutRetrying) {
    server_.script(std::string(k_path), {Reply::drop_after(1000), Reply::wrong_resumption()});
    const Status status = download(server_.url(k_path));
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().code(), ErrorCode::model_download_failed);
    EXPECT_EQ(status.error().message(), "a model file could not be downloaded");
    EXPECT_EQ(detail_text(status.error(), "reason"), "the server resumed at another byte");
    EXPECT_EQ(detail_text(status.error(), "url"), server_.url(k_path));
    EXPECT_EQ(server_.requests(k_path).size(), 2u);
    EXPECT_FALSE(std::filesystem::exists(target_));
}

TEST_F(ModelDownload, PassingFailuresOfTheServerAreRetriedWithGrowingWaits) {
    server_.script(std::string(k_path),
                   {Reply::with_status(503), Reply::with_status(408), Reply::with_status(429)});
    ASSERT_TRUE(download(server_.url(k_path)).ok());
    EXPECT_EQ(target_content(), *content_);
    const auto requests = server_.requests(k_path);
    ASSERT_EQ(requests.size(), 4u);
    // Waits of at least 20, 40 and 80 ms lie between the attempts.
    for (std::size_t i = 1; i < requests.size(); ++i) {
        EXPECT_GE(requests[i].received - requests[i - 1].received, 20ms * (1 << (i - 1)))
            << "wait " << i;
    }
}

TEST_F(ModelDownload, RefusalsOfTheServerFailAtOnce) {
    for (const int code : {404, 403, 400}) {
        const std::string path = fmt::format("/refused/{}", code);
        server_.add_file(path, content_, std::string(k_etag));
        server_.script(path, {Reply::with_status(code)});
        const Status status = download(server_.url(path));
        ASSERT_FALSE(status.ok()) << code;
        EXPECT_EQ(detail_text(status.error(), "reason"), fmt::format("HTTP status {}", code));
        EXPECT_EQ(server_.requests(path).size(), 1u) << code;
        EXPECT_FALSE(std::filesystem::exists(target_)) << code;
    }
}

TEST_F(ModelDownload, FiveAttemptsInARowWithoutNewBytesEndTheDownload) {
    server_.script(std::string(k_path), std::vector<Reply>(8, Reply::with_status(503)));
    const Status status = download(server_.url(k_path));
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(detail_text(status.error(), "reason"), "HTTP status 503");
    EXPECT_EQ(server_.requests(k_path).size(), 5u);
    EXPECT_FALSE(std::filesystem::exists(target_));
}

TEST_F(ModelDownload, AStalledTransferTimesOutAndResumes) {
    options_.stall_timeout = 1s;
    server_.script(std::string(k_path), {Reply::stall_after(4096)});
    ASSERT_TRUE(download(server_.url(k_path)).ok());
    EXPECT_EQ(target_content(), *content_);
    const auto requests = server_.requests(k_path);
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].range, "bytes=4096-");
}

TEST_F(ModelDownload, FollowsRedirectsOnlyToHttps) {
    server_.script("/moved", {Reply::redirect(server_.url(k_path))});
    ASSERT_TRUE(download(server_.url("/moved")).ok());
    EXPECT_EQ(target_content(), *content_);

    server_.script("/insecure",
                   {Reply::redirect(fmt::format("http://127.0.0.1:{}{}", server_.port(), k_path))});
    const Status status = download(server_.url("/insecure"));
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().code(), ErrorCode::model_download_failed);
    EXPECT_NE(detail_text(status.error(), "reason"), "");
    // Not retried, and the http: address was never asked for over TLS.
    EXPECT_EQ(server_.requests("/insecure").size(), 1u);
    EXPECT_FALSE(std::filesystem::exists(target_));
}

TEST_F(ModelDownload, AServerWithoutATrustedCertificateIsRefused) {
    options_.ca_file.clear();
    const Status status = download(server_.url(k_path));
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().code(), ErrorCode::model_download_failed);
    EXPECT_TRUE(server_.requests(k_path).empty());
    EXPECT_FALSE(std::filesystem::exists(target_));
}

TEST_F(ModelDownload, CancellingDuringAWaitEndsTheDownloadPromptly) {
    options_.first_retry_delay = 60s;
    server_.script(std::string(k_path), {Reply::with_status(503)});
    const auto started = std::chrono::steady_clock::now();
    auto result = std::async(std::launch::async, [&] { return download(server_.url(k_path)); });
    server_.wait_for_requests(k_path, 1);
    token_.request_stop();
    const Status status = result.get();
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().code(), ErrorCode::cancelled);
    EXPECT_EQ(status.error().message(), "the download was cancelled");
    EXPECT_LT(std::chrono::steady_clock::now() - started, 30s);
    EXPECT_FALSE(std::filesystem::exists(target_));
}

TEST_F(ModelDownload, CancellingDuringATransferLeavesNoFile) {
    server_.script(std::string(k_path), {Reply::stall_after(4096)});
    const Status status = download_file(
        server_.url(k_path), target_, token_,
        [this](std::uint64_t received) {
            if (received > 0) token_.request_stop();
        },
        options_);
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().code(), ErrorCode::cancelled);
    EXPECT_FALSE(std::filesystem::exists(target_));
}

TEST_F(ModelDownload, CopiesAFileAddress) {
    const auto source = dir_ / "source folder" / "model.pt";
    palomir::testing::write_text_file(source, *content_);
    // Addresses are URLs: a space is written %20.
    std::string address = "file://" + source.string();
    address.replace(address.find(' '), 1, "%20");
    ASSERT_TRUE(download(address).ok());
    EXPECT_EQ(target_content(), *content_);
    EXPECT_EQ(reports_.back(), k_size);

    const Status unencoded = download("file://" + source.string());
    ASSERT_FALSE(unencoded.ok());
    EXPECT_EQ(detail_text(unencoded.error(), "reason"), "not a file: or https: URL");
}

TEST_F(ModelDownload, AFileAddressThatCannotBeReadFailsAtTheFirstAttempt) {
    const Status status = download("file://" + (dir_ / "missing.pt").string());
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().code(), ErrorCode::model_download_failed);
    EXPECT_NE(detail_text(status.error(), "reason"), "");
    EXPECT_FALSE(std::filesystem::exists(target_));
}

TEST_F(ModelDownload, RefusesAddressesThatAreNotHttpsOrFiles) {
    for (const std::string& address :
         {std::string("http://127.0.0.1/x"), std::string("ftp://host/x"), std::string("no address"),
          std::string("https://"), std::string("")}) {
        const Status status = download(address);
        ASSERT_FALSE(status.ok()) << address;
        EXPECT_EQ(detail_text(status.error(), "reason"), "not a file: or https: URL") << address;
        EXPECT_FALSE(std::filesystem::exists(target_)) << address;
    }
}

TEST_F(ModelDownload, ATargetThatCannotBeWrittenFails) {
    target_ = dir_ / "no such folder" / "target.bin";
    const Status status = download(server_.url(k_path));
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(detail_text(status.error(), "reason"), "the download could not be written");
}

TEST_F(ModelDownload, ReportedAddressesCarryNoSecrets) {
    server_.script("/private", {Reply::with_status(404)});
    const std::string address =
        fmt::format("https://ada:secret@127.0.0.1:{}/private?token=abc#top", server_.port());
    const Status status = download(address);
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(detail_text(status.error(), "url"), server_.url("/private"));
}

TEST(UrlForReports, DropsUserInformationQueryAndFragment) {
    const struct {
        std::string_view address;
        std::string_view reported;
    } cases[] = {
        {"https://host/a/b", "https://host/a/b"},
        {"https://user:pw@host:8443/a?token=x#frag", "https://host:8443/a"},
        {"https://u:p?w#x@host/a", "https://host/a"},
        {"https://host?q=1", "https://host"},
        {"https://host/a@b/c", "https://host/a@b/c"},
        {"file:///srv/models?x=1", "file:///srv/models"},
        {"no address", "no address"},
    };
    for (const auto& c : cases) EXPECT_EQ(url_for_reports(c.address), c.reported) << c.address;
}

}  // namespace
}  // namespace palomir::ai
