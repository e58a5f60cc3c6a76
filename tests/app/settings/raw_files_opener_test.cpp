// The default opener of camera RAW files: which declared types count, how
// the mimeapps.list files are read in the XDG order, and how the user's own
// file is rewritten, over real files in private XDG folders.
#include "palomir/settings/raw_files_opener.hpp"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <map>

namespace palomir::settings {
namespace {

// The opener tests build their type lists from these three, so each has to be one that
// rawContentTypes keeps. A type it dropped would vanish from opener.types() and change every
// expected registration.
const QString dng = QStringLiteral("image/x-adobe-dng");
const QString cr2 = QStringLiteral("image/x-canon-cr2");
const QString nef = QStringLiteral("image/x-nikon-nef");

// A file that cannot be opened reads as an empty text, so a missing file shows up as a mismatch in
// the caller's comparison, not as an error of its own.
QString readText(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Makes the missing parent folders and replaces any earlier content; the file is closed, and so
// flushed, when the helper returns. The ASSERT macros need a function returning void, and a
// failure here leaves only the helper: the calling test goes on.
void writeText(const QString& path, const QString& text) {
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(text.toUtf8());
}

// The lines of a defaults group naming `application` first for every type.
QString defaultsFor(const QStringList& types, const QString& application) {
    // For {dng, cr2} and gimp.desktop the header is followed by image/x-adobe-dng=gimp.desktop;
    // and image/x-canon-cr2=gimp.desktop; each on its own line. With no types only the header is
    // left.
    QString text = QStringLiteral("[Default Applications]\n");
    for (const QString& type : types)
        text += type + QLatin1Char('=') + application + QStringLiteral(";\n");
    return text;
}

TEST(DeclaredTypes, AreTheDesktopEntrysListWithEveryRawTypeKnownAndRawFirst) {
    // The path is a macro that has to expand to a string literal, since QStringLiteral takes
    // nothing else.
    QFile list(QStringLiteral(PALOMIR_DECLARED_TYPES_FILE));
    ASSERT_TRUE(list.open(QIODevice::ReadOnly));
    QStringList lines;
    for (const QString& line : QString::fromUtf8(list.readAll()).split(QLatin1Char('\n'))) {
        // The # is looked for before trimming, so a comment line must have it in the first column;
        // the types themselves may be indented.
        if (!line.trimmed().isEmpty() && !line.startsWith(QLatin1Char('#')))
            lines.append(line.trimmed());
    }
    // List equality compares the order as well, so a type moved within the file must move in
    // declaredTypes() too.
    EXPECT_EQ(declaredTypes(), lines);
    // Every type but the four picture formats at the end is a RAW type that
    // the MIME database knows.
    const QStringList pictures{QStringLiteral("image/jpeg"), QStringLiteral("image/png"),
                               QStringLiteral("image/tiff"), QStringLiteral("image/heif")};
    // An ASSERT, because the next check cuts the last four entries off and means nothing unless
    // they are exactly these pictures in this order.
    ASSERT_EQ(declaredTypes().mid(declaredTypes().size() - 4), pictures);
    EXPECT_EQ(RawFilesOpener::rawContentTypes(declaredTypes()),
              declaredTypes().mid(0, declaredTypes().size() - 4));
}

TEST(RawContentTypes, KeepKnownRawTypesInOrderWithRepeats) {
    // Of the two invented names, one merely resembles the RAW family's: looking like a RAW type is
    // not enough to be kept. The two pictures are known types, yet not RAW.
    const QStringList declared{dng,
                               QStringLiteral("image/jpeg"),
                               QStringLiteral("image/x-palomir-unheard-of"),
                               cr2,
                               QStringLiteral("image/x-dcraw-not"),
                               dng,
                               QStringLiteral("image/png")};
    // The second dng stays. Repeats are not folded here, and that is why makeDefault later
    // registers a repeated type twice.
    EXPECT_EQ(RawFilesOpener::rawContentTypes(declared), (QStringList{dng, cr2, dng}));
    EXPECT_TRUE(RawFilesOpener::rawContentTypes({QStringLiteral("image/jpeg")}).isEmpty());
}

TEST(MimeAppsText, TheFirstNamedDefaultOfAType) {
    // An expected nullopt means that the text names no default for the type at all, which lets the
    // search go on to a less important file.
    struct Case {
        const char* name;
        const char* text;
        std::optional<QString> expected;
    };
    // The key has to match whole: image/x-adobe-dng-x does not answer for image/x-adobe-dng.
    // Spaces around the key and the value, and a carriage return, are trimmed. An empty value does
    // not end the search, so a later group with the same heading can still name darktable.desktop.
    const Case cases[] = {
        {"empty", "", std::nullopt},
        {"first of the list",
         "[Default Applications]\nimage/x-adobe-dng=palomir.desktop;gimp.desktop;\n",
         QStringLiteral("palomir.desktop")},
        {"another first",
         "[Default Applications]\nimage/x-adobe-dng=gimp.desktop;palomir.desktop;\n",
         QStringLiteral("gimp.desktop")},
        {"spaces and no semicolon",
         "[Default Applications]\n  image/x-adobe-dng = palomir.desktop\r\n",
         QStringLiteral("palomir.desktop")},
        {"only added associations", "[Added Associations]\nimage/x-adobe-dng=palomir.desktop;\n",
         std::nullopt},
        {"another type only", "[Default Applications]\nimage/x-adobe-dng-x=palomir.desktop;\n",
         std::nullopt},
        {"an empty value, then a line that names one",
         "[Default Applications]\nimage/x-adobe-dng=;\n[Default "
         "Applications]\nimage/x-adobe-dng=darktable.desktop\n",
         QStringLiteral("darktable.desktop")},
        {"a comment", "[Default Applications]\n# image/x-adobe-dng=gimp.desktop;\n", std::nullopt},
        {"after another group",
         "[Default Applications]\ntext/plain=vim.desktop\n[Removed Associations]\n"
         "image/x-adobe-dng=gimp.desktop;\n",
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(defaultApplication(QString::fromUtf8(c.text), dng), c.expected);
    }
}

TEST(MimeAppsText, ARewriteSetsTheTypeFirstAndKeepsEveryOtherLine) {
    struct Case {
        const char* name;
        const char* before;
        const char* after;
    };
    // A type without a line gets one after the last non-blank line of the first defaults group,
    // and a missing group is appended behind a blank line. An existing line is edited where it
    // stands, even in a later group: gimp;palomir;darktable becomes palomir;gimp;darktable, so the
    // program moves to the front and is not listed twice. A last line without a line break gets
    // one.
    const Case cases[] = {
        {"no file", "", "[Default Applications]\nimage/x-adobe-dng=palomir.desktop;\n"},
        {"other groups only", "[Added Associations]\ntext/plain=vim.desktop;",
         "[Added Associations]\ntext/plain=vim.desktop;\n\n[Default "
         "Applications]\nimage/x-adobe-dng=palomir.desktop;\n"},
        {"into the first defaults group, before its blank lines",
         "# mine\n[Default Applications]\ntext/plain=vim.desktop;\n\n[Added "
         "Associations]\nimage/png=gimp.desktop;\n"
         "[Default Applications]\nimage/jpeg=eog.desktop;\n",
         "# mine\n[Default "
         "Applications]\ntext/plain=vim.desktop;\nimage/x-adobe-dng=palomir.desktop;\n\n"
         "[Added Associations]\nimage/png=gimp.desktop;\n[Default "
         "Applications]\nimage/jpeg=eog.desktop;\n"},
        {"the type's own line, its applications after",
         "[Default "
         "Applications]\nimage/x-adobe-dng=gimp.desktop;palomir.desktop;darktable.desktop\ntext/"
         "plain=vim.desktop;\n",
         "[Default "
         "Applications]\nimage/x-adobe-dng=palomir.desktop;gimp.desktop;darktable.desktop;\n"
         "text/plain=vim.desktop;\n"},
        {"the line in a later defaults group",
         "[Default Applications]\ntext/plain=vim.desktop;\n[Default "
         "Applications]\nimage/x-adobe-dng=gimp.desktop;\n",
         "[Default Applications]\ntext/plain=vim.desktop;\n[Default Applications]\n"
         "image/x-adobe-dng=palomir.desktop;gimp.desktop;\n"},
        {"already so", "[Default Applications]\nimage/x-adobe-dng=palomir.desktop;\n",
         "[Default Applications]\nimage/x-adobe-dng=palomir.desktop;\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString after = withDefaultApplication(QString::fromUtf8(c.before), dng,
                                                     QStringLiteral("palomir.desktop"));
        // Compared as std::string, which GoogleTest prints as readable text when the two differ.
        EXPECT_EQ(after.toStdString(), c.after);
        // Whatever the layout, the reader must find what the writer has just put in; the two
        // functions have to agree on which group and line count.
        EXPECT_EQ(defaultApplication(after, dng), QStringLiteral("palomir.desktop"));
    }
}

TEST(XdgPlaces, MimeAppsFilesInTheirOrderDesktopFilesFirst) {
    // The fields are filled by position: configHome, configDirs, dataHome, dataDirs, desktops. The
    // slash at the end of /d2/ is there to show that the joined paths do not get a double one.
    const XdgPlaces places{QStringLiteral("/c"),
                           {QStringLiteral("/d1"), QStringLiteral("/d2/")},
                           QStringLiteral("/h"),
                           {QStringLiteral("/s")},
                           {QStringLiteral("kde"), QStringLiteral("gnome")}};
    // Five folders with three names each give 15 files. All configuration folders come before the
    // data folders, whose files lie in an applications subfolder. Within a folder the desktops
    // keep their own order and the common file comes last.
    EXPECT_EQ(
        places.mimeAppsFiles(),
        (QStringList{"/c/kde-mimeapps.list", "/c/gnome-mimeapps.list", "/c/mimeapps.list",
                     "/d1/kde-mimeapps.list", "/d1/gnome-mimeapps.list", "/d1/mimeapps.list",
                     "/d2/kde-mimeapps.list", "/d2/gnome-mimeapps.list", "/d2/mimeapps.list",
                     "/h/applications/kde-mimeapps.list", "/h/applications/gnome-mimeapps.list",
                     "/h/applications/mimeapps.list", "/s/applications/kde-mimeapps.list",
                     "/s/applications/gnome-mimeapps.list", "/s/applications/mimeapps.list"}));
    // The file to be rewritten is the common one even when desktops are set, so a desktop file
    // beside it can still override what is written there.
    EXPECT_EQ(places.userMimeAppsFile(), QStringLiteral("/c/mimeapps.list"));
}

// Sets variables for the test's length and gives the old values back.
class Environment {
  public:
    // A null value unsets the variable, while an empty string sets it to empty; the tests need
    // both. emplace does nothing for a name already present, so setting a variable twice still
    // keeps the value from before the first call.
    void set(const char* name, const char* value) {
        saved_.emplace(
            name, qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt);
        value ? qputenv(name, value) : qunsetenv(name);
    }
    // Runs also when a failed ASSERT leaves the test early, so later tests in the process see the
    // old variables. An empty optional stands for a variable that was unset, and it is unset again
    // rather than left empty.
    ~Environment() {
        for (const auto& [name, value] : saved_)
            value ? qputenv(name.c_str(), *value) : qunsetenv(name.c_str());
    }

  private:
    std::map<std::string, std::optional<QByteArray>> saved_;
};

TEST(XdgPlaces, FromTheEnvironmentWithDefaultsForWhatIsUnsetEmptyOrRelative) {
    {
        // The inner block ends this Environment before the second one saves anything, so both of
        // them save the values the process started with.
        Environment environment;
        environment.set("XDG_CONFIG_HOME", "/p/config");
        // Split at the colons this gives four parts: "relative", "/p/etc", an empty one and
        // "/p/etc2". The relative and the empty part are dropped, and the other two keep their
        // order.
        environment.set("XDG_CONFIG_DIRS", "relative:/p/etc::/p/etc2");
        environment.set("XDG_DATA_HOME", "/p/data");
        environment.set("XDG_DATA_DIRS", "/p/share");
        // The names are lowered, GNOME to gnome, because they become the front part of file names
        // such as gnome-mimeapps.list.
        environment.set("XDG_CURRENT_DESKTOP", "ubuntu:GNOME");
        const XdgPlaces places = XdgPlaces::fromEnvironment();
        EXPECT_EQ(places.configHome, QStringLiteral("/p/config"));
        EXPECT_EQ(places.configDirs, (QStringList{"/p/etc", "/p/etc2"}));
        EXPECT_EQ(places.dataHome, QStringLiteral("/p/data"));
        EXPECT_EQ(places.dataDirs, (QStringList{"/p/share"}));
        EXPECT_EQ(places.desktops, (QStringList{"ubuntu", "gnome"}));
    }
    Environment environment;
    // A relative home counts as unset and gives the default below the user's home; it is not
    // resolved against the working directory.
    environment.set("XDG_CONFIG_HOME", "relative/config");
    environment.set("XDG_CONFIG_DIRS", "");
    environment.set("XDG_DATA_HOME", nullptr);
    environment.set("XDG_DATA_DIRS", nullptr);
    environment.set("XDG_CURRENT_DESKTOP", nullptr);
    const XdgPlaces places = XdgPlaces::fromEnvironment();
    EXPECT_EQ(places.configHome, QDir::homePath() + QStringLiteral("/.config"));
    EXPECT_EQ(places.configDirs, (QStringList{"/etc/xdg"}));
    EXPECT_EQ(places.dataHome, QDir::homePath() + QStringLiteral("/.local/share"));
    EXPECT_EQ(places.dataDirs, (QStringList{"/usr/local/share", "/usr/share"}));
    EXPECT_TRUE(places.desktops.isEmpty());
}

// Private configuration and data folders, two of each kind besides the
// user's, and the desktop "kde".
class OpenerFolders : public ::testing::Test {
  protected:
    // Only names paths and creates nothing, so every place is missing until a test writes to it.
    // The gnome desktop is left out on purpose: its files must be ignored.
    XdgPlaces places() const {
        return XdgPlaces{path("config"),
                         {path("etc1"), path("etc2")},
                         path("data"),
                         {path("share1"), path("share2")},
                         {QStringLiteral("kde")}};
    }
    QString path(const QString& name) const { return top_.filePath(name); }
    QString userFile() const { return places().userMimeAppsFile(); }

  private:
    // GoogleTest makes a new fixture for each test, so each one gets an empty folder of its own,
    // removed with its content at the end.
    QTemporaryDir top_;
};

TEST_F(OpenerFolders, DefaultsAreReadFromEachPlaceAndTheMostImportantFileDecides) {
    const QStringList types{dng, cr2};
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, QString>> files;
        // True only if palomir.desktop is the deciding default for both types; losing one of them
        // is enough for false.
        bool opens;
    };
    const QString palomir = QStringLiteral("palomir.desktop");
    const QString gimp = QStringLiteral("gimp.desktop");
    // Each type is decided on its own by the first file that names it. In the case of the desktop
    // file that wins, kde-mimeapps.list gives cr2 to gimp, while dng, which it does not mention,
    // still comes from mimeapps.list as palomir: one of two, so false.
    const Case cases[] = {
        {"no file", {}, false},
        {"the user's file", {{"config/mimeapps.list", defaultsFor(types, palomir)}}, true},
        {"the user's desktop file",
         {{"config/kde-mimeapps.list", defaultsFor(types, palomir)}},
         true},
        {"another desktop's file",
         {{"config/gnome-mimeapps.list", defaultsFor(types, palomir)}},
         false},
        {"the second configuration folder",
         {{"etc2/mimeapps.list", defaultsFor(types, palomir)}},
         true},
        {"the user's data",
         {{"data/applications/mimeapps.list", defaultsFor(types, palomir)}},
         true},
        {"the second data folder",
         {{"share2/applications/kde-mimeapps.list", defaultsFor(types, palomir)}},
         true},
        {"one type in each of two places",
         {{"etc1/mimeapps.list", defaultsFor({dng}, palomir)},
          {"share1/applications/mimeapps.list", defaultsFor({cr2}, palomir)}},
         true},
        {"a desktop file wins over the common one of its folder",
         {{"config/mimeapps.list", defaultsFor(types, palomir)},
          {"config/kde-mimeapps.list", defaultsFor({cr2}, gimp)}},
         false},
        {"the user's file wins over the system's",
         {{"config/mimeapps.list", defaultsFor(types, palomir)},
          {"share1/applications/mimeapps.list", defaultsFor(types, gimp)}},
         true},
        {"a desktop file of the system loses to the user's common file",
         {{"config/mimeapps.list", defaultsFor(types, gimp)},
          {"etc1/kde-mimeapps.list", defaultsFor(types, palomir)}},
         false},
        {"one type missing", {{"config/mimeapps.list", defaultsFor({dng}, palomir)}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The files must be there before the opener is built, since its constructor already reads
        // the state and nothing here calls refresh().
        for (const auto& [name, text] : c.files) writeText(path(QString::fromLatin1(name)), text);
        const RawFilesOpener opener(places(), types);
        EXPECT_EQ(opener.opensWithPalomir(), c.opens);
        EXPECT_EQ(opener.isDefaultOpener(dng) && opener.isDefaultOpener(cr2), c.opens);
        EXPECT_FALSE(opener.failed());
        // All cases share the fixture's folder, so a file left behind would take part in the next
        // case.
        for (const auto& [name, text] : c.files) QFile::remove(path(QString::fromLatin1(name)));
    }
}

TEST_F(OpenerFolders, NoRawTypesNeverOpensAndMakingDefaultWritesNothing) {
    RawFilesOpener opener(places(), {QStringLiteral("image/jpeg")});
    EXPECT_TRUE(opener.types().isEmpty());
    opener.makeDefault();
    // "Every type opens with the program" would hold trivially for an empty list; without any RAW
    // type the answer is false all the same.
    EXPECT_FALSE(opener.opensWithPalomir());
    EXPECT_FALSE(opener.failed());
    EXPECT_FALSE(QFile::exists(userFile()));
}

TEST_F(OpenerFolders, MakingDefaultRegistersEveryTypeInOrderAndKeepsForeignLines) {
    // The cr2 line already names two other programs, which must survive behind the new one; the
    // comment, the blank lines and the other groups must come through unchanged.
    const QString foreign = QStringLiteral(
        "# kept by hand\n[Added Associations]\nimage/png=gimp.desktop;\n\n[Default Applications]\n"
        "text/plain=vim.desktop;\nimage/x-canon-cr2=gimp.desktop;darktable.desktop;\n\n[Removed "
        "Associations]\n"
        "image/jpeg=eog.desktop;\n");
    writeText(userFile(), foreign);
    QStringList registered;
    // The last argument is a list of callbacks, here a single one, called with each type in turn.
    // It holds a reference to registered, which therefore has to outlive the opener. The JPEG type
    // is filtered out before any of this.
    RawFilesOpener opener(places(), {dng, QStringLiteral("image/jpeg"), cr2, dng, nef},
                          {[&registered](const QString& type) { registered.append(type); }});
    EXPECT_FALSE(opener.opensWithPalomir());
    QSignalSpy changes(&opener, &RawFilesOpener::stateChanged);

    opener.makeDefault();
    // The repeated type is registered twice, and written once.
    EXPECT_EQ(registered, (QStringList{dng, cr2, dng, nef}));
    EXPECT_TRUE(opener.opensWithPalomir());
    EXPECT_FALSE(opener.failed());
    // Four registrations give one signal: listeners hear of the finished result, not of each type.
    EXPECT_EQ(changes.count(), 1);
    // The cr2 line is changed where it stands. dng and then nef have no line yet, so each goes to
    // the end of the group, before the blank line, which leaves them in the order of registration.
    EXPECT_EQ(
        readText(userFile()).toStdString(),
        "# kept by hand\n[Added Associations]\nimage/png=gimp.desktop;\n\n[Default Applications]\n"
        "text/plain=vim.desktop;\nimage/"
        "x-canon-cr2=palomir.desktop;gimp.desktop;darktable.desktop;\n"
        "image/x-adobe-dng=palomir.desktop;\nimage/x-nikon-nef=palomir.desktop;\n\n[Removed "
        "Associations]\n"
        "image/jpeg=eog.desktop;\n");
    // Nothing is left behind in the folder but the file.
    EXPECT_EQ(QDir(path("config")).entryList(QDir::Files | QDir::Hidden),
              QStringList{"mimeapps.list"});
}

TEST_F(OpenerFolders, ALinkedFileStaysALinkAndItsTargetIsRewritten) {
    writeText(path("dotfiles/mimeapps.list"),
              QStringLiteral("[Default Applications]\ntext/plain=vim.desktop;\n"));
    // writeText has made only the dotfiles folder, and the link needs its own folder to exist.
    ASSERT_TRUE(QDir().mkpath(path("config")));
    ASSERT_TRUE(QFile::link(path("dotfiles/mimeapps.list"), userFile()));
    RawFilesOpener opener(places(), {dng});
    opener.makeDefault();
    EXPECT_TRUE(opener.opensWithPalomir());
    // Putting a new file in the place of the link would leave a plain file here and the target
    // untouched, cutting the user's file off from the folder it is kept in.
    EXPECT_TRUE(QFileInfo(userFile()).isSymLink());
    EXPECT_EQ(
        readText(path("dotfiles/mimeapps.list")).toStdString(),
        "[Default Applications]\ntext/plain=vim.desktop;\nimage/x-adobe-dng=palomir.desktop;\n");
}

TEST_F(OpenerFolders, AFolderThatCannotBeWrittenFailsAndTheOtherPlacesStillCount) {
    struct Case {
        const char* name;
        // Puts the obstacle in place, given the path of the configuration folder.
        std::function<void(const QString& config)> block;
    };
    // The tests may run as root, whom permissions do not stop: the folder is
    // blocked by what stands in the way.
    const Case cases[] = {
        {"a file where the folder would be",
         [](const QString& config) { writeText(config, QStringLiteral("x")); }},
        {"a folder where the file would be",
         [](const QString& config) {
             // Here the configuration folder itself is fine, but mimeapps.list is a folder and
             // cannot be replaced by the rewritten file.
             ASSERT_TRUE(QDir().mkpath(config + QStringLiteral("/mimeapps.list")));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A folder for each case, as the obstacle of one would stand in the way of the next. The
        // fixture's own places are not used.
        QTemporaryDir top;
        // Without data folders and desktops, just config/mimeapps.list and etc/mimeapps.list can
        // decide.
        XdgPlaces places{top.filePath(QStringLiteral("config")),
                         {top.filePath(QStringLiteral("etc"))},
                         {},
                         {},
                         {}};
        c.block(places.configHome);
        // The system's file already names the program for the second type.
        writeText(top.filePath(QStringLiteral("etc/mimeapps.list")),
                  defaultsFor({cr2}, QStringLiteral("palomir.desktop")));
        RawFilesOpener opener(places, {dng, cr2});
        opener.makeDefault();
        // The state is still read after a failure: no file names dng, so it is not the program's,
        // while cr2 is through the system's file. One of two is not enough for opensWithPalomir().
        EXPECT_TRUE(opener.failed());
        EXPECT_FALSE(opener.opensWithPalomir());
        EXPECT_FALSE(opener.isDefaultOpener(dng));
        EXPECT_TRUE(opener.isDefaultOpener(cr2));
    }
}

TEST_F(OpenerFolders, ARefusedTypeLeavesTheRestRegisteredAndALaterRunClearsTheFailure) {
    const QString config = path("config");
    const QString away = path("config-away");
    // The second of three rewrites meets a file where the folder was.
    int done = 0;
    // The callback runs after each type's rewrite, whether or not that succeeded. After dng it
    // moves the folder away and puts a file there, so cr2 fails; after cr2 it brings the folder
    // back, with the dng line still in it, so nef is written.
    RawFilesOpener opener(places(), {dng, cr2, nef}, {[&](const QString&) {
                              ++done;
                              if (done == 1) {
                                  ASSERT_TRUE(QDir().rename(config, away));
                                  writeText(config, QStringLiteral("in the way"));
                              } else if (done == 2) {
                                  ASSERT_TRUE(QFile::remove(config));
                                  ASSERT_TRUE(QDir().rename(away, config));
                              }
                          }});
    QSignalSpy changes(&opener, &RawFilesOpener::stateChanged);
    opener.makeDefault();
    // Three calls for three types: the refused one is reported to the callback as well.
    EXPECT_EQ(done, 3);
    EXPECT_TRUE(opener.failed());
    EXPECT_FALSE(opener.opensWithPalomir());
    EXPECT_TRUE(opener.isDefaultOpener(dng));
    EXPECT_FALSE(opener.isDefaultOpener(cr2));
    EXPECT_TRUE(opener.isDefaultOpener(nef));
    EXPECT_EQ(changes.count(), 1);

    // The count already stands at 3, so the callback only counts on and moves nothing, and all
    // three types can be written.
    opener.makeDefault();
    EXPECT_FALSE(opener.failed());
    EXPECT_TRUE(opener.opensWithPalomir());
    // The run that clears the failure signals twice, which takes the count from 1 to 3.
    EXPECT_EQ(changes.count(), 3);
}

TEST_F(OpenerFolders, AnotherApplicationMadeDefaultForOneTypeShowsAtTheNextRefresh) {
    RawFilesOpener opener(places(), {dng, cr2});
    opener.makeDefault();
    ASSERT_TRUE(opener.opensWithPalomir());
    // Another program registers itself its own way: a desktop file of the
    // user's that now names it for one type.
    writeText(path("config/kde-mimeapps.list"),
              defaultsFor({cr2}, QStringLiteral("darktable.desktop")));
    // The answer is the one kept from the last reading; a file changed from outside does not show
    // until refresh().
    EXPECT_TRUE(opener.opensWithPalomir());
    QSignalSpy changes(&opener, &RawFilesOpener::stateChanged);
    // The kde file ranks before the mimeapps.list that makeDefault wrote, so cr2 now goes to
    // darktable and the answer turns false.
    opener.refresh();
    EXPECT_FALSE(opener.opensWithPalomir());
    EXPECT_EQ(changes.count(), 1);
    opener.refresh();
    // A refresh that finds the same state stays silent.
    EXPECT_EQ(changes.count(), 1);
}

}  // namespace
}  // namespace palomir::settings
