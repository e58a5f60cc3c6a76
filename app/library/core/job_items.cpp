/*
 * Gathers a job's item results into one list, asking the job service for page after page, each
 * starting where the results read so far end.
 */
#include "job_items.hpp"

#include <utility>

#include "palomir/client/palomir_host.hpp"
#include "palomir/client/service_clients.hpp"

namespace palomir::library {

client::Task<client::Result<std::vector<palomir::v1::ItemResult>>> readJobItems(
    std::shared_ptr<client::PalomirHost> host, QString jobID, std::uint64_t done) {
    const client::JobServiceClient jobs(host);
    std::vector<palomir::v1::ItemResult> items;
    for (;;) {
        palomir::v1::GetJobItemsRequest request;
        request.set_job_id(jobID.toStdString());
        request.set_offset(items.size());
        request.set_limit(kItemPage);
        client::Result<palomir::v1::GetJobItemsResponse> page = co_await jobs.getJobItems(request);
        if (!page.ok()) {
            client::Result<std::vector<palomir::v1::ItemResult>> failed(page.error());
            co_return failed;
        }
        const std::size_t got = std::size_t(page->items_size());
        items.reserve(items.size() + got);
        for (palomir::v1::ItemResult& item : *page->mutable_items())
            items.push_back(std::move(item));
        // A short page, an empty one included, is the last. With `done` at 200,000 two full pages
        // end the loop; with `done` at 0 a third call, coming back empty, is what shows the end.
        if (got < kItemPage || (done > 0 && items.size() >= done)) break;
    }
    client::Result<std::vector<palomir::v1::ItemResult>> read(std::move(items));
    co_return read;
}

}  // namespace palomir::library
