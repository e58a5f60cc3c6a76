#include "palomir/library/cloud_download.hpp"

#include <QCoreApplication>
#include <QThread>
#include <cassert>

namespace palomir::library {

namespace {

class NoRead final : public CloudProvider::Read {
  public:
    void cancel() override {}
};

// Runs `work` on the GUI thread later, unless the download is gone by then.
template <typename Work>
void onGuiThread(std::weak_ptr<CloudDownload> download, Work work) {
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [download = std::move(download), work = std::move(work)] {
            if (std::shared_ptr<CloudDownload> held = download.lock()) work(*held);
        },
        Qt::QueuedConnection);
}

}  // namespace

std::shared_ptr<CloudProvider::Read> NoCloudProvider::read(const QUrl&,
                                                           std::function<void(bool)> done) {
    // Nothing to bring down: the file is as present as it will be.
    if (done) done(false);
    return std::make_shared<NoRead>();
}

CloudDownload::CloudDownload(QUuid id, QUrl file, QPointer<Arrivals> arrivals,
                             std::shared_ptr<CloudProvider> provider)
    : id_(id),
      file_(std::move(file)),
      arrivals_(std::move(arrivals)),
      provider_(std::move(provider)) {}

CloudDownload::~CloudDownload() = default;

void CloudDownload::begin(const std::vector<QUrl>& files, Arrivals& arrivals,
                          const std::shared_ptr<CloudProvider>& provider) {
    for (const QUrl& file : files) {
        const QUuid id = QUuid::createUuid();
        auto download =
            std::make_shared<CloudDownload>(id, file, QPointer<Arrivals>(&arrivals), provider);
        arrivals.add(Arrivals::Item(id, file.fileName()), download);
        download->start();
        arrivals.requestPreview(file, id);
    }
}

void CloudDownload::start() {
    assert(QThread::currentThread() == QCoreApplication::instance()->thread());
    const std::weak_ptr<CloudDownload> weak = weak_from_this();
    const QUuid id = id_;
    subscriber_ = provider_->subscribe(file_, [weak, id](double fraction) {
        onGuiThread(weak, [id, fraction](CloudDownload& download) {
            // Progress that comes after the end updates nothing.
            if (!download.ended_ && !download.cancelled_ && download.arrivals_)
                download.arrivals_->setFraction(fraction, id);
        });
    });
    read_ = provider_->read(file_, [weak](bool failed) {
        onGuiThread(weak, [failed](CloudDownload& download) { download.finish(failed); });
    });
}

void CloudDownload::finish(bool failed) {
    const std::shared_ptr<CloudDownload> self = shared_from_this();
    unsubscribe();
    read_.reset();
    if (ended_) return;
    ended_ = true;
    if (cancelled_ || !arrivals_) return;
    if (failed) {
        arrivals_->remove(id_);
    } else {
        arrivals_->arrive(id_, file_, false);
    }
}

void CloudDownload::unsubscribe() { subscriber_.reset(); }

void CloudDownload::cancel(const QUuid&) {
    const std::shared_ptr<CloudDownload> self = shared_from_this();
    cancelled_ = true;
    if (read_) read_->cancel();
    unsubscribe();
    provider_->evict(file_);
}

}  // namespace palomir::library
