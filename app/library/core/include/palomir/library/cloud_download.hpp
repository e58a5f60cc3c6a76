#pragma once

// Picture files that a cloud provider keeps only as placeholders: such a
// file becomes an arrival, and a download brings it down while the arrival
// shows its progress. Once down it lands where it lies; a failed download
// removes its arrival with a failure report; a cancelled one stops and its
// bytes go back to the provider. No provider of this kind exists on the
// desktops here, so at run time no file needs a download; tests give fakes.

#include <QPointer>
#include <QUrl>
#include <QUuid>
#include <functional>
#include <memory>
#include <vector>

#include "palomir/library/arrivals.hpp"

namespace palomir::library {

class CloudProvider {
  public:
    virtual ~CloudProvider() = default;

    // Whether the file must be brought down before it can be imported.
    // Synchronous; GUI thread.
    virtual bool needsDownload(const QUrl& file) = 0;

    // Dropping it stops the progress reports.
    class Subscription {
      public:
        virtual ~Subscription() = default;
    };
    // Reports the fraction of the file's download, on threads of the
    // provider's choosing, until the subscription goes. GUI thread.
    virtual std::unique_ptr<Subscription> subscribe(
        const QUrl& file, std::function<void(double fraction)> handler) = 0;

    class Read {
      public:
        virtual ~Read() = default;
        // A read still waiting then ends with a failure.
        virtual void cancel() = 0;
    };
    // A read of the file that has the provider bring it down; `done` is
    // called once, on a thread of the provider's, when the file is present
    // or the read failed. GUI thread.
    virtual std::shared_ptr<Read> read(const QUrl& file, std::function<void(bool failed)> done) = 0;

    // Gives the file's downloaded bytes back to the provider; a failure is
    // ignored. GUI thread.
    virtual void evict(const QUrl& file) = 0;
};

// What the desktops here offer: no file needs a download.
class NoCloudProvider final : public CloudProvider {
  public:
    bool needsDownload(const QUrl&) override { return false; }
    std::unique_ptr<Subscription> subscribe(const QUrl&, std::function<void(double)>) override {
        return nullptr;
    }
    std::shared_ptr<Read> read(const QUrl&, std::function<void(bool)> done) override;
    void evict(const QUrl&) override {}
};

class CloudDownload final : public ArrivalTransfer,
                            public std::enable_shared_from_this<CloudDownload> {
  public:
    CloudDownload(QUuid id, QUrl file, QPointer<Arrivals> arrivals,
                  std::shared_ptr<CloudProvider> provider);
    ~CloudDownload() override;

    // One arrival and one download for each file, in order; each arrival
    // asks for a preview while it downloads. GUI thread.
    static void begin(const std::vector<QUrl>& files, Arrivals& arrivals,
                      const std::shared_ptr<CloudProvider>& provider);

    const QUuid& id() const { return id_; }
    const QUrl& file() const { return file_; }
    bool isCancelled() const { return cancelled_; }
    bool isSubscribed() const { return subscriber_ != nullptr; }

    // Follows the download's progress and starts the read that brings it.
    void start();
    // The read's end: lands the file, or removes the arrival as failed;
    // nothing once cancelled or when the arrivals are gone.
    void finish(bool failed);
    void unsubscribe();
    // The user cancelled the arrival (already gone): the read stops, the
    // bytes go back.
    void cancel(const QUuid& id) override;

  private:
    const QUuid id_;
    const QUrl file_;
    QPointer<Arrivals> arrivals_;
    std::shared_ptr<CloudProvider> provider_;
    std::unique_ptr<CloudProvider::Subscription> subscriber_;
    std::shared_ptr<CloudProvider::Read> read_;
    bool cancelled_ = false;
    bool ended_ = false;
};

}  // namespace palomir::library
