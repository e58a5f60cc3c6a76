#pragma once

// The export page over the scripted host: the export model of the model
// tests' fixture, a window-like root with a view context, a frame ticker on
// the fixture's virtual clock, a thumbnail source that records what it is
// asked and answers at once, and helpers to move time frame by frame and to
// save grabs.

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QWidget>
#include <chrono>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "event_loop.hpp"
#include "export_model_fixture.hpp"
#include "palomir/exporting/export_page.hpp"
#include "palomir/exporting/flight_view.hpp"
#include "palomir/exporting/photo_tray.hpp"
#include "palomir/style/frame_ticker.hpp"
#include "palomir/style/view_context.hpp"
#include "palomir/v1/event.pb.h"
#include "palomir/v1/render_service.pb.h"

namespace palomir::exporting::testing {

using namespace std::chrono_literals;

// A picture a photo could be: a diagonal gradient in a colour of its own.
inline QImage photoPicture(const QString& id, QSize size) {
    QImage image(size, QImage::Format_RGB32);
    const int hue = int(qHash(id) % 360);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, size.width(), size.height());
    gradient.setColorAt(0, QColor::fromHsv(hue, 150, 235));
    gradient.setColorAt(1, QColor::fromHsv((hue + 40) % 360, 200, 120));
    painter.fillRect(image.rect(), gradient);
    painter.setPen(QPen(QColor(255, 255, 255, 140), std::max(1, size.height() / 40)));
    painter.drawEllipse(QRectF(size.width() * 0.55, size.height() * 0.2, size.height() * 0.35,
                               size.height() * 0.35));
    return image;
}

// What the page asked for, and the photos to answer with nothing.
struct Thumbnails {
    std::vector<std::pair<QString, std::int64_t>> asked;
    std::set<QString> missing;
    std::map<QString, double> aspects;

    std::size_t count(std::int64_t edge) const {
        return std::size_t(std::count_if(asked.begin(), asked.end(),
                                         [&](const auto& a) { return a.second == edge; }));
    }
};

inline client::Task<std::optional<QImage>> answerThumbnail(Thumbnails* thumbnails, QString id,
                                                           std::int64_t edge) {
    thumbnails->asked.emplace_back(id, edge);
    if (thumbnails->missing.contains(id)) co_return std::nullopt;
    const double aspect = thumbnails->aspects.contains(id) ? thumbnails->aspects[id] : 1.5;
    const int w = aspect >= 1 ? int(edge) : int(edge * aspect);
    const int h = aspect >= 1 ? int(edge / aspect) : int(edge);
    co_return photoPicture(id, QSize(std::max(1, w), std::max(1, h)));
}

inline ThumbnailSource sourceOf(Thumbnails* thumbnails) {
    return [thumbnails](QString id, std::int64_t edge) {
        return answerThumbnail(thumbnails, std::move(id), edge);
    };
}

// A rendered preview as the backend sends it: a JPEG of `size`.
inline std::string previewJpeg(const QString& id, QSize size) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(photoPicture(id, size).save(&buffer, "JPEG", 90));
    return bytes.toStdString();
}

inline void saveGrab(const QImage& image, const QString& name) {
    QDir().mkpath(PALOMIR_TEST_SHOTS_DIR);
    image.save(QStringLiteral(PALOMIR_TEST_SHOTS_DIR "/") + name + ".png");
}

inline QImage grabOf(QWidget* widget) {
    QImage image(widget->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(style::ViewContext::themeOf(widget).backdropColor());
    widget->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

// Photos "p0", "p1", … with aspects cycling through a few shapes and places
// in a library grid.
inline std::vector<ExportPhoto> photosFor(int n, bool withOrigins = true) {
    static const double aspects[] = {1.5, 0.667, 1.0, 1.778, 1.333};
    std::vector<ExportPhoto> out;
    for (int i = 0; i < n; ++i) {
        const QString id = QStringLiteral("p%1").arg(i);
        std::optional<QRectF> origin;
        const int row = i / 8;
        if (withOrigins) origin = QRectF(40 + (i % 8) * 150, 80 + row * 120, 140, 100);
        out.emplace_back(id, QStringLiteral("Photo %1").arg(i), aspects[i % 5],
                         FileNameSample{id, id + ".jpg", {}, {}}, origin);
    }
    return out;
}

class ExportPageTest : public ExportModelTest {
  protected:
    void SetUp() override {
        ExportModelTest::SetUp();
        context = style::ViewContext::install(&root);
        context->setGroundAndBackdrop(style::Ground::day, style::Backdrop::matching);
        root.resize(1280, 800);
        root.setAutoFillBackground(true);
    }

    void TearDown() override {
        delete page;
        ExportModelTest::TearDown();
    }

    // The page over `photos`, `offset` from the root's corner, shown.
    ExportPage& open(std::vector<ExportPhoto> photos, std::int64_t count, QPoint offset = {},
                     QSize size = QSize(1280, 800), client::ModelsModel* models = nullptr) {
        if (!model_) makeModel();
        for (const ExportPhoto& photo : photos) thumbnails.aspects[photo.id] = photo.aspect;
        std::vector<std::string> ids;
        for (const ExportPhoto& photo : photos) ids.push_back(photo.id.toStdString());
        page = new ExportPage(
            *model_, models, std::move(photos), count, versions(ids), 88, sourceOf(&thumbnails),
            [this] { ++closes; }, clock_, ticker, &root);
        page->setGeometry(QRect(offset, size));
        page->show();
        root.show();
        palomir::testing::runPending();
        return *page;
    }

    // Moves the clock frame by frame, letting tasks and animations run.
    void advance(std::chrono::milliseconds span) {
        palomir::testing::runPending();
        for (std::chrono::milliseconds done = 0ms; done < span;) {
            const std::chrono::milliseconds step = std::min(16ms, span - done);
            clock_.advance(step);
            palomir::testing::runPending();
            done += step;
        }
    }

    void publish(const v1::JobUpdated& update) {
        v1::Event event;
        *event.mutable_job_updated() = update;
        sendEvent(event);
        // The state alone may not change (one running update after another):
        // the progress tells this update's arrival apart.
        const v1::Job& sent = update.job();
        ASSERT_TRUE(runUntil([&] {
            if (!page->run() || !page->run()->job()) return false;
            const v1::Job& held = *page->run()->job();
            return held.state() == sent.state() && held.done() == sent.done() &&
                   held.total() == sent.total();
        }));
        palomir::testing::runPending();
    }

    // Starts an export from the page, answered with job `id`.
    ExportRun* startFromPage(const std::string& id) {
        v1::StartExportResponse response;
        response.set_job_id(id);
        fake_.script(kStartExport, answerNow(response));
        page->start();
        EXPECT_TRUE(page->isStarting());
        EXPECT_TRUE(runUntil([&] { return !page->isStarting(); }));
        return page->run();
    }

    style::FrameTicker ticker{clock_};
    QWidget root;
    style::ViewContext* context = nullptr;
    Thumbnails thumbnails;
    ExportPage* page = nullptr;
    int closes = 0;
};

}  // namespace palomir::exporting::testing
