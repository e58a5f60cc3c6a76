#pragma once

// The export settings panel over the real export model and the real backend
// library: a temporary catalog of two small JPEGs the test writes (the first
// with a capture time and a camera in its EXIF block), the panel in a root
// with a view context and a frame ticker, the first photo's values as the
// panel's file-name sample (taken from the catalog as the export page takes
// them), helpers to reach the frame, watermark, name and place sections, to
// drive the real file chooser, to start a real export and to save grabs.

#include <gtest/gtest.h>

#include <QBuffer>
#include <QByteArray>
#include <QDeadlineTimer>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <chrono>
#include <memory>

#include "event_loop.hpp"
#include "export_model_fixture.hpp"
#include "export_page_scene.hpp"
#include "palomir/client/memory_preference_store.hpp"
#include "palomir/client/service_clients.hpp"
#include "palomir/design/open_panel.hpp"
#include "palomir/design/segmented_control.hpp"
#include "palomir/exporting/export_frame_section.hpp"
#include "palomir/exporting/export_name_section.hpp"
#include "palomir/exporting/export_place_section.hpp"
#include "palomir/exporting/export_settings_panel.hpp"
#include "palomir/exporting/export_text.hpp"
#include "palomir/exporting/export_watermark_section.hpp"
#include "palomir/style/frame_ticker.hpp"
#include "palomir/style/view_context.hpp"
#include "real_backend.hpp"

namespace palomir::exporting::testing {

using palomir::testing::runUntil;
inline constexpr std::chrono::minutes k_realPatience(3);

template <typename Response>
client::Task<> answerInto(client::Call<Response> call,
                          std::optional<client::Result<Response>>* out) {
    out->emplace(co_await std::move(call));
}

template <typename Response>
client::Result<Response> finishCall(client::Call<Response> call) {
    client::TaskScope scope;
    std::optional<client::Result<Response>> out;
    scope.start(answerInto(std::move(call), &out));
    if (!runUntil([&] { return out.has_value(); }, k_realPatience)) {
        return client::Result<Response>(client::PalomirError(4, "no answer in time"));
    }
    return std::move(*out);
}

inline QString resolved(const char* key) { return exportText(QString::fromLatin1(key)).resolved(); }

// A JPEG with an EXIF block holding Make, Model and DateTimeOriginal, built
// by hand (little-endian TIFF: IFD0 with Make, Model and the Exif pointer;
// the Exif IFD with DateTimeOriginal), put right after the start marker.
inline QByteArray jpegWithExif(const QImage& picture, const QByteArray& make,
                               const QByteArray& model, const QByteArray& dateTime) {
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "JPEG", 90);
    QByteArray tiff;
    const auto u16 = [&](quint16 v) { tiff.append(char(v & 0xFF)).append(char(v >> 8)); };
    const auto u32 = [&](quint32 v) {
        for (int i = 0; i < 4; ++i) tiff.append(char((v >> (8 * i)) & 0xFF));
    };
    const QByteArray makeZ = make + '\0';
    const QByteArray modelZ = model + '\0';
    const QByteArray dateZ = dateTime + '\0';
    const quint32 ifd0 = 8;
    const quint32 ifd0Size = 2 + 3 * 12 + 4;
    const quint32 exifIfd = ifd0 + ifd0Size;
    const quint32 exifSize = 2 + 12 + 4;
    const quint32 makeAt = exifIfd + exifSize;
    const quint32 modelAt = makeAt + quint32(makeZ.size());
    const quint32 dateAt = modelAt + quint32(modelZ.size());
    tiff.append("II", 2);
    u16(42);
    u32(ifd0);
    u16(3);
    u16(0x010F), u16(2), u32(quint32(makeZ.size())), u32(makeAt);
    u16(0x0110), u16(2), u32(quint32(modelZ.size())), u32(modelAt);
    u16(0x8769), u16(4), u32(1), u32(exifIfd);
    u32(0);
    u16(1);
    u16(0x9003), u16(2), u32(quint32(dateZ.size())), u32(dateAt);
    u32(0);
    tiff.append(makeZ).append(modelZ).append(dateZ);
    QByteArray app1("\xFF\xE1", 2);
    const int length = 2 + 6 + int(tiff.size());
    app1.append(char(length >> 8)).append(char(length & 0xFF));
    app1.append("Exif\0\0", 6).append(tiff);
    return jpeg.left(2) + app1 + jpeg.mid(2);
}

// Puts `name` into the chooser's name field (set whole, as the test's key
// clicks know only ASCII) and presses its accept button.
inline void acceptInDialog(QFileDialog* dialog, const QString& name) {
    auto* field = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(field, nullptr);
    field->setText(name);
    auto* box = dialog->findChild<QDialogButtonBox*>();
    ASSERT_NE(box, nullptr);
    QPushButton* button = box->button(QDialogButtonBox::Open);
    if (!button) button = box->button(QDialogButtonBox::Save);
    ASSERT_NE(button, nullptr);
    // The dialog reads the folder in the background before it lets the choice go.
    ASSERT_TRUE(runUntil([&] { return button->isEnabled(); }));
    button->click();
}

inline FileNameSample sampleOf(const v1::VersionSummary& summary) {
    FileNameSample sample;
    sample.name = QString::fromStdString(summary.name());
    sample.fileName = QString::fromStdString(summary.file_name());
    sample.captureTime = QString::fromStdString(summary.capture_time());
    sample.camera = QString::fromStdString(summary.camera());
    return sample;
}

class RealSections : public ::testing::Test {
  protected:
    static constexpr const char* kCaptureTime = "2024:05:06 07:08:09";

    void SetUp() override {
        ASSERT_TRUE(real.start());
        ASSERT_TRUE(out.isValid());
        const QDir folder(QString::fromStdString(real.photos().string()));
        {
            QFile first(folder.filePath(QStringLiteral("first.jpg")));
            ASSERT_TRUE(first.open(QIODevice::WriteOnly));
            first.write(jpegWithExif(photoPicture(QStringLiteral("first"), QSize(320, 240)),
                                     "Palomir Works", "Field One", kCaptureTime));
        }
        ASSERT_TRUE(photoPicture(QStringLiteral("second"), QSize(320, 240))
                        .save(folder.filePath(QStringLiteral("second.jpg")), "JPEG", 90));
        v1::StartImportRequest import;
        import.set_folder(real.photos().string());
        import.set_actor(v1::ACTOR_USER);
        ASSERT_TRUE(finishCall(client::CatalogServiceClient(real.host()).startImport(import)).ok());
        QDeadlineTimer deadline(k_realPatience);
        while (summaries.size() != 2 && !deadline.hasExpired()) {
            summaries = query();
            if (summaries.size() != 2)
                runUntil([] { return false; }, std::chrono::milliseconds(50));
        }
        ASSERT_EQ(summaries.size(), 2u);
        for (const v1::VersionSummary& v : summaries) {
            if (v.file_name() == "first.jpg") first = v;
            photos << QString::fromStdString(v.version_id());
        }
        ASSERT_FALSE(first.version_id().empty());
        folders.exports = QUrl::fromLocalFile(out.filePath(QStringLiteral("unused")));
        model = std::make_unique<ExportModel>(real.host(), *real.backend().events(), preferences,
                                              clock, folders);
        show(sampleOf(first));
    }

    void TearDown() override {
        hidePanel();
        model.reset();
    }

    std::vector<v1::VersionSummary> query() {
        v1::QueryVersionsRequest request;
        request.set_limit(10);
        const auto queried =
            finishCall(client::CatalogServiceClient(real.host()).queryVersions(request));
        EXPECT_TRUE(queried.ok());
        if (!queried.ok()) return {};
        return {queried.value().versions().begin(), queried.value().versions().end()};
    }

    // A new panel over the same model, with `sample` as its first photo's values.
    void show(std::optional<FileNameSample> sample) {
        hidePanel();
        ticker = std::make_unique<style::FrameTicker>(clock);
        root = std::make_unique<QWidget>();
        context = style::ViewContext::install(root.get());
        context->setGroundAndBackdrop(style::Ground::day, style::Backdrop::matching);
        root->resize(1280, 560);
        root->setAutoFillBackground(true);
        panel = new ExportSettingsPanel(*model, std::move(sample), photos, *ticker, root.get());
        panel->setGeometry(root->rect());
        root->show();
        palomir::testing::runPending();
    }
    void hidePanel() {
        root.reset();
        panel = nullptr;
        ticker.reset();
    }

    template <typename Section>
    Section& section(ExportSettingsPanel::Section which) const {
        return *panel->body(which)->findChild<Section*>();
    }
    ExportFrameSection& frame() const {
        return section<ExportFrameSection>(ExportSettingsPanel::Section::frame);
    }
    ExportWatermarkSection& watermark() const {
        return section<ExportWatermarkSection>(ExportSettingsPanel::Section::watermark);
    }
    ExportNameSection& name() const {
        return section<ExportNameSection>(ExportSettingsPanel::Section::name);
    }
    ExportPlaceSection& place() const {
        return section<ExportPlaceSection>(ExportSettingsPanel::Section::place);
    }

    // Presses the segment at `index`, as a click does.
    static void press(design::SegmentedControl* control, int index) {
        control->segment(index)->click();
        palomir::testing::runPending();
    }

    // Waits until the open panel shows its dialog.
    static QFileDialog* dialogOf(design::OpenPanel* panel) {
        EXPECT_TRUE(runUntil([&] { return panel->dialog() && panel->dialog()->isVisible(); }));
        return panel->dialog();
    }

    // Starts a real export of `ids` with the settings as they stand into the
    // folder `name`; the names of the files written, or none when the start
    // was refused (its failure is kept in `refused`).
    std::optional<QStringList> exportInto(const QString& name, const QStringList& ids) {
        const QString folder = out.filePath(name);
        model->mutateSettings(
            [&](v1::ExportSettings& s) { s.set_destination(folder.toStdString()); });
        v1::AssetSelector selector;
        for (const QString& id : ids)
            selector.mutable_versions()->add_version_ids(id.toStdString());
        Started started;
        client::TaskScope scope;
        scope.start(awaitStart(model->start(selector, int(ids.size())), &started));
        EXPECT_TRUE(runUntil([&] { return started.completed; }, k_realPatience));
        QPointer<ExportRun> run = started.run;
        if (!run) {
            refused = model->failure();
            model->setFailure(std::nullopt);
            return std::nullopt;
        }
        EXPECT_TRUE(runUntil([&] { return !run || run->state() == ExportRun::Phase::ended; },
                             k_realPatience));
        if (!run) return QStringList();
        EXPECT_TRUE(run->succeeded()) << (run->job() ? run->job()->DebugString() : std::string());
        return QDir(folder).entryList(QDir::Files, QDir::Name);
    }

    // Moves the virtual clock on in frames, so that moves on the ticker end.
    void advance(std::chrono::milliseconds span) {
        using namespace std::chrono_literals;
        for (std::chrono::milliseconds done = 0ms; done < span; done += 16ms) {
            clock.advance(16ms);
            palomir::testing::runPending();
        }
    }

    // The card of a section as drawn, a few points around it, once its moves
    // have ended.
    QImage grabSection(ExportSettingsPanel::Section which) {
        advance(std::chrono::milliseconds(600));
        QImage image(root->size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(style::ViewContext::themeOf(root.get()).backdropColor());
        root->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        design::CardSection* card = panel->section(which);
        const QRect area(card->mapTo(root.get(), QPoint(0, 0)), card->size());
        return image.copy(area.adjusted(-6, -6, 6, 6));
    }
    static void save(const QImage& image, const QString& shot) {
        QDir().mkpath(PALOMIR_TEST_SHOTS_DIR);
        image.save(QStringLiteral(PALOMIR_TEST_SHOTS_DIR "/") + shot + ".png");
    }

    palomir::testing::RealBackend real{
        QUrl::fromLocalFile(QStringLiteral(PALOMIR_TEST_KERNEL_LIBRARY))};
    QTemporaryDir out;
    client::MemoryPreferenceStore preferences;
    client::VirtualClock clock;
    client::AppDirectories folders;
    std::vector<v1::VersionSummary> summaries;
    v1::VersionSummary first;
    QStringList photos;
    std::unique_ptr<ExportModel> model;
    std::unique_ptr<style::FrameTicker> ticker;
    std::unique_ptr<QWidget> root;
    style::ViewContext* context = nullptr;
    ExportSettingsPanel* panel = nullptr;
    std::optional<client::PalomirError> refused;
};

}  // namespace palomir::exporting::testing
