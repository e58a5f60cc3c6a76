// The copy question over a library-like window, to look at on a real
// display or under Xvfb. Photos are dropped on the window by a drop event
// posted in process; as the desktops here offer no promised files, each
// dropped picture is handed over as a promise whose writer copies it into
// the staging folder, so the question appears as it would for another
// application's drop. Arguments: "question" stays with the card shown;
// "arrived" answers Copy after a moment and lists the copies that arrive.
// "--shot <file>" saves a grab of the whole screen after two seconds and
// quits. Run it with private XDG folders; it writes under XDG_PICTURES_DIR
// (or ~/Pictures) and XDG_CACHE_HOME only.

#include <QApplication>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QImage>
#include <QMimeData>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <memory>
#include <thread>
#include <vector>

#include "palomir/client/memory_preference_store.hpp"
#include "palomir/library/copy_question_card.hpp"
#include "palomir/style/typography.hpp"
#include "palomir/style/view_context.hpp"

namespace {

using namespace palomir;

// A promise that copies one local file into the folder it is given.
class CopyingReceiver final : public library::PromiseReceiver {
  public:
    explicit CopyingReceiver(QString source) : source_(std::move(source)) {}
    ~CopyingReceiver() override {
        if (writer_.joinable()) writer_.join();
    }
    QStringList fileNames() const override { return {QFileInfo(source_).fileName()}; }
    void receive(std::shared_ptr<library::StagingFolder> destination, Reader reader) override {
        writer_ = std::thread([source = source_, destination, reader] {
            QFile in(source);
            auto out = destination->create(QFileInfo(source).fileName());
            if (!in.open(QIODevice::ReadOnly) || !out.ok()) {
                reader(QUrl(), true);
                return;
            }
            out->file->write(in.readAll());
            out->file->close();
            reader(QUrl::fromLocalFile(out->path), false);
        });
    }

  private:
    QString source_;
    std::thread writer_;
};

// The library under the sheet: tiles, and the names of the copies that arrived.
class LibraryWindow final : public QWidget {
  public:
    LibraryWindow(library::PromisedPhotos& promised, library::Arrivals& arrivals)
        : promised_(promised), arrivals_(arrivals) {
        setAcceptDrops(true);
        arrivals.setOnArrival([this](const QUuid&, const QUrl& file, bool) {
            arrived_ << file.toLocalFile();
            update();
        });
        connect(&arrivals, &library::Arrivals::itemsChanged, this, qOverload<>(&QWidget::update));
    }

  protected:
    void dragEnterEvent(QDragEnterEvent* event) override { event->acceptProposedAction(); }
    void dropEvent(QDropEvent* event) override {
        std::vector<std::shared_ptr<library::PromiseReceiver>> receivers;
        for (const QUrl& url : event->mimeData()->urls()) {
            if (url.isLocalFile())
                receivers.push_back(keep(std::make_shared<CopyingReceiver>(url.toLocalFile())));
        }
        promised_.receive(receivers, library::CopiedPhotos::frontmost());
        event->acceptProposedAction();
    }
    void paintEvent(QPaintEvent*) override {
        const style::Theme theme = style::ViewContext::themeOf(this);
        QPainter painter(this);
        painter.fillRect(rect(), theme.backdropColor());
        painter.setRenderHint(QPainter::Antialiasing);
        for (int i = 0; i < 18; ++i) {
            const int row = i / 6;
            const QRectF tile(24 + (i % 6) * 200, 70 + row * 170, 184, 150);
            painter.fillRect(tile, QColor::fromHsv((i * 37) % 360, 80, 140));
        }
        painter.setPen(theme.primaryInk());
        painter.setFont(style::Typography::heading());
        painter.drawText(QPointF(24, 40),
                         QStringLiteral("Library — arriving: %1, arrived copies: %2")
                             .arg(arrivals_.items().size())
                             .arg(arrived_.size()));
        painter.setFont(style::Typography::body());
        for (int i = 0; i < arrived_.size(); ++i)
            painter.drawText(QPointF(24, 610 + 18 * i), arrived_[i]);
    }

  private:
    std::shared_ptr<library::PromiseReceiver> keep(
        std::shared_ptr<library::PromiseReceiver> receiver) {
        kept_.push_back(receiver);
        return receiver;
    }
    library::PromisedPhotos& promised_;
    library::Arrivals& arrivals_;
    QStringList arrived_;
    std::vector<std::shared_ptr<library::PromiseReceiver>> kept_;
};

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const bool answer = app.arguments().contains(QStringLiteral("arrived"));
    client::MemoryPreferenceStore preferences;
    library::Arrivals arrivals(nullptr);
    library::PromisedPhotos promised(arrivals, library::CopiedPhotos::folder(), preferences);
    LibraryWindow window(promised, arrivals);
    style::ViewContext::install(&window);
    window.resize(1280, 800);
    window.show();
    new library::CopyQuestionSheet(&window, promised);

    // Three pictures to drop, made in the private cache.
    const QString made = QDir::cleanPath(qEnvironmentVariable("XDG_CACHE_HOME") + "/look-photos");
    QDir().mkpath(made);
    QList<QUrl> dropped;
    for (int i = 1; i <= 3; ++i) {
        QImage image(240, 160, QImage::Format_RGB32);
        image.fill(QColor::fromHsv(i * 80, 120, 200));
        const QString path = made + QStringLiteral("/IMG_%1.jpg").arg(i);
        image.save(path, "JPEG");
        dropped << QUrl::fromLocalFile(path);
    }
    QTimer::singleShot(300, &window, [&] {
        auto* data = new QMimeData;
        data->setUrls(dropped);
        // Entered first, as a real drag is, so the window is the drag's target.
        QDragEnterEvent enter(QPoint(640, 400), Qt::CopyAction, data, Qt::LeftButton,
                              Qt::NoModifier);
        QApplication::sendEvent(&window, &enter);
        QDropEvent drop(QPointF(640, 400), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&window, &drop);
        delete data;
        if (answer) QTimer::singleShot(800, &window, [&] { promised.answer(true, false); });
    });
    const qsizetype shot = app.arguments().indexOf(QStringLiteral("--shot"));
    if (shot > 0 && shot + 1 < app.arguments().size()) {
        const QString file = app.arguments().at(shot + 1);
        QTimer::singleShot(2000, &window, [file] {
            QGuiApplication::primaryScreen()->grabWindow(0).save(file);
            QCoreApplication::quit();
        });
    }
    return app.exec();
}
