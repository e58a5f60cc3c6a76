/*
 * Checks the texts, fonts, wrapping and placement of the two cards shown in place of a workspace's
 * content: the one for a failed start and the one for an empty workspace. Two helpers build the
 * failures, and Shown centres a card in a window and lets the layout settle, because positions and
 * wrapped heights mean nothing before that. The test of the texts works on bare cards that are
 * never shown. Another forks a child process to play the program named on the card, and kills and
 * reaps it at its end.
 */
#include "palomir/shell/startup_cards.hpp"

#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFontMetricsF>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <csignal>

#include "palomir/client/backend_texts.hpp"
#include "palomir/client/strings.hpp"
#include "palomir/design/card.hpp"
#include "palomir/design/labels.hpp"
#include "palomir/shell/shell_texts.hpp"
#include "palomir/style/typography.hpp"
#include "shell_scene.hpp"

namespace palomir::shell {
namespace {

using Failure = client::Backend::Failure;
using client::PalomirError;

// Long enough to need more than two lines at both 420 and 360 points, the text widths of the two
// cards.
const QString kLongText =
    "The folder for the application's data could not be created because the file system holding "
    "the home folder "
    "is mounted read-only; make it writable or choose another home folder, then start the "
    "application again.";

// A folder failure carries its finished text; the error beside it is a default one.
Failure folderFailure(const QString& text) {
    return Failure(Failure::Kind::folder, PalomirError(), text);
}
// The message "never shown" is a marker: the expected texts are looked up from code 300, so a card
// that printed the error's own message would fail the comparison.
Failure backendFailure(client::ErrorDetails details) {
    return Failure(Failure::Kind::backend, PalomirError(300, "never shown", std::move(details)),
                   QString());
}

// A card centred on a backdrop, as the workspace shows it.
template <typename CardView>
struct Shown {
    // The card's own arguments come first and the root is added last as its parent, so one
    // template serves cards with different constructors. The root deletes the card.
    template <typename... Args>
    explicit Shown(style::Ground ground, Args&&... args) : scene(ground) {
        // Wider than the widest card, which is 420 + 2 * 28 = 476 points, so the window does not
        // squeeze it.
        scene.root.resize(700, 400);
        view = new CardView(std::forward<Args>(args)..., &scene.root);
        auto* layout = new QVBoxLayout(&scene.root);
        // The alignment keeps the card at its own size in the middle; without it the layout would
        // stretch the card over the whole window.
        layout->addWidget(view, 0, Qt::AlignCenter);
        scene.root.show();
        QApplication::processEvents();
    }
    testing::Scene scene;
    CardView* view;
};

// The catalog's lock is held by a program that serves the catalog: the card
// says which, and names an agent's session of the command-line helper as one.
TEST(StartupFailure, NamesTheProgramThatHoldsTheCatalog) {
    QTemporaryDir package;
    ASSERT_TRUE(package.isValid());
    const pid_t helper = ::fork();
    // The child takes a new process name and then sleeps. It must never leave this block, or a
    // second copy of the test program would go on running the tests.
    if (helper == 0) {
        ::prctl(PR_SET_NAME, "palomir");
        // pause() returns after a handled signal, hence the loop. The SIGKILL at the end of the
        // test is what stops it.
        for (;;) ::pause();
    }
    // The child renames itself at a time of its own, so its name is polled up to 100 times, 10 ms
    // apart, about one second in all. The file in /proc ends with a newline, which trimmed()
    // removes.
    for (int tries = 0; tries < 100; ++tries) {
        QFile command(QStringLiteral("/proc/%1/comm").arg(helper));
        if (command.open(QIODevice::ReadOnly) && command.readAll().trimmed() == "palomir") break;
        ::usleep(10000);
    }
    // The discovery file lies beside the lock's path and carries the child's process id. That file
    // is how the id reaches the card, since the failure below holds nothing but the path.
    QFile discovery(QDir(package.path()).filePath(QStringLiteral("host.json")));
    ASSERT_TRUE(discovery.open(QIODevice::WriteOnly));
    discovery.write(QByteArray("{\"socket\":\"/run/s.sock\",\"pid\":") +
                    QByteArray::number(helper) + "}\n");
    // Closing writes out what QFile still buffers, so the card reads the whole text.
    discovery.close();
    // Just a path: the lock file itself is never created here.
    const std::string lock =
        QDir(package.path()).filePath(QStringLiteral("catalog.lock")).toStdString();

    Shown<StartupFailure> shown(style::Ground::day, backendFailure({{"path", lock}}));
    const QString expected = client::Strings::launch().format(
        appText("app.startup.heldByHelper %lld"), {std::int64_t{helper}});
    // Makes sure that the expected text really contains the id. Otherwise a text without it could
    // match and prove nothing about which program was named.
    EXPECT_TRUE(expected.contains(QString::number(helper)));
    bool found = false;
    for (const design::TextLabel* label : shown.view->findChildren<design::TextLabel*>()) {
        found = found || label->text() == expected;
    }
    EXPECT_TRUE(found) << expected.toStdString();
    ::kill(helper, SIGKILL);
    ::waitpid(helper, nullptr, 0);
}

TEST(StartupFailure, TextsShownForEachKindOfFailure) {
    struct Case {
        const char* name;
        Failure failure;
        std::vector<QString> texts;  // after the heading
    };
    // Looked up from the code alone, with neither message nor details.
    const QString backendText = client::localizedText(PalomirError(300)).resolved();
    // The catalog is held by another program: it opens once that one lets it go.
    const QString waiting = appText("app.startup.waiting").resolved();
    // The details are tried in order, path before catalog, and one that is empty or not a text is
    // passed over: with a path of 4 and a catalog of "/c" the card shows "/c". Code 300 adds the
    // waiting line; code 301 does not.
    const Case cases[] = {
        {"folder",
         folderFailure("The home folder is not an absolute path."),
         {"The home folder is not an absolute path."}},
        // A folder text is shown as it came, whatever it looks like.
        {"folder naming a path",
         folderFailure("/home/someone/.local/share/Palomir"),
         {"/home/someone/.local/share/Palomir"}},
        {"backend without details", backendFailure({}), {backendText, waiting}},
        {"backend with empty details",
         backendFailure({{"path", std::string()}, {"catalog", std::string()}}),
         {backendText, waiting}},
        {"backend with both",
         backendFailure({{"path", std::string("/p/a.raf")}, {"catalog", std::string("/c")}}),
         {backendText, waiting, "/p/a.raf"}},
        {"backend with an empty path",
         backendFailure({{"path", std::string()}, {"catalog", std::string("/c")}}),
         {backendText, waiting, "/c"}},
        {"backend with a path not a text",
         backendFailure({{"path", std::int64_t{4}}, {"catalog", std::string("/c")}}),
         {backendText, waiting, "/c"}},
        {"backend failing otherwise",
         Failure(Failure::Kind::backend, PalomirError(301, "never shown"), QString()),
         {client::localizedText(PalomirError(301)).resolved()}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StartupFailure card(c.failure);
        const auto& labels = card.labels();
        // One more than the texts, for the heading. This has to stop the test when it fails,
        // because the labels are indexed below.
        ASSERT_EQ(labels.size(), c.texts.size() + 1);
        EXPECT_EQ(labels[0]->text(), appText("app.startup.failed").resolved());
        EXPECT_EQ(labels[0]->font(), style::Typography::heading());
        for (std::size_t i = 0; i < c.texts.size(); ++i)
            EXPECT_EQ(labels[i + 1]->text(), c.texts[i]);
        EXPECT_EQ(labels[1]->font(), style::Typography::body());
        // In the case "backend with both" there are four labels, so index 3 is the path line. A
        // folder text that starts with a slash is not one, because the kind is checked too.
        for (std::size_t i = 0; i < labels.size(); ++i) {
            // Plain text keeps a path or message that looks like markup from being interpreted as
            // such.
            EXPECT_EQ(labels[i]->textFormat(), Qt::PlainText);
            // Only the path line, a backend failure's last, can be selected.
            const bool pathLine = c.failure.kind == Failure::Kind::backend &&
                                  i + 1 == labels.size() && labels[i]->text().startsWith('/');
            EXPECT_EQ(labels[i]->textInteractionFlags(),
                      pathLine ? Qt::TextInteractionFlags(Qt::TextSelectableByMouse)
                               : Qt::TextInteractionFlags(Qt::NoTextInteraction));
            if (pathLine) {
                EXPECT_EQ(labels[i]->font(), style::Typography::numeric());
            }
        }
    }
}

TEST(StartupFailure, LongTextsWrapWithin420PointsFromTheLeadingEdge) {
    for (style::Ground ground : style::kAllGrounds) {
        Shown<StartupFailure> s(
            ground, backendFailure({{"path", std::string("/home/someone/Pictures/2024/Iceland/"
                                                         "Day 3 - Jokulsarlon/DSC_0412.NEF")}}));
        Shown<StartupFailure> folder(ground, folderFailure(kLongText));
        for (StartupFailure* card : {s.view, folder.view}) {
            // 420 points of text and 28 on either side: 476.
            EXPECT_EQ(card->card()->width(), 420 + 2 * 28);
            for (design::TextLabel* label : card->labels()) {
                // Even a short heading takes the full width, so all labels share one leading edge.
                EXPECT_EQ(label->width(), 420);
                EXPECT_EQ(label->mapTo(card->card(), QPoint(0, 0)).x(), 28);
            }
        }
        design::TextLabel* body = folder.view->labels()[1];
        const QFontMetricsF metrics(body->font());
        // More than two line spacings means at least a third line. The next check shows that the
        // text would not have fitted on one.
        EXPECT_GT(body->height(), 2 * metrics.lineSpacing());
        EXPECT_GT(metrics.horizontalAdvance(kLongText), 420.0);
        // The heading 28 points below the card's top, 8 above the text.
        EXPECT_EQ(folder.view->labels()[0]->mapTo(folder.view->card(), QPoint(0, 0)).y(), 28);
        // QRect::bottom() is the last row inside, hence the extra 1: a heading whose bottom is 47
        // and a text at 56 leave rows 48 to 55 free, which is 8.
        EXPECT_EQ(body->y() - folder.view->labels()[0]->geometry().bottom() - 1, 8);
        testing::saveShot(s.scene.grab(),
                          "shell_startup_failure_backend_path_" + testing::groundName(ground));
        testing::saveShot(folder.scene.grab(),
                          "shell_startup_failure_folder_" + testing::groundName(ground));
        Shown<StartupFailure> plain(ground, backendFailure({}));
        testing::saveShot(plain.scene.grab(),
                          "shell_startup_failure_backend_" + testing::groundName(ground));
    }
}

TEST(EmptyWorkspace, TitleAndMessageCentredTheMessageWrappingWithin360) {
    for (style::Ground ground : style::kAllGrounds) {
        Shown<EmptyWorkspace> s(ground, appText("app.develop.empty.title"),
                                appText("app.develop.empty.message"));
        Shown<EmptyWorkspace> wide(ground, appText("app.develop.empty.title"),
                                   client::LocalizedText{"Palomir", kLongText});
        for (EmptyWorkspace* view : {s.view, wide.view}) {
            design::Card* card = view->card();
            EXPECT_EQ(card->width(), 360 + 2 * 28);
            EXPECT_EQ(view->message()->width(), 360);
            // The card is 360 + 2 * 28 = 416 wide, so its centre is at 208. The checks allow 1
            // because QRect::center() rounds to whole points.
            const int centre = card->width() / 2;
            EXPECT_NEAR(view->title()->mapTo(card, view->title()->rect().center()).x(), centre, 1);
            EXPECT_NEAR(view->message()->mapTo(card, view->message()->rect().center()).x(), centre,
                        1);
            EXPECT_EQ(view->title()->font(), style::Typography::heading());
            EXPECT_EQ(view->message()->font(), style::Typography::body());
            // The mask leaves out the vertical part of the alignment, which this test does not
            // fix.
            EXPECT_EQ(view->message()->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
            // The casts give the braced list a single element type.
            for (QLabel* label :
                 {static_cast<QLabel*>(view->title()), static_cast<QLabel*>(view->message())}) {
                EXPECT_EQ(label->textFormat(), Qt::PlainText);
                EXPECT_EQ(label->textInteractionFlags(),
                          Qt::TextInteractionFlags(Qt::NoTextInteraction));
            }
            EXPECT_EQ(view->title()->mapTo(card, QPoint(0, 0)).y(), 28);
        }
        EXPECT_EQ(s.view->title()->text(), appText("app.develop.empty.title").resolved());
        EXPECT_GT(wide.view->message()->height(),
                  2 * QFontMetricsF(style::Typography::body()).lineSpacing());
        testing::saveShot(s.scene.grab(), "shell_empty_workspace_" + testing::groundName(ground));
        testing::saveShot(wide.scene.grab(),
                          "shell_empty_workspace_long_" + testing::groundName(ground));
    }
}

}  // namespace
}  // namespace palomir::shell
