/*
 * Gives the lens tests a running backend, the two client models over it, and helpers for writing
 * profile files and saving pictures. A test calls start() first, since the models do not exist
 * before it, and asserts its result. Backend work is asynchronous, so the helpers wait up to a
 * limit and report a timeout as false or an empty optional. A derived fixture releases what it
 * built on the models before calling TearDown() here.
 */
#pragma once

// The lens profiles over the real library: a catalog in a temporary folder,
// optionally with one JPEG whose lens the test writes through Exiv2, opened in
// a develop model that holds a lens profiles model; lens-profile files the
// test writes; grabs under test-shots/.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QMenu>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "backend_calls.hpp"
#include "event_loop.hpp"
#include "palomir/client/clock.hpp"
#include "palomir/client/lens_profiles_model.hpp"
#include "palomir/client/memory_preference_store.hpp"
#include "palomir/client/service_clients.hpp"
#include "palomir/develop/develop_model.hpp"
#include "real_backend.hpp"
#include "sample_photos.hpp"
#include "task_waits.hpp"

namespace palomir::develop::testing {

namespace v1 = palomir::v1;

using palomir::testing::kGenerous;
// Written into the photo and into the profile files alike; the match between the two rests on it.
inline constexpr const char* kLens = "Sample 35mm F2";

// A profile file the backend reads: one measurement of `lens` on `camera`
// at `focal` millimetres; `note` makes files of the same lens differ.
inline QByteArray profileText(const std::string& lens, const std::string& camera = "Sample One",
                              const std::string& focal = "35", const std::string& note = "-0.01") {
    // Values go into the XML as they are, without escaping, so they must not contain characters
    // that XML reserves.
    const auto property = [](const std::string& name, const std::string& value) {
        return "<stCamera:" + name + ">" + value + "</stCamera:" + name + ">";
    };
    return QByteArray::fromStdString(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
        " <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
        "  <rdf:Description rdf:about=\"\"\n"
        "    xmlns:photoshop=\"http://ns.adobe.com/photoshop/1.0/\"\n"
        "    xmlns:stCamera=\"http://ns.adobe.com/photoshop/1.0/camera-profile\">\n"
        "   <photoshop:CameraProfiles>\n"
        "    <rdf:Seq>\n"
        "     <rdf:li rdf:parseType=\"Resource\">" +
        property("Make", "Palomir") + property("Model", camera) + property("Lens", lens) +
        property("FocalLength", focal) + property("CameraRawProfile", "False") +
        "<stCamera:PerspectiveModel rdf:parseType=\"Resource\">" + property("FocalLengthX", "0.8") +
        property("RadialDistortParam1", note) +
        "</stCamera:PerspectiveModel></rdf:li>\n"
        "    </rdf:Seq>\n"
        "   </photoshop:CameraProfiles>\n"
        "  </rdf:Description>\n"
        " </rdf:RDF>\n"
        "</x:xmpmeta>\n");
}

inline bool writeFile(const QString& path, const QByteArray& bytes) {
    // Creates missing parent folders, as for "folder/.hidden/secret.lcp". If that fails, opening
    // the file fails and the result is false.
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return false;
    // write() gives the number of bytes taken or -1, so a short write and an error both come out
    // as false.
    return file.write(bytes) == bytes.size();
}

// Saves `image` under test-shots/ and returns its path.
inline QString saveImage(const QImage& image, const QString& name) {
    QDir().mkpath(PALOMIR_TEST_SHOTS_DIR);
    QString file = QStringLiteral(PALOMIR_TEST_SHOTS_DIR "/%1.png").arg(name);
    // A failed save marks the test as failed but does not stop it.
    EXPECT_TRUE(image.save(file)) << file.toStdString();
    return file;
}

// A grab of `widget` with its open `menu` drawn where it shows on screen.
inline QImage withMenu(QWidget& widget, QMenu& menu) {
    const QImage base = widget.grab().toImage();
    const QImage popup = menu.grab().toImage();
    // An open menu is a window of its own, so its position is in screen coordinates. Relative to
    // the widget it can be negative or lie beyond the edge.
    const QPoint at = widget.mapFromGlobal(menu.pos());
    const double ratio = base.devicePixelRatio();
    // Images count device pixels and positions logical ones, so sizes are divided by the ratio. A
    // widget of 300 by 200 with a menu of 250 by 150 at (20, 180) needs an area of 300 by 330,
    // which at ratio 2 is an image of 600 by 660.
    const QRect area =
        QRect(QPoint(0, 0), base.size() / ratio).united(QRect(at, popup.size() / ratio));
    QImage out(area.size() * ratio, QImage::Format_ARGB32_Premultiplied);
    out.setDevicePixelRatio(ratio);
    // A new QImage has undefined pixels, and the area can have corners that neither picture
    // covers.
    out.fill(Qt::gray);
    QPainter painter(&out);
    // Moves the area's corner to the origin. With a menu starting at x = -10, the widget is drawn
    // at x = 10.
    painter.drawImage(-area.topLeft(), base);
    painter.drawImage(at - area.topLeft(), popup);
    return out;
}

class LensOverTheBackend : public ::testing::Test {
  protected:
    LensOverTheBackend() : real(QUrl::fromLocalFile(QStringLiteral(PALOMIR_TEST_KERNEL_LIBRARY))) {}

    // Starts the backend and makes the models; with `photo`, imports a JPEG
    // taken with kLens and opens it.
    bool start(bool photo) {
        // Each step needs the one before it, so the first failure ends the start with false.
        if (!real.start()) return false;
        if (photo) {
            library::testing::SamplePhoto sample;
            sample.lens = kLens;
            if (!library::testing::writeSamplePhoto(real.photos() / "lens.jpg", sample))
                return false;
            v1::StartImportRequest import;
            import.set_folder(real.photos().string());
            import.set_actor(v1::ACTOR_USER);
            const auto started =
                wait(client::CatalogServiceClient(real.host()).startImport(import));
            EXPECT_TRUE(started.ok()) << started.error().message;
            // The call returns once the job exists, not once the photo is in the catalog, so the
            // job has to end before the versions are queried.
            if (!started.ok() || !jobEnded(started.value().job_id())) return false;
            v1::QueryVersionsRequest query;
            query.set_limit(10);
            const auto versions =
                wait(client::CatalogServiceClient(real.host()).queryVersions(query));
            // The limit of 10 leaves room to notice a surplus; exactly one version must come from
            // the one photo.
            if (!versions.ok() || versions.value().versions_size() != 1) return false;
            versionID = versions.value().versions(0).version_id();
        }
        profiles =
            std::make_unique<client::LensProfilesModel>(real.host(), *real.backend().events());
        model = std::make_unique<DevelopModel>(real.host(), *real.backend().events(), preferences,
                                               clock);
        // The develop model gets a plain pointer while the fixture keeps ownership, so the
        // profiles model has to outlive it.
        model->services().setLensProfiles(profiles.get());
        // The catalogue arrives after the model is made, and lensAdjustment() would find nothing
        // before that.
        if (!palomir::testing::runUntil(
                [&] { return !model->catalogue().layout().adjustments().empty(); }, kGenerous))
            return false;
        if (!photo) return true;
        // The viewport gets its size before the version opens, since settled() waits for a frame
        // to be shown in it.
        model->layOut(QRectF(0, 0, 400, 300), QRectF(0, 0, 400, 300), 1);
        model->open(versionID);
        // A failure ends the wait as well, so it is reported at once with its message instead of
        // as a timeout.
        if (!palomir::testing::runUntil(
                [&] { return model->details().has_value() || model->failure(); }, kGenerous))
            return false;
        EXPECT_FALSE(model->failure().has_value()) << model->failure()->message;
        return !model->failure() && settled();
    }

    bool jobEnded(const std::string& id) {
        const QDeadlineTimer deadline(kGenerous);
        while (!deadline.hasExpired()) {
            v1::GetJobRequest job;
            job.set_job_id(id);
            const auto answer = wait(client::JobServiceClient(real.host()).getJob(job));
            if (!answer.ok()) return false;
            const v1::JobState state = answer.value().job().state();
            if (state == v1::JOB_STATE_SUCCEEDED) return true;
            // Neither waiting, running nor succeeded: the job will not succeed any more, so
            // polling stops.
            if (state != v1::JOB_STATE_QUEUED && state != v1::JOB_STATE_RUNNING) return false;
            // The condition is never true, so this is a pause of 20 milliseconds between polls
            // that keeps the event loop going.
            palomir::testing::runUntil([] { return false; }, std::chrono::milliseconds(20));
        }
        return false;
    }

    bool settled() {
        return palomir::testing::runUntil(
            [&] {
                // Needs a frame to be there as well as none awaited; the second alone would also
                // hold before the first was asked for.
                return model->work() && model->work()->waitingChanges == 0 &&
                       model->renderViewport().frame() && !model->renderViewport().awaitsFrame();
            },
            kGenerous);
    }

    // The lens correction adjustment of the catalogue.
    std::optional<v1::Adjustment> lensAdjustment() const {
        // Found by its interface hint, not by its id or its place in the layout.
        for (const v1::Adjustment& adjustment : model->catalogue().layout().adjustments())
            if (adjustment.ui_hint() == "custom:lens_correction") return adjustment;
        return std::nullopt;
    }

    // The imported profiles, none when the import did not finish.
    std::optional<std::vector<v1::LensProfile>> import(std::vector<QUrl> urls) {
        return finishIn(scope, profiles->importProfiles(std::move(urls)), kGenerous);
    }

    QString file(const QString& name) const { return files.path() + QLatin1Char('/') + name; }

    void TearDown() override {
        // The develop model holds a plain pointer to the profiles model and therefore goes first.
        model.reset();
        profiles.reset();
    }

    // Members are destroyed in reverse order, so the backend, the preferences and the clock
    // outlast the models built on them.
    palomir::testing::RealBackend real;
    client::MemoryPreferenceStore preferences;
    client::SystemClock clock;
    std::unique_ptr<client::LensProfilesModel> profiles;
    std::unique_ptr<DevelopModel> model;
    std::string versionID;
    // The folder and the files written in it are removed with the fixture.
    QTemporaryDir files;
    // Tasks started by the helpers run in this scope. As the last member it is the first to be
    // destroyed.
    client::TaskScope scope;
};

}  // namespace palomir::develop::testing
