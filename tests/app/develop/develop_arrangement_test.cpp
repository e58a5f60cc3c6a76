/*
 * Checks how the develop view's arrangement is read from a preference store, written back, reset,
 * and applied to the order of groups and adjustments. An arrangement reads its eight keys once,
 * when it is made, and from then on only writes, so tests seed the store first and make a second
 * arrangement to see what was kept. The same table of stored values is read once from memory and
 * once from a settings file written by hand. Drawer, tool names and the dragged item live only in
 * the object. The later tests apply the saved orders to a small catalogue and move items within
 * it.
 */
#include "palomir/develop/develop_arrangement.hpp"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <cmath>
#include <limits>
#include <memory>

#include "catalogue.hpp"
#include "palomir/client/memory_preference_store.hpp"
#include "palomir/client/preference_text.hpp"
#include "palomir/client/settings_preference_store.hpp"
#include "qt_printers.hpp"

namespace palomir::develop {

// Failure messages name the item by its drag text.
void PrintTo(const DevelopArrangement::Dragged& item, std::ostream* out) {
    *out << item.dragText().toStdString();
}

namespace {

using client::PreferenceList;
using client::PreferenceValue;
using Dragged = DevelopArrangement::Dragged;
using testing::catalogue;
using testing::describe;

// Every read, and every write and removal, in order, over values kept in
// memory.
class RecordingStore final : public client::PreferenceStore {
  public:
    std::optional<PreferenceValue> value(const QString& key) const override {
        // Recorded although the method is const, which is why the list of reads is mutable.
        reads.push_back(key);
        return memory.value(key);
    }
    void set(const std::optional<PreferenceValue>& value, const QString& key) override {
        // Writing no value is logged apart from a removal, so a test can tell that the arrangement
        // removes a key rather than setting it to nothing.
        calls.push_back((value ? "set " : "set none ") + key);
        memory.set(value, key);
    }
    void removeValue(const QString& key) override {
        calls.push_back("remove " + key);
        memory.removeValue(key);
    }

    // Public so that a test can seed or inspect values here without leaving a trace in the
    // recorded calls.
    client::MemoryPreferenceStore memory;
    QStringList calls;
    mutable QStringList reads;
};

// Listed in the order in which an arrangement reads them; a test compares its reads with this
// list, so the order here is part of what is checked.
const QStringList allKeys = {"develop.filmstrip",           "develop.openGroups",
                             "develop.mask.openGroups",     "develop.foldedAdjustments",
                             "develop.film.foldedSections", "develop.crop.customRatio",
                             "develop.groupOrder",          "develop.adjustmentOrder"};

// The typed user store in the test's private configuration folder, emptied of
// the arrangement's keys before each test.
class ArrangementOverSettings : public ::testing::Test {
  protected:
    void SetUp() override {
        // The settings outlive a test, so a key left by one would be read as a stored value by the
        // next.
        for (const QString& key : allKeys) store.removeValue(key);
    }

    client::SettingsPreferenceStore store;
};

// The dragged item is left out on purpose of the callers: reset keeps it, so each test that cares
// checks it by itself.
void expectStartingValues(const DevelopArrangement& arrangement) {
    EXPECT_TRUE(arrangement.showsFilmstrip());
    EXPECT_EQ(arrangement.drawer(), std::nullopt);
    EXPECT_FALSE(arrangement.showsToolNames());
    EXPECT_EQ(arrangement.openGroups(), (std::set<int>{1, 2}));
    EXPECT_EQ(arrangement.openMaskGroups(), (std::set<int>{1, 2, 3}));
    EXPECT_EQ(arrangement.foldedAdjustments(), (std::set<QString>{"hot_pixels"}));
    EXPECT_TRUE(arrangement.foldedFilmSections().empty());
    EXPECT_EQ(arrangement.customCropRatio(), std::nullopt);
    EXPECT_TRUE(arrangement.groupOrder().empty());
    EXPECT_TRUE(arrangement.adjustmentOrder().empty());
}

TEST_F(ArrangementOverSettings, AnEmptyStoreGivesTheStartingArrangementAndWritesNothing) {
    const DevelopArrangement arrangement(store);
    expectStartingValues(arrangement);
    EXPECT_EQ(arrangement.dragged(), std::nullopt);
    // Starting values are taken without being stored; a key appears only once something is
    // assigned.
    for (const QString& key : allKeys)
        EXPECT_EQ(store.value(key), std::nullopt) << key.toStdString();
}

// Values are given unsorted and with a repeat to tell the two kinds of list apart: the open groups
// {6, 3} are a set and come back as 3, 6, while the group order 3, 1, 2, 3 keeps its sequence and
// its second 3.
TEST_F(ArrangementOverSettings, EveryAssignmentIsReadBackByTheNextArrangement) {
    {
        DevelopArrangement arrangement(store);
        arrangement.setShowsFilmstrip(false);
        arrangement.setOpenGroups({6, 3});
        arrangement.setOpenMaskGroups({});
        arrangement.setFoldedAdjustments({"tone", "exposure"});
        arrangement.setFoldedFilmSections({"stocks"});
        arrangement.setCustomCropRatio(CropProportion::Kind::ratio(2.39, 1));
        arrangement.setGroupOrder({3, 1, 2, 3});
        arrangement.setAdjustmentOrder({"tone", "exposure"});
        // Neither of these is kept.
        arrangement.setDrawer(Drawer::film);
        arrangement.setShowsToolNames(true);
    }
    // The stored forms: sets ascending, orders as given, the ratio's sides in
    // their order.
    EXPECT_EQ(store.value("develop.filmstrip"), PreferenceValue(false));
    EXPECT_EQ(store.value("develop.openGroups"), PreferenceValue(PreferenceList{3, 6}));
    EXPECT_EQ(store.value("develop.mask.openGroups"), PreferenceValue(PreferenceList{}));
    EXPECT_EQ(store.value("develop.foldedAdjustments"),
              PreferenceValue(PreferenceList{"exposure", "tone"}));
    EXPECT_EQ(store.value("develop.crop.customRatio"), PreferenceValue(PreferenceList{2.39, 1.0}));
    EXPECT_EQ(store.value("develop.groupOrder"), PreferenceValue(PreferenceList{3, 1, 2, 3}));

    // Written out before a second store is opened, so the values below come back through a store
    // that never saw the assignments.
    store.sync();
    client::SettingsPreferenceStore reopened;
    const DevelopArrangement next(reopened);
    EXPECT_FALSE(next.showsFilmstrip());
    EXPECT_EQ(next.openGroups(), (std::set<int>{3, 6}));
    EXPECT_TRUE(next.openMaskGroups().empty());
    EXPECT_EQ(next.foldedAdjustments(), (std::set<QString>{"exposure", "tone"}));
    EXPECT_EQ(next.foldedFilmSections(), (std::set<QString>{"stocks"}));
    EXPECT_EQ(next.customCropRatio(), CropProportion::Kind::ratio(2.39, 1));
    EXPECT_EQ(next.groupOrder(), (std::vector<int>{3, 1, 2, 3}));
    EXPECT_EQ(next.adjustmentOrder(), (std::vector<QString>{"tone", "exposure"}));
    // The drawer and the tool names were assigned above, yet they start afresh, since they have no
    // key.
    EXPECT_EQ(next.drawer(), std::nullopt);
    EXPECT_FALSE(next.showsToolNames());
}

struct WrongForm {
    const char* name;
    const char* key;
    // A well-formed preference value, only of a type or range its key does not accept.
    PreferenceValue stored;
};

TEST_F(ArrangementOverSettings, ValuesOfAnotherFormGiveTheStartingValues) {
    // A list is taken whole or not at all: {3, "4"} does not give group 3. Types are not converted
    // either: the number 0 is not a false filmstrip, 3.0 is no group number, and 1 shifted by 40
    // is an integer but does not fit an int. A ratio needs exactly two positive numbers.
    const WrongForm cases[] = {
        {"filmstripText", "develop.filmstrip", "false"},
        {"filmstripNumber", "develop.filmstrip", 0},
        {"openGroupsTexts", "develop.openGroups", PreferenceList{"1", "2"}},
        {"openGroupsMixed", "develop.openGroups", PreferenceList{3, "4"}},
        {"openGroupsDoubles", "develop.openGroups", PreferenceList{3.0}},
        {"openGroupsTooLarge", "develop.openGroups", PreferenceList{std::int64_t{1} << 40}},
        {"maskGroupsNumber", "develop.mask.openGroups", 3},
        {"foldedNumbers", "develop.foldedAdjustments", PreferenceList{1}},
        {"foldedText", "develop.foldedAdjustments", "tone"},
        {"filmSectionsMixed", "develop.film.foldedSections", PreferenceList{"a", true}},
        {"ratioZero", "develop.crop.customRatio", PreferenceList{0, 1}},
        {"ratioOneNumber", "develop.crop.customRatio", PreferenceList{1}},
        {"ratioThreeNumbers", "develop.crop.customRatio", PreferenceList{1, 2, 3}},
        {"ratioText", "develop.crop.customRatio", "3:2"},
        {"ratioNegative", "develop.crop.customRatio", PreferenceList{-3.0, 2.0}},
        {"ratioTexts", "develop.crop.customRatio", PreferenceList{"3", "2"}},
        {"groupOrderMixed", "develop.groupOrder", PreferenceList{1, 2.5}},
        {"adjustmentOrderMixed", "develop.adjustmentOrder", PreferenceList{"tone", 2}},
        {"adjustmentOrderMap", "develop.adjustmentOrder",
         client::PreferenceMap{{"tone", "exposure"}}},
    };
    for (const WrongForm& c : cases) {
        SCOPED_TRACE(c.name);
        store.set(c.stored, c.key);
        // The check covers all fields, so it also shows that one unusable value does not disturb
        // the others.
        expectStartingValues(DevelopArrangement(store));
        // Nothing is rewritten by reading.
        EXPECT_EQ(store.value(c.key), c.stored);
        // Removed so that the next case starts with only its own key set.
        store.removeValue(c.key);
    }
}

TEST_F(ArrangementOverSettings, HandWrittenEntriesReadAsTextAndGiveTheStartingValues) {
    {
        // As a person would write them into the file: no typed form.
        QSettings raw(store.fileName(), QSettings::IniFormat);
        // A plain string, unlike the false that the store writes itself, so it must not switch the
        // filmstrip off.
        raw.setValue("develop.filmstrip", "false");
        raw.setValue("develop.openGroups", QStringList{"3", "4"});
        raw.setValue("develop.crop.customRatio", QVariantList{3, 2});
        raw.setValue("develop.groupOrder", "1, 2");
        // Written to the file before the second store opens it.
        raw.sync();
    }
    client::SettingsPreferenceStore reopened;
    expectStartingValues(DevelopArrangement(reopened));
}

// What an arrangement read at its creation, field by field; starting values
// unless a case says otherwise.
struct ReadBack {
    // The defaults repeat the starting values, so a case names only the fields that differ, and an
    // empty expectation means that nothing stored was accepted.
    bool showsFilmstrip = true;
    std::set<int> openGroups{1, 2};
    std::set<int> openMaskGroups{1, 2, 3};
    std::set<QString> foldedAdjustments{"hot_pixels"};
    std::set<QString> foldedFilmSections{};
    std::optional<CropProportion::Kind> customCropRatio{};
    std::vector<int> groupOrder{};
    std::vector<QString> adjustmentOrder{};
};

// Unlike expectStartingValues this also expects no dragged item, which holds for each arrangement
// that was only just made.
void expectReadBack(const DevelopArrangement& arrangement, const ReadBack& expected) {
    EXPECT_EQ(arrangement.showsFilmstrip(), expected.showsFilmstrip);
    EXPECT_EQ(arrangement.openGroups(), expected.openGroups);
    EXPECT_EQ(arrangement.openMaskGroups(), expected.openMaskGroups);
    EXPECT_EQ(arrangement.foldedAdjustments(), expected.foldedAdjustments);
    EXPECT_EQ(arrangement.foldedFilmSections(), expected.foldedFilmSections);
    EXPECT_EQ(arrangement.customCropRatio(), expected.customCropRatio);
    EXPECT_EQ(arrangement.groupOrder(), expected.groupOrder);
    EXPECT_EQ(arrangement.adjustmentOrder(), expected.adjustmentOrder);
    EXPECT_EQ(arrangement.drawer(), std::nullopt);
    EXPECT_FALSE(arrangement.showsToolNames());
    EXPECT_EQ(arrangement.dragged(), std::nullopt);
}

// Stored entries in their typed text form, as the user store's file holds them.
struct StoredCase {
    const char* name;
    // Pairs of a key and its text; keys not listed stay absent from the store.
    std::vector<std::pair<const char*, const char*>> entries;
    ReadBack expected;
};

// Each text is an object whose single key tells the form of the value, such as i for an integer, d
// for a double and l for a list. An empty list is a value of its own: it closes all groups, where
// a missing key opens 1 and 2. Group numbers must be integers, while ratio sides may be integers
// or doubles. Sides 2 and 3 read as 3:2, and -3 with -2 is refused although the quotient is
// positive.
const StoredCase storedCases[] = {
    {"missingKeys", {{"library.rowHeight", R"({"i":150})"}}, {}},
    {"wellFormed",
     {{"develop.filmstrip", R"({"b":false})"},
      {"develop.openGroups", R"({"l":[{"i":6},{"i":3},{"i":6}]})"},
      {"develop.mask.openGroups", R"({"l":[{"i":4}]})"},
      {"develop.foldedAdjustments", R"({"l":[{"s":"tone"},{"s":"exposure"}]})"},
      {"develop.film.foldedSections", R"({"l":[{"s":"stocks"}]})"},
      {"develop.crop.customRatio", R"({"l":[{"d":1.5},{"i":1}]})"},
      {"develop.groupOrder", R"({"l":[{"i":3},{"i":1},{"i":3}]})"},
      {"develop.adjustmentOrder", R"({"l":[{"s":"tone"},{"s":"hsl"}]})"}},
     {.showsFilmstrip = false,
      .openGroups = {3, 6},
      .openMaskGroups = {4},
      .foldedAdjustments = {"exposure", "tone"},
      .foldedFilmSections = {"stocks"},
      .customCropRatio = CropProportion::Kind::ratio(1.5, 1),
      .groupOrder = {3, 1, 3},
      .adjustmentOrder = {"tone", "hsl"}}},
    {"textsWhereNumbersBelong",
     {{"develop.filmstrip", R"({"s":"false"})"},
      {"develop.openGroups", R"({"s":"3"})"},
      {"develop.mask.openGroups", R"({"l":[{"i":4},{"s":"5"}]})"},
      {"develop.crop.customRatio", R"({"s":"3:2"})"},
      {"develop.groupOrder", R"({"s":"1, 2"})"}},
     {}},
    {"numbersWhereOthersBelong",
     {{"develop.filmstrip", R"({"i":0})"},
      {"develop.openGroups", R"({"l":[{"d":3}]})"},
      {"develop.foldedAdjustments", R"({"l":[{"i":1}]})"},
      {"develop.film.foldedSections", R"({"i":1})"},
      {"develop.adjustmentOrder", R"({"l":[{"s":"tone"},{"i":2}]})"}},
     {}},
    {"emptyLists",
     {{"develop.openGroups", R"({"l":[]})"},
      {"develop.mask.openGroups", R"({"l":[]})"},
      {"develop.foldedAdjustments", R"({"l":[]})"},
      {"develop.film.foldedSections", R"({"l":[]})"},
      {"develop.crop.customRatio", R"({"l":[]})"},
      {"develop.groupOrder", R"({"l":[]})"},
      {"develop.adjustmentOrder", R"({"l":[]})"}},
     {.openGroups = {}, .openMaskGroups = {}, .foldedAdjustments = {}}},
    {"stringsWhereIntegersBelong",
     {{"develop.openGroups", R"({"l":[{"s":"3"},{"s":"4"}]})"},
      {"develop.mask.openGroups", R"({"l":[{"s":"5"}]})"},
      {"develop.groupOrder", R"({"l":[{"s":"2"},{"s":"1"}]})"}},
     {}},
    {"mapsWhereListsBelong",
     {{"develop.foldedAdjustments", R"({"m":{"tone":{"s":"exposure"}}})"},
      {"develop.groupOrder", R"({"m":{"1":{"i":2}}})"}},
     {}},
    {"ratioOneNumber", {{"develop.crop.customRatio", R"({"l":[{"i":3}]})"}}, {}},
    {"ratioWide",
     {{"develop.crop.customRatio", R"({"l":[{"i":3},{"i":2}]})"}},
     {.customCropRatio = CropProportion::Kind::ratio(3, 2)}},
    {"ratioTall",
     {{"develop.crop.customRatio", R"({"l":[{"i":2},{"i":3}]})"}},
     {.customCropRatio = CropProportion::Kind::ratio(3, 2)}},
    {"ratioDoubles",
     {{"develop.crop.customRatio", R"({"l":[{"d":1},{"d":2.39}]})"}},
     {.customCropRatio = CropProportion::Kind::ratio(2.39, 1)}},
    {"ratioSquare",
     {{"develop.crop.customRatio", R"({"l":[{"d":1.5},{"d":1.5}]})"}},
     {.customCropRatio = CropProportion::Kind::ratio(1.5, 1.5)}},
    {"ratioThreeNumbers", {{"develop.crop.customRatio", R"({"l":[{"i":3},{"i":2},{"i":1}]})"}}, {}},
    {"ratioFirstNegative", {{"develop.crop.customRatio", R"({"l":[{"i":-3},{"i":2}]})"}}, {}},
    {"ratioSecondNegative", {{"develop.crop.customRatio", R"({"l":[{"d":3},{"d":-2}]})"}}, {}},
    {"ratioBothNegative", {{"develop.crop.customRatio", R"({"l":[{"i":-3},{"i":-2}]})"}}, {}},
    {"ratioZero", {{"develop.crop.customRatio", R"({"l":[{"i":0},{"i":2}]})"}}, {}},
    {"ratioNegativeZero", {{"develop.crop.customRatio", R"({"l":[{"d":2},{"d":-0.0}]})"}}, {}},
    {"ratioNaN", {{"develop.crop.customRatio", R"({"l":[{"d":"NaN"},{"d":2}]})"}}, {}},
    {"ratioInfinite", {{"develop.crop.customRatio", R"({"l":[{"d":3},{"d":"Infinity"}]})"}}, {}},
    {"ratioMinusInfinity",
     {{"develop.crop.customRatio", R"({"l":[{"d":"-Infinity"},{"d":2}]})"}},
     {}},
    {"ratioTexts", {{"develop.crop.customRatio", R"({"l":[{"s":"3"},{"s":"2"}]})"}}, {}},
    {"ratioBoolean", {{"develop.crop.customRatio", R"({"l":[{"b":true},{"i":2}]})"}}, {}},
};

TEST(DevelopArrangementTest, StoredFormsReadFromMemory) {
    for (const StoredCase& c : storedCases) {
        SCOPED_TRACE(c.name);
        // A new store for each case, so reads and calls start empty and no key is carried over.
        RecordingStore store;
        for (const auto& [key, text] : c.entries) {
            // Goes to the memory behind the recorder, so the seeding does not count as a write of
            // the arrangement.
            store.memory.set(client::preferenceFromText(QString::fromUtf8(text)), key);
        }
        const DevelopArrangement arrangement(store);
        expectReadBack(arrangement, c.expected);
        // Each key read once, in its order, and nothing written.
        EXPECT_EQ(store.reads, allKeys);
        EXPECT_TRUE(store.calls.isEmpty()) << store.calls.join(", ").toStdString();
    }
}

// Points XDG_CONFIG_HOME at a folder of its own while it lives, so every case
// reads a file of its own.
class PrivateConfigHome {
  public:
    PrivateConfigHome() : saved_(qgetenv("XDG_CONFIG_HOME")) {
        // Runs after both members are set up: the former value is already saved and the folder
        // exists.
        qputenv("XDG_CONFIG_HOME", folder_.path().toLocal8Bit());
    }
    // The variable is put back in the destructor's body, before the members go, so it never points
    // at a folder that is already deleted.
    ~PrivateConfigHome() { qputenv("XDG_CONFIG_HOME", saved_); }
    bool isValid() const { return folder_.isValid(); }
    // Where the store is expected to keep its file below that folder; the test compares this with
    // the store's own file name before it trusts any value read.
    QString file() const { return folder_.path() + "/Palomir/Palomir.conf"; }

  private:
    QByteArray saved_;
    QTemporaryDir folder_;
};

// An INI value in double quotes, with quotes and backslashes escaped.
QByteArray quoted(const char* text) {
    QByteArray value(text);
    // Backslashes must be doubled first. The other way round, the backslash put before each quote
    // would itself be doubled and the quote would end the value early.
    value.replace('\\', "\\\\").replace('"', "\\\"");
    return '"' + value + '"';
}

QByteArray fileBytes(const QString& path) {
    QFile file(path);
    // The text for an unreadable file can never equal the written bytes, which begin with
    // [General], so a vanished file fails the comparison.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
}

TEST(DevelopArrangementTest, StoredFormsReadFromAHandWrittenUserFile) {
    for (const StoredCase& c : storedCases) {
        SCOPED_TRACE(c.name);
        // Made before the store and destroyed after it, so the store finds its private folder for
        // as long as it lives.
        const PrivateConfigHome home;
        ASSERT_TRUE(home.isValid());
        // Opening a file for writing does not create its folder, so that comes first.
        ASSERT_TRUE(QDir().mkpath(QFileInfo(home.file()).path()));
        // Under this heading QSettings keeps the keys that belong to no group; the dots in these
        // keys do not form groups, only slashes do.
        QByteArray bytes = "[General]\n";
        for (const auto& [key, text] : c.entries)
            bytes += QByteArray(key) + '=' + quoted(text) + '\n';
        {
            // The block closes the file, and so flushes it, before the store reads it.
            QFile file(home.file());
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            ASSERT_EQ(file.write(bytes), bytes.size());
        }
        {
            client::SettingsPreferenceStore store;
            // Fatal: if the store used another file, the starting values would appear and the
            // cases that expect them would pass for the wrong reason.
            ASSERT_EQ(store.fileName(), home.file());
            expectReadBack(DevelopArrangement(store), c.expected);
        }
        // The store is gone, and reading changed no byte of the file.
        EXPECT_EQ(fileBytes(home.file()), bytes);
    }
}

// Only the kind is kept, not a direction: 2 by 3 and 3 by 2 both read as 3:2. A side that is zero,
// infinite or not a number gives no custom ratio.
TEST(DevelopArrangementTest, StoredRatiosReadWithTheLongerSideFirst) {
    const std::pair<PreferenceList, std::optional<CropProportion::Kind>> cases[] = {
        {{2, 3}, CropProportion::Kind::ratio(3, 2)},
        {{3, 2}, CropProportion::Kind::ratio(3, 2)},
        {{1.5, 1}, CropProportion::Kind::ratio(1.5, 1)},
        {{1, 1.85}, CropProportion::Kind::ratio(1.85, 1)},
        {{0, 2}, std::nullopt},
        {{std::numeric_limits<double>::infinity(), 2.0}, std::nullopt},
        {{std::numeric_limits<double>::quiet_NaN(), 2.0}, std::nullopt},
    };
    for (const auto& [stored, expected] : cases) {
        client::MemoryPreferenceStore store;
        store.set(PreferenceValue(stored), "develop.crop.customRatio");
        EXPECT_EQ(DevelopArrangement(store).customCropRatio(), expected);
    }
}

TEST(DevelopArrangementTest, OnlyARatioIsKeptAsTheCustomRatio) {
    RecordingStore store;
    DevelopArrangement arrangement(store);
    for (const std::optional<CropProportion::Kind>& kind :
         {std::optional(CropProportion::Kind::free()),
          std::optional(CropProportion::Kind::original()), std::optional<CropProportion::Kind>()}) {
        // Seeded anew each round, behind the recorder, so there is a stored ratio to remove even
        // though the arrangement itself holds none.
        store.memory.set(PreferenceValue(PreferenceList{3, 2}), "develop.crop.customRatio");
        store.calls.clear();
        arrangement.setCustomCropRatio(kind);
        // The key is removed even when the arrangement had no ratio before: it writes on every
        // assignment and does not first look for a change.
        EXPECT_EQ(store.calls, QStringList{"remove develop.crop.customRatio"});
        EXPECT_EQ(store.value("develop.crop.customRatio"), std::nullopt);
    }
    arrangement.setCustomCropRatio(CropProportion::Kind::ratio(16, 9));
    // The sides are stored as doubles, whole numbers included.
    EXPECT_EQ(store.value("develop.crop.customRatio"), PreferenceValue(PreferenceList{16.0, 9.0}));
}

TEST(DevelopArrangementTest, AssignmentsSignalOnlyOnChangeButAlwaysWrite) {
    RecordingStore store;
    DevelopArrangement arrangement(store);
    QSignalSpy chrome(&arrangement, &DevelopArrangement::chromeChanged);
    QSignalSpy open(&arrangement, &DevelopArrangement::openGroupsChanged);
    QSignalSpy folds(&arrangement, &DevelopArrangement::foldsChanged);
    QSignalSpy ratio(&arrangement, &DevelopArrangement::customCropRatioChanged);
    QSignalSpy orders(&arrangement, &DevelopArrangement::ordersChanged);
    QSignalSpy dragged(&arrangement, &DevelopArrangement::draggedChanged);

    // The current values again: every persisted one is written, none signals.
    arrangement.setShowsFilmstrip(true);
    arrangement.setDrawer(std::nullopt);
    arrangement.setShowsToolNames(false);
    arrangement.setOpenGroups({1, 2});
    arrangement.setOpenMaskGroups({1, 2, 3});
    arrangement.setFoldedAdjustments({"hot_pixels"});
    arrangement.setFoldedFilmSections({});
    arrangement.setCustomCropRatio(std::nullopt);
    arrangement.setGroupOrder({});
    arrangement.setAdjustmentOrder({});
    arrangement.setDragged(std::nullopt);
    // Eleven setters ran but only eight calls are recorded: the drawer, the tool names and the
    // dragged item have no key. The missing ratio shows as a removal, not as a set.
    EXPECT_EQ(store.calls,
              (QStringList{"set develop.filmstrip", "set develop.openGroups",
                           "set develop.mask.openGroups", "set develop.foldedAdjustments",
                           "set develop.film.foldedSections", "remove develop.crop.customRatio",
                           "set develop.groupOrder", "set develop.adjustmentOrder"}));
    for (QSignalSpy* spy : {&chrome, &open, &folds, &ratio, &orders, &dragged}) {
        EXPECT_EQ(spy->count(), 0);
    }

    // New values signal once each.
    arrangement.setShowsFilmstrip(false);
    arrangement.setDrawer(Drawer::looks);
    arrangement.setShowsToolNames(true);
    // The filmstrip, the drawer and the tool names share one signal, hence three from one
    // assignment each.
    EXPECT_EQ(chrome.count(), 3);
    arrangement.setOpenMaskGroups({4});
    EXPECT_EQ(open.count(), 1);
    arrangement.setFoldedFilmSections({"grain"});
    EXPECT_EQ(folds.count(), 1);
    arrangement.setCustomCropRatio(CropProportion::Kind::ratio(5, 4));
    // The second assignment of the same ratio is written again but does not signal, so the count
    // stays at 1.
    arrangement.setCustomCropRatio(CropProportion::Kind::ratio(5, 4));
    EXPECT_EQ(ratio.count(), 1);
    arrangement.setAdjustmentOrder({"tone"});
    EXPECT_EQ(orders.count(), 1);
    arrangement.setDragged(Dragged::group(3));
    arrangement.setDragged(Dragged::group(3));
    // An adjustment whose id is "3" is not group 3, so this counts as a change: of the three
    // assignments only the middle one is silent.
    arrangement.setDragged(Dragged::adjustment("3"));
    EXPECT_EQ(dragged.count(), 2);

    // In-place changes always signal and write, even when they change nothing.
    store.calls.clear();
    // Group 1 is already open, so the set stays as it is. The signal still goes out, because the
    // function changes the value in place and nothing compares it with the one before.
    arrangement.mutateOpenGroups([](std::set<int>& groups) { groups.insert(1); });
    arrangement.mutateOpenMaskGroups([](std::set<int>&) {});
    arrangement.mutateFoldedAdjustments([](std::set<QString>& ids) { ids.erase("tone"); });
    arrangement.mutateFoldedFilmSections([](std::set<QString>& ids) { ids.insert("grain"); });
    arrangement.mutateGroupOrder([](std::vector<int>&) {});
    arrangement.mutateAdjustmentOrder([](std::vector<QString>& ids) { ids.push_back("hsl"); });
    // One signal from the assignments above plus two from the in-place changes, since the
    // inspector's and the mask's groups share a signal; folds and orders add up the same way.
    EXPECT_EQ(open.count(), 3);
    EXPECT_EQ(folds.count(), 3);
    EXPECT_EQ(orders.count(), 3);
    EXPECT_EQ(store.calls,
              (QStringList{"set develop.openGroups", "set develop.mask.openGroups",
                           "set develop.foldedAdjustments", "set develop.film.foldedSections",
                           "set develop.groupOrder", "set develop.adjustmentOrder"}));
    EXPECT_EQ(store.value("develop.adjustmentOrder"),
              PreferenceValue(PreferenceList{"tone", "hsl"}));
}

TEST(DevelopArrangementTest, ResetRestoresThenRemovesTheKeysInItsOrderAndKeepsTheDrag) {
    RecordingStore store;
    DevelopArrangement arrangement(store);
    arrangement.setShowsFilmstrip(false);
    arrangement.setDrawer(Drawer::history);
    arrangement.setShowsToolNames(true);
    arrangement.setOpenGroups({5});
    arrangement.setFoldedAdjustments({});
    arrangement.setCustomCropRatio(CropProportion::Kind::ratio(3, 2));
    arrangement.setGroupOrder({2, 1});
    // Set before the reset, which must not end a drag that is under way.
    arrangement.setDragged(Dragged::adjustment("tone"));
    QSignalSpy chrome(&arrangement, &DevelopArrangement::chromeChanged);
    // Drops the writes of the preparation, so the list below is what reset alone does.
    store.calls.clear();

    arrangement.reset();
    expectStartingValues(arrangement);
    EXPECT_EQ(arrangement.dragged(), Dragged::adjustment("tone"));
    // One signal for each of the filmstrip, the drawer and the tool names, as each was away from
    // its starting value.
    EXPECT_EQ(chrome.count(), 3);
    // The starting values are assigned first, and each assignment writes; the removals follow and
    // take those writes out again. Reversed, the assignments would fill the store after it had
    // been cleared. The ratio's key is removed twice, once by its setter and once in the clearing,
    // and the clearing has an order of its own.
    EXPECT_EQ(
        store.calls,
        (QStringList{"set develop.filmstrip", "set develop.openGroups",
                     "set develop.mask.openGroups", "set develop.foldedAdjustments",
                     "set develop.film.foldedSections", "remove develop.crop.customRatio",
                     "set develop.groupOrder", "set develop.adjustmentOrder",
                     "remove develop.filmstrip", "remove develop.openGroups",
                     "remove develop.mask.openGroups", "remove develop.groupOrder",
                     "remove develop.adjustmentOrder", "remove develop.foldedAdjustments",
                     "remove develop.film.foldedSections", "remove develop.crop.customRatio"}));
    // With nothing left behind, a later arrangement takes the starting values because the keys are
    // absent, not because they were stored.
    EXPECT_TRUE(store.memory.values().empty());
    expectStartingValues(DevelopArrangement(store));
}

// Light: exposure, tone; colour: white_balance, hsl; detail: sharpen.
InspectorLayout threeGroups() {
    // The catalogue entries mix the groups, and the layout gathers them: tone joins exposure in
    // group 1 although white_balance lies between them. Order inside a group is that of the
    // catalogue.
    return InspectorLayout(catalogue(
        {{"exposure", 1}, {"white_balance", 2}, {"tone", 1}, {"sharpen", 3}, {"hsl", 2}}));
}

TEST(DevelopArrangementTest, ArrangesGroupsAndAdjustmentsInTheSavedOrders) {
    client::MemoryPreferenceStore store;
    // Group 9 does not exist in the layout and is skipped. Group 2 is not saved, so it follows its
    // predecessor 1, which gives 3, 1, 2.
    store.set(PreferenceValue(PreferenceList{3, 9, 1}), "develop.groupOrder");
    store.set(PreferenceValue(PreferenceList{"gone", "hsl", "tone", "white_balance", "exposure"}),
              "develop.adjustmentOrder");
    const DevelopArrangement arrangement(store);
    const InspectorLayout layout = threeGroups();
    EXPECT_EQ(describe(arrangement.arranged(layout)),
              "3: sharpen | 1: tone exposure | 2: hsl white_balance");
    // A new item follows its nearest predecessor that is placed, or leads.
    store.set(PreferenceValue(PreferenceList{"tone"}), "develop.adjustmentOrder");
    // A new arrangement is needed because the first one read its orders when it was made. With
    // only tone saved, exposure has no placed predecessor and leads its group; group 2 has nothing
    // saved and keeps the catalogue's order.
    EXPECT_EQ(describe(DevelopArrangement(store).arranged(layout)),
              "3: sharpen | 1: exposure tone | 2: white_balance hsl");
    // The layout itself keeps its order.
    EXPECT_EQ(describe(layout.groups()), "1: exposure tone | 2: white_balance hsl | 3: sharpen");
    EXPECT_TRUE(arrangement.arranged(InspectorLayout()).empty());
    // The same merge on bare group values: detail and light are placed by the saved 3 and 1, then
    // 11 follows detail and colour follows light, the items before them in the list given.
    EXPECT_EQ(arrangement.arrangedGroups({v1::UI_GROUP_LIGHT, v1::UI_GROUP_COLOR,
                                          v1::UI_GROUP_DETAIL, static_cast<v1::UiGroup>(11)}),
              (std::vector<v1::UiGroup>{v1::UI_GROUP_DETAIL, static_cast<v1::UiGroup>(11),
                                        v1::UI_GROUP_LIGHT, v1::UI_GROUP_COLOR}));
}

TEST(DevelopArrangementTest, SiblingsAndNeighboursFollowTheArrangedOrder) {
    client::MemoryPreferenceStore store;
    DevelopArrangement arrangement(store);
    // Saved 2 before 1; the unsaved 3 follows 2, its predecessor.
    arrangement.setGroupOrder({2, 1});
    const InspectorLayout layout = threeGroups();
    // The item itself is among its siblings, at its arranged place, so an offset can be counted
    // from it.
    EXPECT_EQ(arrangement.siblings(Dragged::group(1), layout),
              (std::vector<Dragged>{Dragged::group(2), Dragged::group(3), Dragged::group(1)}));
    // Any group number has every group as its siblings.
    EXPECT_EQ(arrangement.siblings(Dragged::group(8), layout).size(), 3u);
    EXPECT_EQ(
        arrangement.siblings(Dragged::adjustment("hsl"), layout),
        (std::vector<Dragged>{Dragged::adjustment("white_balance"), Dragged::adjustment("hsl")}));
    // An unknown adjustment belongs to no group and so has no siblings.
    EXPECT_TRUE(arrangement.siblings(Dragged::adjustment("gone"), layout).empty());

    struct NeighbourCase {
        Dragged item;
        int offset;
        // nullopt where the step leaves the list or the item is not in it.
        std::optional<Dragged> neighbour;
    };
    // Offsets count in the arranged order 2, 3, 1, not by number: group 1 by -2 is group 2, and 0
    // gives the item itself. The ends do not wrap round. Group 8 has siblings but is not one of
    // them, so it has no neighbour. Adjustments stay within their group: after tone comes nothing,
    // although white_balance follows in the catalogue.
    const NeighbourCase cases[] = {
        {Dragged::group(2), -1, std::nullopt},
        {Dragged::group(1), 1, std::nullopt},
        {Dragged::group(2), 1, Dragged::group(3)},
        {Dragged::group(1), -2, Dragged::group(2)},
        {Dragged::group(1), 0, Dragged::group(1)},
        {Dragged::group(8), 1, std::nullopt},
        {Dragged::adjustment("exposure"), 1, Dragged::adjustment("tone")},
        {Dragged::adjustment("tone"), 1, std::nullopt},
        {Dragged::adjustment("exposure"), -1, std::nullopt},
        {Dragged::adjustment("gone"), 1, std::nullopt},
    };
    for (const NeighbourCase& c : cases) {
        SCOPED_TRACE(c.item.dragText().toStdString() + " by " + std::to_string(c.offset));
        EXPECT_EQ(arrangement.neighbour(c.item, c.offset, layout), c.neighbour);
    }
}

TEST(DevelopArrangementTest, MovesTakeTheTargetsPlaceAndSaveTheWholeOrder) {
    struct MoveCase {
        const char* name;
        Dragged item;
        Dragged target;
        // The order expected after the move; the one the move does not concern stays empty.
        std::vector<int> groupOrder;
        std::vector<QString> adjustmentOrder;
    };
    // The item takes the target's position and the rest close up, so it lands behind the target
    // when moved down and before it when moved up: 1 onto 3 gives 2, 3, 1, and 3 onto 1 gives 3,
    // 1, 2. Moving an adjustment saves the ids of all groups in one list, not only those of the
    // group it moved in.
    const MoveCase cases[] = {
        {"groupDown", Dragged::group(1), Dragged::group(3), {2, 3, 1}, {}},
        {"groupUp", Dragged::group(3), Dragged::group(1), {3, 1, 2}, {}},
        {"adjustmentDown",
         Dragged::adjustment("white_balance"),
         Dragged::adjustment("hsl"),
         {},
         {"exposure", "tone", "hsl", "white_balance", "sharpen"}},
        {"adjustmentUp",
         Dragged::adjustment("tone"),
         Dragged::adjustment("exposure"),
         {},
         {"tone", "exposure", "white_balance", "hsl", "sharpen"}},
    };
    for (const MoveCase& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingStore store;
        DevelopArrangement arrangement(store);
        QSignalSpy orders(&arrangement, &DevelopArrangement::ordersChanged);
        arrangement.move(c.item, c.target, threeGroups());
        EXPECT_EQ(arrangement.groupOrder(), c.groupOrder);
        EXPECT_EQ(arrangement.adjustmentOrder(), c.adjustmentOrder);
        EXPECT_EQ(orders.count(), 1);
        // One move writes one key, the order it changed.
        EXPECT_EQ(store.calls.size(), 1);
    }

    // Once saved whole, a new catalogue item only joins through the merge.
    client::MemoryPreferenceStore store;
    DevelopArrangement arrangement(store);
    arrangement.move(Dragged::group(3), Dragged::group(1), threeGroups());
    // Group 6 is missing from the saved 3, 1, 2. Its predecessor in the layout is 3, so it is
    // placed right after that and not at the end.
    const InspectorLayout grown(catalogue({{"exposure", 1},
                                           {"white_balance", 2},
                                           {"tone", 1},
                                           {"sharpen", 3},
                                           {"hsl", 2},
                                           {"grain", 6}}));
    EXPECT_EQ(describe(arrangement.arranged(grown)),
              "3: sharpen | 6: grain | 1: exposure tone | 2: white_balance hsl");
}

TEST(DevelopArrangementTest, MovesThatCannotApplyChangeNothingAndWriteNothing) {
    struct StillCase {
        const char* name;
        Dragged item;
        Dragged target;
    };
    // A move applies only between two different items of the same kind that the layout shows, and
    // adjustments must also share a group. The hidden one, crop_rotate, is in the catalogue under
    // tone's group 1, yet it cannot be moved.
    const StillCase cases[] = {
        {"groupOntoAdjustment", Dragged::group(1), Dragged::adjustment("tone")},
        {"adjustmentOntoGroup", Dragged::adjustment("tone"), Dragged::group(2)},
        {"adjustmentOfAnotherGroup", Dragged::adjustment("tone"), Dragged::adjustment("hsl")},
        {"groupOntoItself", Dragged::group(2), Dragged::group(2)},
        {"adjustmentOntoItself", Dragged::adjustment("hsl"), Dragged::adjustment("hsl")},
        {"missingGroup", Dragged::group(6), Dragged::group(1)},
        {"missingTargetGroup", Dragged::group(1), Dragged::group(0)},
        {"missingAdjustment", Dragged::adjustment("gone"), Dragged::adjustment("tone")},
        {"missingTargetAdjustment", Dragged::adjustment("tone"), Dragged::adjustment("gone")},
        {"hiddenAdjustment", Dragged::adjustment("crop_rotate"), Dragged::adjustment("tone")},
    };
    for (const StillCase& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingStore store;
        // Incomplete orders are seeded because a move saves the whole order: had one of these
        // cases saved anything, {2} would have grown to all the groups and the checks below would
        // show it.
        store.memory.set(PreferenceValue(PreferenceList{2}), "develop.groupOrder");
        store.memory.set(PreferenceValue(PreferenceList{"hsl"}), "develop.adjustmentOrder");
        DevelopArrangement arrangement(store);
        QSignalSpy orders(&arrangement, &DevelopArrangement::ordersChanged);
        InspectorLayout layout(catalogue({{"exposure", 1},
                                          {"white_balance", 2},
                                          {"tone", 1},
                                          {"sharpen", 3},
                                          {"hsl", 2},
                                          {"crop_rotate", 1}}));
        arrangement.move(c.item, c.target, layout);
        EXPECT_EQ(arrangement.groupOrder(), std::vector<int>{2});
        EXPECT_EQ(arrangement.adjustmentOrder(), std::vector<QString>{"hsl"});
        // Checked apart from the values, since writing the same order again would leave them
        // equal.
        EXPECT_TRUE(store.calls.isEmpty()) << store.calls.join(", ").toStdString();
        EXPECT_EQ(orders.count(), 0);
    }
}

TEST(DevelopArrangementTest, DragTextsNameTheItem) {
    // The prefix tells the kind, so a group and an adjustment with the same name still have
    // different texts. The number is written as it is, negative ones included.
    EXPECT_EQ(Dragged::group(3).dragText(), "palomir.inspector.group:3");
    EXPECT_EQ(Dragged::group(-2).dragText(), "palomir.inspector.group:-2");
    EXPECT_EQ(Dragged::adjustment("tone").dragText(), "palomir.inspector.adjustment:tone");
    EXPECT_FALSE(Dragged::group(3) == Dragged::adjustment("3"));
    EXPECT_TRUE(Dragged::adjustment("tone") == Dragged::adjustment("tone"));
}

}  // namespace
}  // namespace palomir::develop
