/*
 * Holds every implementation of the PreferenceStore interface to one contract, then checks what is
 * particular to each. The parameterized tests run once on a memory store and once on a settings
 * store, each built by the factory in the test parameter. They write through set() and read back
 * through value() and the typed readers, so a stored type must survive the trip. The plain tests
 * after them look past the interface: at the settings file's place and raw text, at entries
 * written by hand, and at what the memory store shares and keeps to itself.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QStandardPaths>
#include <functional>
#include <memory>
#include <vector>

#include "palomir/client/memory_preference_store.hpp"
#include "palomir/client/settings_preference_store.hpp"
#include "qt_printers.hpp"

namespace palomir::client {
namespace {

// Each test uses keys of its own name, so tests on the shared user file do not
// meet; the file lies in the test process's private configuration folder.
QString key(const char* name) {
    // Works only while a test is running, since current_test_info() is null otherwise. In a
    // parameterized test the name ends in the parameter's, so the same test on two stores gets two
    // keys, such as "EveryTypeReadsBackUnchanged/Settings.value0".
    return QString::fromUtf8(::testing::UnitTest::GetInstance()->current_test_info()->name()) +
           u'.' + QString::fromUtf8(name);
}

// Carries a factory instead of a store because gtest copies its parameters, which a unique_ptr
// does not allow.
struct StoreKind {
    const char* name;
    // Called once for each test, when the fixture is constructed.
    std::function<std::unique_ptr<PreferenceStore>()> make;
};

// gtest finds this by argument lookup when it prints a parameter; without it the struct would show
// up as raw bytes.
void PrintTo(const StoreKind& kind, std::ostream* out) { *out << kind.name; }

class PreferenceStoreTest : public ::testing::TestWithParam<StoreKind> {
  protected:
    // Built anew for each test, but the settings store opens the same file each time, so only the
    // memory store is sure to start empty.
    std::unique_ptr<PreferenceStore> store = GetParam().make();
};

TEST_P(PreferenceStoreTest, AKeyNeverWrittenHasNoValue) {
    // value() reports absence itself, while the typed reader hides it behind the caller's default.
    EXPECT_EQ(store->value(key("never")), std::nullopt);
    EXPECT_EQ(store->stringValue(key("never"), "fallback"), "fallback");
}

TEST_P(PreferenceStoreTest, StoringNoneRemovesAndRemovingTwiceIsHarmless) {
    store->set(PreferenceValue(150), key("rowHeight"));
    EXPECT_EQ(store->value(key("rowHeight")), PreferenceValue(150));
    // Storing std::nullopt is the second way to remove an entry. The two lines after the check
    // repeat both ways on a key that is already gone.
    store->set(std::nullopt, key("rowHeight"));
    EXPECT_EQ(store->value(key("rowHeight")), std::nullopt);
    store->removeValue(key("rowHeight"));
    store->set(std::nullopt, key("rowHeight"));
    EXPECT_EQ(store->value(key("rowHeight")), std::nullopt);
}

TEST_P(PreferenceStoreTest, EveryTypeReadsBackUnchanged) {
    // Values that a store could easily change on the way: a whole double that might return as an
    // integer, a text with a comma that QSettings could split, a text that looks like QSettings'
    // own marker for an invalid value, bytes that are not printable, a time with milliseconds, and
    // an empty list inside a map.
    const PreferenceValue values[] = {
        true,
        std::int64_t{1} << 62,
        150.0,
        QStringLiteral("a, b"),
        QStringLiteral("@Invalid()"),
        QByteArray("\x01\x02", 2),
        QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5, 6), Qt::UTC),
        PreferenceList{"zh-Hans", "en"},
        PreferenceMap{{"x", false}, {"y", PreferenceList{}}},
    };
    int index = 0;
    for (const PreferenceValue& value : values) {
        // The index gives each value a key of its own, value0 to value8, so an earlier value can
        // never answer for a later one.
        const QString name = key("value") + QString::number(index++);
        store->set(value, name);
        EXPECT_EQ(store->value(name), value) << name.toStdString();
    }
}

// One stored value and what each of the five typed readers must answer for it. An empty stored
// member stands for a key without a value.
struct ReaderCase {
    const char* name;
    std::optional<PreferenceValue> stored;
    bool boolean;
    std::int64_t integer;
    double number;
    QString text;
    QStringList list;
};

// The defaults the readers below are given: a value read back unchanged came
// from the store, anything else is the caller's default.
constexpr bool boolDefault = false;
constexpr std::int64_t integerDefault = -1;
constexpr double doubleDefault = -2.5;
const QString textDefault = QStringLiteral("default");
const QStringList listDefault = {QStringLiteral("default")};

TEST_P(PreferenceStoreTest, TypedReadersTakeOnlyTheirType) {
    // Only one conversion is allowed: the integer 1 also reads as the double 1.0. The double 150.0
    // does not read as an integer although it is whole, and the text "150" is not parsed. An empty
    // list is a valid list of texts and beats the default, while one element of another type makes
    // the reader refuse the whole list.
    const ReaderCase cases[] = {
        {"absent", std::nullopt, boolDefault, integerDefault, doubleDefault, textDefault,
         listDefault},
        {"bool", true, true, integerDefault, doubleDefault, textDefault, listDefault},
        // No number-to-boolean bridging: 1 is not true, and true is not 1.
        {"integer", 1, boolDefault, 1, 1.0, textDefault, listDefault},
        {"double", 150.0, boolDefault, integerDefault, 150.0, textDefault, listDefault},
        {"text", "150", boolDefault, integerDefault, doubleDefault, "150", listDefault},
        {"texts",
         PreferenceList{"a", "b"},
         boolDefault,
         integerDefault,
         doubleDefault,
         textDefault,
         {"a", "b"}},
        {"emptyList",
         PreferenceList{},
         boolDefault,
         integerDefault,
         doubleDefault,
         textDefault,
         {}},
        {"mixedList", PreferenceList{"a", 2}, boolDefault, integerDefault, doubleDefault,
         textDefault, listDefault},
        {"map", PreferenceMap{{"a", "b"}}, boolDefault, integerDefault, doubleDefault, textDefault,
         listDefault},
    };
    for (const ReaderCase& c : cases) {
        SCOPED_TRACE(c.name);
        const QString name = key(c.name);
        // For the "absent" case this removes the key, so the readers meet a missing entry.
        store->set(c.stored, name);
        EXPECT_EQ(store->boolValue(name, boolDefault), c.boolean);
        EXPECT_EQ(store->integerValue(name, integerDefault), c.integer);
        EXPECT_EQ(store->doubleValue(name, doubleDefault), c.number);
        EXPECT_EQ(store->stringValue(name, textDefault), c.text);
        EXPECT_EQ(store->stringList(name, listDefault), c.list);
    }
}

// Pairs a stored value with the answers of both number list readers, since the same list may suit
// one and not the other.
struct NumberListCase {
    const char* name;
    std::optional<PreferenceValue> stored;
    std::vector<std::int64_t> integers;
    std::vector<double> doubles;
};

TEST_P(PreferenceStoreTest, NumberListsTakeOnlyListsOfTheirType) {
    // The defaults hold one element each, so a stored empty list, which must read as empty, can be
    // told from a refused one.
    const std::vector<std::int64_t> integersDefault{-1};
    const std::vector<double> doublesDefault{-2.5};
    // The list 3, 1, 2 must come back in that order, unsorted. One unsuitable element rejects the
    // whole list: 1 and 2.5 give the integer default, yet read as 1.0 and 2.5 for doubles. A lone
    // number is not taken as a list of one.
    const NumberListCase cases[] = {
        {"absent", std::nullopt, integersDefault, doublesDefault},
        {"integers", PreferenceList{3, 1, 2}, {3, 1, 2}, {3.0, 1.0, 2.0}},
        {"empty", PreferenceList{}, {}, {}},
        // A double never reads as an integer; a double list takes both.
        {"doubles", PreferenceList{1.5, 2.0}, integersDefault, {1.5, 2.0}},
        {"mixedNumbers", PreferenceList{1, 2.5}, integersDefault, {1.0, 2.5}},
        {"mixedWithText", PreferenceList{1, "2"}, integersDefault, doublesDefault},
        {"withBoolean", PreferenceList{1, true}, integersDefault, doublesDefault},
        {"nestedList", PreferenceList{PreferenceList{1}}, integersDefault, doublesDefault},
        {"oneNumber", 1, integersDefault, doublesDefault},
        {"text", "1, 2", integersDefault, doublesDefault},
    };
    for (const NumberListCase& c : cases) {
        SCOPED_TRACE(c.name);
        const QString name = key(c.name);
        store->set(c.stored, name);
        EXPECT_EQ(store->integerList(name, integersDefault), c.integers);
        EXPECT_EQ(store->doubleList(name, doublesDefault), c.doubles);
    }
}

// The last argument names the runs, which become ".../Memory" and ".../Settings". gtest requires
// these names to be unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Stores, PreferenceStoreTest,
    ::testing::Values(StoreKind{"Memory", [] { return std::make_unique<MemoryPreferenceStore>(); }},
                      StoreKind{"Settings",
                                [] { return std::make_unique<SettingsPreferenceStore>(); }}),
    [](const ::testing::TestParamInfo<StoreKind>& info) { return std::string(info.param.name); });

TEST(SettingsPreferenceStore, LivesInTheConfigurationFolder) {
    // The expectation is built from the environment, so XDG_CONFIG_HOME has to be set for the test
    // process.
    const QString expected = QDir(qEnvironmentVariable("XDG_CONFIG_HOME"))
                                 .filePath(QStringLiteral("Palomir/Palomir.conf"));
    EXPECT_EQ(SettingsPreferenceStore().fileName(), expected);
}

TEST(SettingsPreferenceStore, ValuesOutliveTheStoreAsTypedTexts) {
    {
        // The inner scope destroys this store before the next one opens, so the values cannot come
        // from the first object.
        SettingsPreferenceStore store;
        store.set(PreferenceValue(150), key("rowHeight"));
        store.set(PreferenceValue(PreferenceList{"ja"}), key("languages"));
        store.sync();
    }
    SettingsPreferenceStore reopened;
    EXPECT_EQ(reopened.integerValue(key("rowHeight"), 0), 150);
    EXPECT_EQ(reopened.stringList(key("languages"), {}), QStringList{"ja"});

    QSettings raw(reopened.fileName(), QSettings::IniFormat);
    // Reads past the store to fix the stored form itself: changing it would turn entries in
    // existing files into plain text.
    EXPECT_EQ(raw.value(key("rowHeight")).toString(), QStringLiteral(R"({"i":150})"));
}

TEST(SettingsPreferenceStore, HandWrittenEntriesReadAsText) {
    const QString fileName = SettingsPreferenceStore().fileName();
    {
        // As a person would write them into the file: no typed form.
        QSettings raw(fileName, QSettings::IniFormat);
        raw.setValue(key("number"), QStringLiteral("150"));
        raw.setValue(key("flag"), QStringLiteral("true"));
        // The entries must be in the file before the section below is appended to it by plain file
        // access.
        raw.sync();
    }
    {
        QFile file(fileName);
        ASSERT_TRUE(file.open(QIODevice::Append));
        // Unquoted commas, which QSettings would split into a list.
        file.write("\n[HandWritten]\ncommas=a, b\n");
    }
    // Opened only once the file is complete, so the appended section is there to be read.
    SettingsPreferenceStore store;
    EXPECT_EQ(store.value(key("number")), PreferenceValue("150"));
    // The entry exists but is a text, so the integer reader falls back to 7 instead of parsing
    // 150.
    EXPECT_EQ(store.integerValue(key("number"), 7), 7);
    EXPECT_EQ(store.value(key("flag")), PreferenceValue("true"));
    EXPECT_FALSE(store.boolValue(key("flag"), false));
    // The slash in a key separates the section name from the entry's name, as in QSettings.
    EXPECT_EQ(store.value(QStringLiteral("HandWritten/commas")), PreferenceValue("a, b"));
}

TEST(SettingsPreferenceStore, AnEmptyKeyHoldsNothingAndRemovesNothing) {
    SettingsPreferenceStore store;
    // The witness for this test: QSettings::remove() with an empty key clears the whole current
    // group, so a store passing the empty key on would lose this entry too.
    store.set(PreferenceValue(true), key("kept"));
    store.set(PreferenceValue(true), QString());
    store.removeValue(QString());
    store.set(std::nullopt, QString());
    EXPECT_EQ(store.value(QString()), std::nullopt);
    EXPECT_EQ(store.value(key("kept")), PreferenceValue(true));
}

TEST(MemoryPreferenceStore, TwoUsersSeeEachOthersWritesAndNothingPersists) {
    MemoryPreferenceStore shared;
    // Both references name the same object, so a write through one must be visible through the
    // other at once.
    PreferenceStore& first = shared;
    PreferenceStore& second = shared;
    first.set(PreferenceValue("grey"), key("backdrop"));
    EXPECT_EQ(second.stringValue(key("backdrop"), "matching"), "grey");
    second.removeValue(key("backdrop"));
    EXPECT_EQ(first.value(key("backdrop")), std::nullopt);

    first.set(PreferenceValue(3), key("memoryOnly"));
    // Exactly one entry: the removed "backdrop" must leave no empty slot behind.
    EXPECT_EQ(shared.values().size(), 1u);
    EXPECT_EQ(SettingsPreferenceStore().value(key("memoryOnly")), std::nullopt);
}

}  // namespace
}  // namespace palomir::client
