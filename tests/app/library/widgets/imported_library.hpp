#pragma once

// A real catalog in private folders with JPEGs the test writes, imported
// through the real backend library, and the library model over it.
// `ImportedLibrary`: "Trip" holds t1…t4 and the copies folder holds c1, and
// the catalog is read back by the backend's own answers.

#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "event_loop.hpp"
#include "palomir/client/service_clients.hpp"
#include "palomir/library/library_model.hpp"
#include "real_library.hpp"

namespace palomir::library::testing {

class LibraryImport : public real_library::RealLibraryTest {
  protected:
    // Makes the library model (new copies go in `copies`) and imports the
    // whole photos folder through it, then waits until the model lists
    // `count` photos. `imported_` is the import's outcome.
    void importAll(const std::filesystem::path& copies, std::size_t count) {
        model_ = std::make_unique<LibraryModel>(
            real_.host(), *real_.backend().events(), preferences_,
            QUrl::fromLocalFile(QString::fromStdString(copies.string())), modelClock());
        ASSERT_TRUE(palomir::testing::runUntil([&] { return !model_->pages().isLoading(); },
                                               std::chrono::minutes(2)));
        const std::optional<std::optional<QString>> started = await(model_->imports().startImport(
            QUrl::fromLocalFile(QString::fromStdString(real_.photos().string())), {}));
        ASSERT_TRUE(started && *started);
        const std::optional<std::optional<palomir::v1::Job>> imported =
            await(model_->jobOutcomes().outcome(**started));
        ASSERT_TRUE(imported && *imported);
        imported_ = **imported;
        ASSERT_TRUE(palomir::testing::runUntil(
            [&] { return model_->pages().photos().size() == count; }, std::chrono::minutes(2)));
        // The setting up's import told its result; the tests start without it.
        ASSERT_TRUE(palomir::testing::runUntil(
            [&] { return model_->imports().importResult().has_value(); }, std::chrono::minutes(2)));
        model_->imports().dismissImportResult();
    }

    // The clock the library model is made with.
    virtual client::Clock& modelClock() { return clock_; }

    std::unique_ptr<LibraryModel> model_;
    palomir::v1::Job imported_;
};

class ImportedLibrary : public LibraryImport {
  protected:
    void SetUp() override {
        ASSERT_TRUE(real_.start());
        trip_ = real_.photos() / "Trip";
        copies_ = real_.photos() / "Copies";
        const QDir photos(QString::fromStdString(real_.photos().string()));
        ASSERT_TRUE(photos.mkpath("Trip") && photos.mkpath("Copies"));
        files_ = {trip_ / "t1.jpg", trip_ / "t2.jpg", trip_ / "t3.jpg", trip_ / "t4.jpg",
                  copies_ / "c1.jpg"};
        for (std::size_t i = 0; i < files_.size(); ++i) ASSERT_TRUE(writePhoto(files_[i], i));
        ASSERT_NO_FATAL_FAILURE(importAll(copies_, files_.size()));
        ASSERT_EQ(imported_.state(), palomir::v1::JOB_STATE_SUCCEEDED);
        // The sidebar's folders name the copies folder once the sources reloaded;
        // only then does a removal count its copies.
        ASSERT_TRUE(palomir::testing::runUntil(
            [&] {
                for (const auto& folder : model_->sources().folders)
                    if (folder.path() == copies_.string()) return true;
                return false;
            },
            std::chrono::minutes(2)));
    }

    void TearDown() override { model_.reset(); }

    // The i-th photo's file: a plain picture of its own colour, with no
    // capture data.
    virtual bool writePhoto(const std::filesystem::path& file, std::size_t i) {
        QImage image(360, 240, QImage::Format_RGB32);
        image.fill(QColor::fromHsv(int(i) * 60, 120, 180));
        return image.save(QString::fromStdString(file.string()), "JPEG", 90);
    }

    QString id(const std::string& fileName) const {
        for (const auto& photo : model_->pages().photos())
            if (photo.file_name() == fileName && photo.kind() == palomir::v1::VERSION_KIND_MASTER)
                return QString::fromStdString(photo.version_id());
        ADD_FAILURE() << "not loaded: " << fileName;
        return QString();
    }

    static PhotoSelection selecting(const QStringList& ids) {
        return PhotoSelection(
            PhotoSelection::Mode::explicitly(QSet<QString>(ids.begin(), ids.end())), std::nullopt);
    }

    // The catalog's own summary of the version.
    std::optional<palomir::v1::VersionSummary> stored(const QString& version) {
        palomir::v1::GetVersionRequest get;
        get.set_version_id(version.toStdString());
        const client::CatalogServiceClient catalog(real_.host());
        client::Result<palomir::v1::GetVersionResponse> answer = finish(catalog.getVersion(get));
        if (!answer.ok()) return std::nullopt;
        return answer->version();
    }

    // Asks again until `holds` holds of the stored summary (two minutes at most).
    bool storedUntil(const QString& version,
                     const std::function<bool(const palomir::v1::VersionSummary&)>& holds) {
        return palomir::testing::runUntil(
            [&] {
                const std::optional<palomir::v1::VersionSummary> summary = stored(version);
                return summary && holds(*summary);
            },
            std::chrono::minutes(2));
    }

    // The ids the catalog lists, in its order.
    std::vector<std::string> listed() {
        palomir::v1::QueryVersionsRequest query;
        query.set_limit(100);
        const client::CatalogServiceClient catalog(real_.host());
        client::Result<palomir::v1::QueryVersionsResponse> answer =
            finish(catalog.queryVersions(query));
        std::vector<std::string> ids;
        if (answer.ok())
            for (const auto& version : answer->versions()) ids.push_back(version.version_id());
        return ids;
    }

    std::filesystem::path trip_;
    std::filesystem::path copies_;
    std::vector<std::filesystem::path> files_;
};

}  // namespace palomir::library::testing
