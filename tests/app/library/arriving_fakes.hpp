#pragma once

// Stand-ins for what hands files over from outside: promise receivers that
// write their files on threads of their own, one at a time as the test lets
// them, and a cloud provider whose reads end when the test says. Their
// reports come from those threads, as real ones would.

#include <QFile>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include "palomir/library/cloud_download.hpp"
#include "palomir/library/promise_receiver.hpp"

namespace palomir::library::testing {

// Lets a writer go on step by step; opened for good, it never holds again.
class Gate {
  public:
    void release(int steps = 1) {
        {
            const std::lock_guard lock(mutex_);
            allowed_ += steps;
        }
        changed_.notify_all();
    }
    void open() {
        {
            const std::lock_guard lock(mutex_);
            open_ = true;
        }
        changed_.notify_all();
    }
    void pass() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return open_ || allowed_ > 0; });
        if (!open_) --allowed_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int allowed_ = 0;
    bool open_ = false;
};

// One promised file: its name and bytes, or a failure to write it; or a
// report of a file elsewhere (`reportAt`), which a misbehaving sender gives.
struct PromisedFile {
    QString name;
    QByteArray bytes = "picture bytes";
    bool fails = false;
    std::optional<QUrl> reportAt = std::nullopt;
};

class FakeReceiver final : public PromiseReceiver {
  public:
    // Writes each file after one pass of `gate` (none: at once).
    explicit FakeReceiver(std::vector<PromisedFile> files, std::shared_ptr<Gate> gate = nullptr)
        : files_(std::move(files)), gate_(std::move(gate)) {}
    ~FakeReceiver() override {
        if (gate_) gate_->open();
        if (writer_.joinable()) writer_.join();
    }

    QStringList fileNames() const override {
        QStringList names;
        for (const PromisedFile& file : files_) names << file.name;
        return names;
    }

    void receive(std::shared_ptr<StagingFolder> destination, Reader reader) override {
        writer_ =
            std::thread([this, destination = std::move(destination), reader = std::move(reader)] {
                for (const PromisedFile& file : files_) {
                    if (gate_) gate_->pass();
                    write(file, *destination, reader);
                    ++reported;
                }
            });
    }

    // How many files the writer has reported so far.
    std::atomic<int> reported{0};

  private:
    static void write(const PromisedFile& file, const StagingFolder& destination,
                      const Reader& reader) {
        if (file.reportAt) {
            reader(*file.reportAt, false);
            return;
        }
        auto created = file.fails ? client::Result<StagedFile, FileError>(FileError(EIO, file.name))
                                  : destination.create(file.name);
        if (!created.ok()) {
            reader(QUrl(), true);
            return;
        }
        const QString path = created->path;
        destination.publishProgress(path, 0.5);
        created->file->write(file.bytes);
        created->file->close();
        destination.publishProgress(path, 1.0);
        reader(QUrl::fromLocalFile(path), false);
    }

    std::vector<PromisedFile> files_;
    std::shared_ptr<Gate> gate_;
    std::thread writer_;
};

// A provider whose files need a download when the test says so; each read
// waits until the test ends it, reporting from a thread of its own.
class FakeCloudProvider final : public CloudProvider {
  public:
    ~FakeCloudProvider() override {
        for (std::thread& thread : threads_) thread.join();
    }

    bool needsDownload(const QUrl& file) override { return inCloud.count(file) > 0; }

    class FakeSubscription final : public Subscription {
      public:
        FakeSubscription(FakeCloudProvider& provider, QUrl file)
            : provider_(provider), file_(std::move(file)) {}
        ~FakeSubscription() override {
            const std::lock_guard lock(provider_.mutex_);
            provider_.handlers_.erase(file_);
        }

      private:
        FakeCloudProvider& provider_;
        QUrl file_;
    };
    std::unique_ptr<Subscription> subscribe(const QUrl& file,
                                            std::function<void(double)> handler) override {
        const std::lock_guard lock(mutex_);
        handlers_[file] = std::move(handler);
        return std::make_unique<FakeSubscription>(*this, file);
    }

    class FakeRead final : public Read {
      public:
        explicit FakeRead(std::function<void(bool)> done) : done_(std::move(done)) {}
        void cancel() override { cancelled = true; }
        std::function<void(bool)> done_;
        bool cancelled = false;
    };
    std::shared_ptr<Read> read(const QUrl& file, std::function<void(bool)> done) override {
        auto made = std::make_shared<FakeRead>(std::move(done));
        reads.emplace_back(file, made);
        return made;
    }

    void evict(const QUrl& file) override { evicted.push_back(file); }

    // Ends the n-th read from a thread of the provider's, as the system would.
    void endRead(std::size_t n, bool failed) {
        std::function<void(bool)> done = reads.at(n).second->done_;
        threads_.emplace_back([done, failed] { done(failed); });
    }
    // Publishes a fraction for the file from another thread, if anyone listens.
    void publish(const QUrl& file, double fraction) {
        std::function<void(double)> handler;
        {
            const std::lock_guard lock(mutex_);
            const auto found = handlers_.find(file);
            if (found != handlers_.end()) handler = found->second;
        }
        if (handler) threads_.emplace_back([handler, fraction] { handler(fraction); });
    }
    bool listensTo(const QUrl& file) {
        const std::lock_guard lock(mutex_);
        return handlers_.count(file) > 0;
    }
    // Joins the provider's threads, so what they posted is posted.
    void joinThreads() {
        for (std::thread& thread : threads_) thread.join();
        threads_.clear();
    }

    std::set<QUrl> inCloud;
    std::vector<std::pair<QUrl, std::shared_ptr<FakeRead>>> reads;
    std::vector<QUrl> evicted;

  private:
    std::mutex mutex_;
    std::map<QUrl, std::function<void(double)>> handlers_;
    std::vector<std::thread> threads_;
};

}  // namespace palomir::library::testing
