// The library model's imports of files from outside: a drop (or the import
// panel's choice) and the files the application is asked to open, split
// into folders and pictures by folder, with cloud placeholders set aside
// for their downloads.

#include <QDir>
#include <QThread>
#include <algorithm>
#include <cassert>
#include <utility>

#include "palomir/library/dropped_import.hpp"
#include "palomir/library/library_model.hpp"

namespace palomir::library {

bool LibraryModel::importDropped(const QList<QUrl>& urls) {
    assert(QThread::currentThread() == thread());
    const DroppedImport split(urls);
    for (const QUrl& folder : split.folders) importFolder(folder, {});
    std::vector<std::pair<QUrl, std::vector<QUrl>>> groups = split.photos;
    // Plain text order of the paths, neither localised nor numeric.
    std::stable_sort(groups.begin(), groups.end(), [](const auto& a, const auto& b) {
        return a.first.toLocalFile() < b.first.toLocalFile();
    });
    for (auto& [folder, photos] : groups) {
        std::vector<QUrl> remaining = divertCloudFiles(photos);
        if (!remaining.empty()) importFolder(folder, std::move(remaining));
    }
    return !split.isEmpty();
}

client::Task<std::vector<OpenedPhoto>> LibraryModel::importOpened(QList<QUrl> urls) {
    assert(QThread::currentThread() == thread());
    const DroppedImport split(urls);
    // Where each input's folder first stands, skipped inputs included.
    std::vector<QString> parents;
    parents.reserve(std::size_t(urls.size()));
    for (const QUrl& url : urls) parents.push_back(photoFolder(QDir::cleanPath(url.toLocalFile())));
    const auto firstPlace = [&](const QUrl& folder) {
        const auto found = std::find(parents.begin(), parents.end(), folder.toLocalFile());
        return found == parents.end() ? std::ptrdiff_t(0) : found - parents.begin();
    };
    std::vector<std::pair<QUrl, std::vector<QUrl>>> groups = split.photos;
    std::stable_sort(groups.begin(), groups.end(), [&](const auto& a, const auto& b) {
        return firstPlace(a.first) < firstPlace(b.first);
    });
    OpenedPhotos opened;
    // One folder's import ends before the next one's is sent.
    for (auto& [folder, photos] : groups) {
        std::vector<QUrl> remaining = divertCloudFiles(photos);
        if (remaining.empty()) continue;
        std::vector<OpenedPhoto> found = co_await openPhotos(std::move(remaining), folder);
        for (OpenedPhoto& photo : found) opened.add(std::move(photo));
    }
    std::vector<OpenedPhoto> all = opened.take();
    showOpened(all);
    co_return all;
}

std::vector<QUrl> LibraryModel::divertCloudFiles(const std::vector<QUrl>& files) {
    assert(QThread::currentThread() == thread());
    std::vector<QUrl> waiting;
    for (const QUrl& file : files) {
        if (cloudProvider_->needsDownload(file)) waiting.push_back(file);
    }
    if (!waiting.empty()) CloudDownload::begin(waiting, *arrivals_, cloudProvider_);
    std::vector<QUrl> remaining;
    for (const QUrl& file : files) {
        if (std::find(waiting.begin(), waiting.end(), file) == waiting.end())
            remaining.push_back(file);
    }
    return remaining;
}

void LibraryModel::setCloudProvider(std::shared_ptr<CloudProvider> provider) {
    assert(QThread::currentThread() == thread());
    cloudProvider_ = provider ? std::move(provider) : std::make_shared<NoCloudProvider>();
}

}  // namespace palomir::library
