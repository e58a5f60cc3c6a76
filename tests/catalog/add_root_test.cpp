// Adding roots: new and widened roots, folders below a root, roots above
// others taking them in, the library folder, and the refused paths.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "palomir/catalog/left_out.hpp"
#include "palomir/catalog/roots.hpp"
#include "roots_fixture.hpp"

namespace fs = std::filesystem;

namespace palomir::catalog {
namespace {

using testing::k_card;
using testing::k_memory;
using testing::text_of;

// Adds direct reads of the folders and roots tables to the shared fixture, so that the tests can
// check the stored rows as well as what the catalog's functions answer.
class AddRootTest : public testing::RootsTest {
  protected:
    // One row of the folders table. A root's own folder has no parent and an empty relative path;
    // every other path is relative to the root, not to the parent row, so a nested folder reads
    // "2024/Été".
    struct FolderRow {
        std::int64_t root = 0;
        std::optional<std::int64_t> parent;
        std::string relative_path;
        friend bool operator==(const FolderRow&, const FolderRow&) = default;
        friend void PrintTo(const FolderRow& row, std::ostream* out) {
            *out << "{root " << row.root << ", parent "
                 << (row.parent ? std::to_string(*row.parent) : "NULL") << ", \""
                 << row.relative_path << "\"}";
        }
    };

    // Every folder row by id.
    std::map<std::int64_t, FolderRow> folder_rows() {
        // The rows are keyed by id so that snapshots taken before and after a change show whether
        // a folder kept its row.
        std::map<std::int64_t, FolderRow> rows;
        const Status read = connection().each_row(
            "SELECT id, root_id, parent_id, relative_path FROM folders", {},
            [&](const detail::Statement& row) -> Status {
                rows[row.integer(0)] = FolderRow{
                    row.integer(1), row.is_null(2) ? std::nullopt : std::optional(row.integer(2)),
                    std::string(row.text(3))};
                return {};
            });
        EXPECT_TRUE(read.ok());
        return rows;
    }

    // Looks up the id of a folder below `root`, given relative to it, with "" for the root's own
    // folder. The transaction is committed so that rows written on the way are there for the
    // checks that follow.
    Identifier<FolderTable> folder_in(const Root& root, const fs::path& relative) {
        Result<detail::Transaction> transaction = connection().begin();
        EXPECT_TRUE(transaction.ok());
        Result<Identifier<FolderTable>> id = detail::folder_id_for(connection(), root.id, relative);
        EXPECT_TRUE(id.ok()) << describe_error(id.error());
        EXPECT_TRUE(transaction->commit().ok());
        return id.ok() ? *id : Identifier<FolderTable>();
    }

    // Joins each root's stored path and additions into one text, in the order of their ids, so
    // that one comparison covers the number of roots, their paths and their additions.
    std::vector<std::string> stored_roots() {
        return connection()
            .rows("SELECT path || ' ' || additions FROM roots ORDER BY id", {},
                  [](const detail::Statement& row) { return std::string(row.text(0)); })
            .value();
    }
};

TEST_F(AddRootTest, ANewRootHasItsOwnFolder) {
    const fs::path trip = folder("Photos/Tour d'été");
    const Root root = added(trip, RootAdditions::folder);
    EXPECT_EQ(root.path, trip);
    EXPECT_EQ(root.additions, RootAdditions::folder);
    // The catalog had no folders before, so the root's own folder is the single row and has id 1.
    EXPECT_EQ(folder_rows(), (std::map<std::int64_t, FolderRow>{{1, {root.id.value(), {}, ""}}}));
    EXPECT_EQ(folder_at(catalog_, trip).value(), Identifier<FolderTable>(1));
}

TEST_F(AddRootTest, AddingARootAgainOnlyWidensIt) {
    const fs::path photos = folder("Photos");
    const Root first = added(photos, RootAdditions::folder);
    struct Case {
        RootAdditions asked;
        RootAdditions after;
    };
    // The cases build on each other, as all of them add the same root. It starts at folder; none
    // and folder leave it there, subfolders widens it, and asking for folder again in the last
    // case must not narrow it.
    const Case cases[] = {
        {RootAdditions::none, RootAdditions::folder},
        {RootAdditions::folder, RootAdditions::folder},
        {RootAdditions::subfolders, RootAdditions::subfolders},
        {RootAdditions::folder, RootAdditions::subfolders},
    };
    for (const Case& c : cases) {
        const Root again = added(photos, c.asked);
        EXPECT_EQ(again.id, first.id);
        EXPECT_EQ(again.additions, c.after);
    }
    // The same folder written with a trailing separator or a detour.
    EXPECT_EQ(added(top_ / "Photos/", RootAdditions::none).id, first.id);
    EXPECT_EQ(added(top_ / "Photos/../Photos/.", RootAdditions::none).id, first.id);
    // Paths are stored relative to the volume's mount point, here the file system's root, so the
    // leading slash is cut off: "/tmp/t/Photos" is stored as "tmp/t/Photos". The single entry also
    // shows that none of the other spellings made a second root.
    EXPECT_EQ(stored_roots(),
              (std::vector<std::string>{(photos.generic_string().substr(1)) + " subfolders"}));
}

TEST_F(AddRootTest, AFolderBelowARootBecomesItsFolder) {
    const Root photos = added(folder("Photos"), RootAdditions::folder);
    const Root holder = added(folder("Photos/2024/Été/"), RootAdditions::subfolders);
    // The answer is the root that already holds the folder, unchanged: it keeps the additions
    // folder although subfolders was asked for the folder below it.
    EXPECT_EQ(holder, photos);
    const std::int64_t r = photos.id.value();
    // The folder between them, 2024, was never added by itself, yet it gets a row so that the
    // chain of parents has no gap.
    EXPECT_EQ(folder_rows(), (std::map<std::int64_t, FolderRow>{
                                 {1, {r, {}, ""}}, {2, {r, 1, "2024"}}, {3, {r, 2, "2024/Été"}}}));
    EXPECT_EQ(count("SELECT count(*) FROM roots"), 1);

    // A sibling sharing the name's beginning is a folder of its own.
    EXPECT_EQ(added(folder("Photos/2024/Été 2"), RootAdditions::none), photos);
    // The parent is row 2, the folder 2024, and not row 3: "Été 2" only begins like "Été".
    EXPECT_EQ(folder_rows().at(4), (FolderRow{r, 2, "2024/Été 2"}));
}

TEST_F(AddRootTest, ARootAboveOthersTakesThemIn) {
    const Root x = added(folder("a/x"), RootAdditions::subfolders);
    const Root y = added(folder("a/y"), RootAdditions::folder);
    const Root deep = added(folder("a/p/q"), RootAdditions::folder);
    // As text, "ab" starts with "a", but it lies beside that folder. It would be taken in if paths
    // were compared by characters instead of whole names.
    const Root beside = added(folder("ab"), RootAdditions::folder);
    const Identifier<FolderTable> x_sub = folder_in(x, "sub/ü");
    ASSERT_TRUE(detail::leave_out_folder(connection(), x.id, "sub").ok());
    // The snapshot has to be taken before the root above is added, because afterwards the rows no
    // longer tell which old root they belonged to.
    const auto before = folder_rows();

    const Root a = added(folder("a"), RootAdditions::folder);
    EXPECT_EQ(a.path, top_ / "a");
    Result<std::vector<Root>> all = roots(catalog_);
    ASSERT_TRUE(all.ok());
    // The three roots below the new one are gone as roots; only the neighbour and the new root
    // remain.
    EXPECT_EQ(*all, (std::vector<Root>{beside, a}));

    // Old folders keep their ids; their own folders hang below the new root's.
    const auto after = folder_rows();
    const std::int64_t r = a.id.value();
    const std::int64_t a_own = folder_at(catalog_, top_ / "a").value()->value();
    const std::int64_t p = folder_at(catalog_, top_ / "a/p").value()->value();
    // Finds the row that was an old root's own folder, using the snapshot. If there is none, -1
    // matches no row and the at() around the call throws, which fails the test.
    const auto old_own = [&](const Root& root) {
        for (const auto& [id, row] : before)
            if (row.root == root.id.value() && row.relative_path.empty()) return id;
        return std::int64_t{-1};
    };
    EXPECT_EQ(after.at(old_own(x)), (FolderRow{r, a_own, "x"}));
    EXPECT_EQ(after.at(old_own(y)), (FolderRow{r, a_own, "y"}));
    // The old root a/p/q had no row for a/p above it. Taking it in creates the row p, and the old
    // own folder, once "" without a parent, becomes "p/q" below that row.
    EXPECT_EQ(after.at(old_own(deep)), (FolderRow{r, p, "p/q"}));
    EXPECT_EQ(after.at(p), (FolderRow{r, a_own, "p"}));
    EXPECT_EQ(after.at(x_sub.value()).relative_path, "x/sub/ü");
    EXPECT_EQ(after.at(x_sub.value()).root, r);
    // The parent is the row of the folder sub, which kept its id too. For rows below an old root's
    // own folder only the root and the path change, here from "sub/ü" to "x/sub/ü".
    EXPECT_EQ(after.at(x_sub.value()).parent, before.at(x_sub.value()).parent);
    // What was left out went with the old root.
    EXPECT_EQ(count("SELECT count(*) FROM left_out"), 0);
    // The root beside it, sharing the name's beginning, was not taken in.
    EXPECT_EQ(after.at(old_own(beside)), (FolderRow{beside.id.value(), {}, ""}));
}

TEST_F(AddRootTest, ARootWhoseFoldersWouldCollideStaysARoot) {
    // Nested roots of one volume, as an older catalog may hold them: a/p with
    // the folder q, and a/p/q itself.
    const Root p = added(folder("a/p"), RootAdditions::folder);
    // Gives p a row for q. Seen from a root at a, that row would be "p/q", the same path that the
    // own folder of the root a/p/q would get.
    folder_in(p, "q");
    const std::string q_path = (top_ / "a/p/q").generic_string().substr(1);
    // The row is inserted directly because adding a/p/q in the usual way would answer with p, the
    // root that already holds it.
    testing::execute(connection(), "INSERT INTO roots (volume_id, path, additions) VALUES (" +
                                       p.volume_id.text() + ", '" + q_path + "', 'folder')");
    // The id must be read straight after the insertion, before folder_in adds rows of its own.
    const Root q =
        detail::root_record(connection(), Identifier<RootTable>(connection().last_insert_id()))
            .value();
    folder_in(q, "");
    const Root y = added(folder("a/y"), RootAdditions::folder);

    const Root a = added(folder("a"), RootAdditions::subfolders);
    Result<std::vector<Root>> all = roots(catalog_);
    ASSERT_TRUE(all.ok());
    // The root q stays because its folder would collide, while p and y are taken in: one clash
    // does not stop the others.
    EXPECT_EQ(*all, (std::vector<Root>{q, a}));
    EXPECT_EQ(count("SELECT count(*) FROM folders WHERE root_id = " + q.id.text()), 1);
    // The four rows are the new root's own folder, p, p/q and y; the row p/q is the one that came
    // from p.
    EXPECT_EQ(count("SELECT count(*) FROM folders WHERE root_id = " + a.id.text()), 4);
    EXPECT_EQ(folder_rows().at(folder_at(catalog_, y.path).value()->value()).root, a.id.value());
}

TEST_F(AddRootTest, TheMountPointAsRootTakesInTheVolumesRoots) {
    mount(k_memory, top_ / "stick");
    mount(k_card, top_ / "Card");
    const Root inner = added(folder("stick/b/c"), RootAdditions::folder);
    const Root other = added(folder("stick/d"), RootAdditions::folder);
    const Root card = added(folder("Card/DCIM"), RootAdditions::folder);
    const Root outside = added(folder("stickers"), RootAdditions::folder);
    // Unwraps the result, the optional and the identifier in turn, down to the plain number that
    // keys the rows.
    const auto own_folder = [&](const fs::path& path) {
        return folder_at(catalog_, path).value().value().value();
    };
    const std::int64_t inner_own = own_folder(inner.path);
    const std::int64_t other_own = own_folder(other.path);

    const Root stick = added(top_ / "stick", RootAdditions::subfolders);
    EXPECT_EQ(stick.path, top_ / "stick");
    EXPECT_EQ(stick.volume_id, inner.volume_id);
    // The mount point is the top of its volume, so its path relative to the volume is empty.
    EXPECT_EQ(text_of(connection(), "SELECT path FROM roots WHERE id = " + stick.id.text()), "");
    Result<std::vector<Root>> all = roots(catalog_);
    ASSERT_TRUE(all.ok());
    // Two roots stay: the one on the card is on another volume, and "stickers" only shares the
    // beginning of its name with the mount point "stick".
    EXPECT_EQ(*all, (std::vector<Root>{card, outside, stick}));
    const auto rows = folder_rows();
    EXPECT_EQ(rows.at(inner_own).relative_path, "b/c");
    EXPECT_EQ(rows.at(other_own).relative_path, "d");
    EXPECT_EQ(rows.at(inner_own).root, stick.id.value());
    // The four rows are the own folder, b, b/c and d. The row for b is new, made to link b/c to
    // the top.
    EXPECT_EQ(count("SELECT count(*) FROM folders WHERE root_id = " + stick.id.text()), 4);
}

TEST_F(AddRootTest, RootsInAndAroundTheLibraryFolder) {
    ASSERT_TRUE(place_library_folder(catalog_, folder("Pictures/Library")).ok());
    // A root on the disk that holds the library folder...
    const Root pictures = added(folder("Pictures"), RootAdditions::subfolders);
    // ...and roots inside it, on the library volume.
    const Root trip = added(folder("Pictures/Library/2024/Trip"), RootAdditions::folder);
    // The library folder counts as a volume of its own, so a root inside it is not taken for a
    // folder of the root Pictures, although it lies below it on the disk.
    EXPECT_NE(trip.volume_id, pictures.volume_id);
    EXPECT_EQ(trip.path, top_ / "Pictures/Library/2024/Trip");
    EXPECT_EQ(text_of(connection(), "SELECT path FROM roots WHERE id = " + trip.id.text()),
              "2024/Trip");
    EXPECT_EQ(count("SELECT count(*) FROM roots"), 2);

    // Both know the folder: the older root answers.
    const Identifier<FolderTable> in_pictures = folder_in(pictures, "Library/2024/Trip");
    EXPECT_EQ(folder_at(catalog_, top_ / "Pictures/Library/2024/Trip").value(), in_pictures);
    const Identifier<FolderTable> only_library = folder_in(trip, "Day 1");
    EXPECT_EQ(folder_at(catalog_, top_ / "Pictures/Library/2024/Trip/Day 1").value(), only_library);

    // The library folder itself is the library volume's top folder, and takes
    // in the roots of that volume only.
    const Root library = added(top_ / "Pictures/Library/", RootAdditions::subfolders);
    EXPECT_EQ(library.volume_id, trip.volume_id);
    EXPECT_EQ(library.path, top_ / "Pictures/Library");
    EXPECT_EQ(text_of(connection(), "SELECT path FROM roots WHERE id = " + library.id.text()), "");
    Result<std::vector<Root>> all = roots(catalog_);
    ASSERT_TRUE(all.ok());
    // Only the root trip is taken in. Pictures belongs to the disk's volume and keeps both its
    // place and its row for the same folder, as the last check shows.
    EXPECT_EQ(*all, (std::vector<Root>{pictures, library}));
    EXPECT_EQ(folder_rows().at(in_pictures.value()).root, pictures.id.value());
}

TEST_F(AddRootTest, AFolderOnAVolumeSeenAgainElsewhereKeepsItsVolume) {
    mount(k_card, top_ / "Card");
    const Root first = added(folder("Card/DCIM"), RootAdditions::folder);
    unmount(k_card);
    mount(k_card, top_ / "Card 1");
    const Root second = added(folder("Card 1/Other"), RootAdditions::folder);
    // The card is recognised by its identity and not by where it is mounted, so the second mount
    // point adds no second volume.
    EXPECT_EQ(second.volume_id, first.volume_id);
    EXPECT_EQ(count("SELECT count(*) FROM volumes"), 1);
    Result<Root> moved = detail::root_record(connection(), first.id);
    ASSERT_TRUE(moved.ok());
    // A root's full path is put together from the volume's present mount point and the stored
    // relative path, so the first root moves from "Card/DCIM" to "Card 1/DCIM" without being added
    // again.
    EXPECT_EQ(moved->path, top_ / "Card 1/DCIM");
}

TEST_F(AddRootTest, PathsThatAreNoFolderAreRefused) {
    palomir::testing::write_text_file(top_ / "photo.jpg", "not a folder");
    struct Case {
        fs::path path;
        std::string reason;
    };
    // The first two paths are refused for not being absolute, which the empty path is not either.
    // The others are absolute but lead to a file, to nothing, and to a place below a file.
    const Case cases[] = {
        {"Photos/2024", "a root of the catalog has an absolute path"},
        {"", "a root of the catalog has an absolute path"},
        {top_ / "photo.jpg", "a root of the catalog is a folder"},
        {top_ / "missing", "a root of the catalog is a folder"},
        {top_ / "photo.jpg/inside", "a root of the catalog is a folder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        Result<Root> root = add_root(catalog_, c.path, RootAdditions::folder);
        ASSERT_FALSE(root.ok());
        EXPECT_EQ(root.error(), invalid_argument("path", c.reason, "an argument is not valid"));
    }
    // No refused path may leave a volume or a root behind.
    EXPECT_EQ(count("SELECT count(*) FROM volumes"), 0);
    EXPECT_EQ(count("SELECT count(*) FROM roots"), 0);
}

TEST_F(AddRootTest, AFailureRollsBackEverything) {
    mount(k_card, top_ / "Card");
    // The volume lookup works, the insertion of the root does not.
    testing::execute(connection(),
                     "CREATE TRIGGER no_roots BEFORE INSERT ON roots BEGIN"
                     " SELECT RAISE(ABORT, 'no roots today'); END");
    Result<Root> root = add_root(catalog_, folder("Card/DCIM"), RootAdditions::folder);
    ASSERT_FALSE(root.ok());
    // A failure inside the database is reported as internal, unlike the invalid argument given for
    // a bad path.
    EXPECT_EQ(root.error().code(), ErrorCode::internal);
    // A root refers to its volume, so the volume is recorded before the root is inserted. Finding
    // none shows that the failed insertion undid the earlier step as well.
    EXPECT_EQ(count("SELECT count(*) FROM volumes"), 0);
    EXPECT_EQ(count("SELECT count(*) FROM folders"), 0);
}

}  // namespace
}  // namespace palomir::catalog
