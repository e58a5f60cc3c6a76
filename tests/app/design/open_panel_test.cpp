/*
 * Runs OpenPanel's file dialog as a person would, by typing a name and pressing the button, and
 * checks the paths that come back. The fixture makes a temporary folder and starts a coroutine
 * that awaits the panel and stores its answer in `chosen`. Each test works the dialog, then pumps
 * the event loop until `chosen` holds a value.
 */
#include "palomir/design/open_panel.hpp"

#include <gtest/gtest.h>

#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>
#include <optional>

#include "event_loop.hpp"
#include "palomir/client/task.hpp"

namespace palomir::design {
namespace {

TEST(OpenPanelNameFilter, ListsBothLetterCases) {
    struct Case {
        QString label;
        QStringList extensions;
        QString filter;
    };
    // Extensions are lowered, then listed in lower and upper case, with repeats dropped: "Cr3" and
    // "cr3" give a single pair. An empty list matches everything.
    const Case cases[] = {
        {"Photos", {"nef", "JPG"}, "Photos (*.nef *.NEF *.jpg *.JPG)"},
        {"Raw", {"Cr3", "cr3"}, "Raw (*.cr3 *.CR3)"},
        {"Anything", {}, "Anything (*)"},
    };
    for (const Case& c : cases) EXPECT_EQ(OpenPanel::nameFilter(c.label, c.extensions), c.filter);
}

// The options are taken by value, so the coroutine has its own copy after the caller returns.
// `chosen` is a pointer and must outlive the task. Its optional tells "not answered yet" from an
// empty answer.
client::Task<void> choose(OpenPanel* panel, OpenPanelOptions options,
                          std::optional<QStringList>* chosen) {
    QStringList paths = co_await panel->open(options);
    *chosen = paths;
}

// Types a name into the dialog's name field, as a person would.
void typeName(QFileDialog* dialog, const QString& name) {
    // This is the object name of the field in Qt's own dialog. A native dialog would have no such
    // child, so these tests need the non-native one.
    auto* field = dialog->findChild<QLineEdit*>("fileNameEdit");
    ASSERT_NE(field, nullptr);
    field->clear();
    QTest::keyClicks(field, name);
}

// Presses the dialog's accept button, as a person would.
void pressOpen(QFileDialog* dialog) {
    auto* box = dialog->findChild<QDialogButtonBox*>();
    ASSERT_NE(box, nullptr);
    QPushButton* button = box->button(QDialogButtonBox::Open);
    // The box gives null for a button it doesn't have, so whichever of the two is present gets
    // used.
    if (!button) button = box->button(QDialogButtonBox::Save);
    ASSERT_NE(button, nullptr);
    // The dialog reads the folder in the background before it lets the choice go.
    ASSERT_TRUE(palomir::testing::runUntil([&] { return button->isEnabled(); }));
    button->click();
}

struct OpenPanelTest : ::testing::Test {
    OpenPanelTest() {
        window.resize(400, 300);
        window.show();
        // Opening for writing is enough to create the file; the temporary QFile closes it at once.
        QFile(folder.filePath("a.NEF")).open(QIODevice::WriteOnly);
        QFile(folder.filePath("b.jpg")).open(QIODevice::WriteOnly);
        QFile(folder.filePath("notes.txt")).open(QIODevice::WriteOnly);
        QDir(folder.path()).mkdir("inner");
    }
    // Runs `options` and waits until the dialog shows.
    QFileDialog* start(OpenPanelOptions options) {
        // Replaces any directory in the test's options, so the dialog always opens on the prepared
        // files.
        options.directory = folder.path();
        scope.start(choose(&panel, options, &chosen));
        // EXPECT and not ASSERT, since ASSERT can't be used in a function that returns a value.
        EXPECT_TRUE(palomir::testing::runUntil(
            [&] { return panel.dialog() && panel.dialog()->isVisible(); }));
        return panel.dialog();
    }
    // Members are destroyed in reverse order, so `scope` goes first, while the panel and `chosen`
    // that its task points to still exist.
    QWidget window;
    QTemporaryDir folder;
    OpenPanel panel{&window};
    std::optional<QStringList> chosen;
    client::TaskScope scope;
};

TEST_F(OpenPanelTest, PicksAFileThroughFiltersInBothCases) {
    QFileDialog* dialog = start({true, false, false, "Open", {}, "Photos", {"nef", "jpg"}});
    EXPECT_TRUE(dialog->testOption(QFileDialog::DontUseNativeDialog));
    EXPECT_EQ(dialog->nameFilters(), QStringList{"Photos (*.nef *.NEF *.jpg *.JPG)"});
    typeName(dialog, "a.NEF");
    pressOpen(dialog);
    ASSERT_TRUE(palomir::testing::runUntil([&] { return chosen.has_value(); }));
    EXPECT_EQ(*chosen, QStringList{folder.filePath("a.NEF")});
}

TEST_F(OpenPanelTest, PicksAFolder) {
    QFileDialog* dialog = start({false, true, false, "Choose", {}, {}, {}});
    EXPECT_EQ(dialog->fileMode(), QFileDialog::Directory);
    typeName(dialog, "inner");
    pressOpen(dialog);
    ASSERT_TRUE(palomir::testing::runUntil([&] { return chosen.has_value(); }));
    // Joining the list checks its length too: a second path would add a "|" and break the match.
    EXPECT_EQ(chosen->join('|').toStdString(), folder.filePath("inner").toStdString());
}

// The photo filter applies to files only, so a folder can still be chosen while "nef" is set.
TEST_F(OpenPanelTest, FilesAndFoldersTogetherAcceptAFolder) {
    QFileDialog* dialog = start({true, true, false, "Import", {}, "Photos", {"nef"}});
    typeName(dialog, "inner");
    pressOpen(dialog);
    ASSERT_TRUE(palomir::testing::runUntil([&] { return chosen.has_value(); }));
    EXPECT_EQ(chosen->join('|').toStdString(), folder.filePath("inner").toStdString());
}

// A rejected dialog must still finish the task. Without an answer the coroutine would wait for
// good, so `chosen` has to hold a list, and an empty one.
TEST_F(OpenPanelTest, CancellingGivesNoPaths) {
    QFileDialog* dialog = start({});
    dialog->reject();
    ASSERT_TRUE(palomir::testing::runUntil([&] { return chosen.has_value(); }));
    EXPECT_TRUE(chosen->isEmpty());
}

}  // namespace
}  // namespace palomir::design
