// The import panel driven offscreen as a person would: two folders and a
// picture typed into Qt's own dialog become imports in one call of the
// model; cancelling imports nothing. Its filter lists pictures in both
// letter cases, camera RAW included, and its button carries the prompt.

#include "palomir/library/import_panel.hpp"

#include <gtest/gtest.h>

#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include "event_loop.hpp"
#include "held_loads.hpp"
#include "library_scene.hpp"
#include "model_harness.hpp"
#include "palomir/client/memory_preference_store.hpp"
#include "palomir/library/library_model.hpp"
#include "palomir/library/library_text.hpp"

namespace palomir::library {
namespace {

using palomir::testing::ModelHarness;
using palomir::testing::runUntil;

// The full method name under which the harness files the requests it has received.
constexpr const char* kImport = "palomir.v1.CatalogService/StartImport";

// The panel and the scene are declared after the model and so are destroyed before it. The files
// come first and are removed last, when no dialog looks at the folder any more.
class ImportPanelTest : public ::testing::Test {
  protected:
    // In SetUp() and not in a constructor, because the ASSERT macros return from the function they
    // stand in.
    void SetUp() override {
        ASSERT_TRUE(QDir(files_.path()).mkpath("Alps") && QDir(files_.path()).mkpath("Sea"));
        QImage picture(8, 8, QImage::Format_RGB32);
        picture.fill(Qt::gray);
        // The capital extension is deliberate input: the picture has to be accepted and its name
        // passed on in the same letters.
        ASSERT_TRUE(picture.save(files_.filePath("View.JPG"), "JPEG"));
        model_ = std::make_unique<LibraryModel>(harness_.host(), harness_.hub(), preferences_,
                                                QUrl::fromLocalFile("/copies"), clock_, 1 << 20);
        // The model's loads are answered with an empty response, so it starts with no versions.
        palomir::testing::answerLoads(harness_, palomir::v1::QueryVersionsResponse());
        scene_.root.resize(800, 600);
        scene_.root.show();
        panel_ = ImportPanel::install(*model_, &scene_.root);
    }

    // Starts the prompt and waits for its dialog, opened in the folder.
    QFileDialog* open() {
        // The dialog does not have to be there when promptImport() returns, so the events run
        // until it is visible. If it never comes, the result is null, which callers must check
        // before they go on.
        model_->promptImport();
        EXPECT_TRUE(runUntil(
            [&] { return panel_->panel()->dialog() && panel_->panel()->dialog()->isVisible(); }));
        QFileDialog* dialog = panel_->panel()->dialog();
        // The tests type bare names, which the dialog resolves against this folder.
        if (dialog) dialog->setDirectory(files_.path());
        return dialog;
    }

    QTemporaryDir files_;
    ModelHarness harness_;
    client::VirtualClock clock_;
    client::MemoryPreferenceStore preferences_;
    std::unique_ptr<LibraryModel> model_;
    testing::Scene scene_;
    std::shared_ptr<ImportPanel> panel_;
};

TEST_F(ImportPanelTest, TwoFoldersAndAPictureBecomeImportsInOneCall) {
    QFileDialog* dialog = open();
    ASSERT_NE(dialog, nullptr);
    // The test finds the name field and the buttons as Qt children, which a native dialog would
    // not have.
    EXPECT_TRUE(dialog->testOption(QFileDialog::DontUseNativeDialog));
    EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFiles);
    EXPECT_EQ(dialog->labelText(QFileDialog::Accept),
              libraryText("library.import.prompt").resolved());
    EXPECT_EQ(dialog->windowTitle(), libraryText("library.import.message").resolved());
    auto* field = dialog->findChild<QLineEdit*>("fileNameEdit");
    ASSERT_NE(field, nullptr);
    field->clear();
    // Qt's dialog reads several quoted names in its field as several selected entries.
    QTest::keyClicks(field, "\"Alps\" \"Sea\" \"View.JPG\"");
    auto* box = dialog->findChild<QDialogButtonBox*>();
    ASSERT_NE(box, nullptr);
    QPushButton* accept = box->button(QDialogButtonBox::Open);
    ASSERT_NE(accept, nullptr);
    // The button is enabled as a result of the typed text, so the click waits for that; a click on
    // a disabled button does nothing.
    ASSERT_TRUE(runUntil([&] { return accept->isEnabled(); }));
    QTest::mouseClick(accept, Qt::LeftButton);
    ASSERT_TRUE(runUntil(
        [&] { return harness_.requests<palomir::v1::StartImportRequest>(kImport).size() == 3; }));
    const auto imports = harness_.requests<palomir::v1::StartImportRequest>(kImport);
    // Each folder becomes a request of its own, in the order typed. The picture comes last, as a
    // request for the folder it lies in with the one file listed.
    EXPECT_EQ(imports[0].folder(), files_.filePath("Alps").toStdString());
    EXPECT_TRUE(imports[0].include_subfolders());
    EXPECT_EQ(imports[1].folder(), files_.filePath("Sea").toStdString());
    EXPECT_EQ(imports[2].folder(), files_.path().toStdString());
    ASSERT_EQ(imports[2].files_size(), 1);
    EXPECT_EQ(imports[2].files(0), files_.filePath("View.JPG").toStdString());
}

TEST_F(ImportPanelTest, CancellingImportsNothing) {
    QFileDialog* dialog = open();
    ASSERT_NE(dialog, nullptr);
    auto* box = dialog->findChild<QDialogButtonBox*>();
    ASSERT_NE(box, nullptr);
    QTest::mouseClick(box->button(QDialogButtonBox::Cancel), Qt::LeftButton);
    ASSERT_TRUE(runUntil([&] { return panel_->panel()->dialog() == nullptr; }));
    // Lets outstanding work finish first, so that a request sent late would still be seen by the
    // check below.
    harness_.settle();
    EXPECT_TRUE(harness_.requests<palomir::v1::StartImportRequest>(kImport).empty());
}

TEST_F(ImportPanelTest, TheFilterListsPicturesInBothCases) {
    // The list holds the extensions in small letters; the dialog's filter has to add the capital
    // forms, which the patterns further down look for.
    const QStringList extensions = ImportPanel::pictureExtensions();
    for (const char* known : {"jpg", "jpeg", "png", "tif", "nef", "cr2", "dng"})
        EXPECT_TRUE(extensions.contains(known)) << known;
    QFileDialog* dialog = open();
    ASSERT_NE(dialog, nullptr);
    const QString filter = dialog->nameFilters().join(' ');
    for (const char* pattern : {"*.jpg", "*.JPG", "*.nef", "*.NEF"})
        EXPECT_TRUE(filter.contains(QLatin1String(pattern))) << pattern;
    // Closes the dialog before the fixture is taken down.
    dialog->reject();
}

}  // namespace
}  // namespace palomir::library
