// Re-reading the clock and position of photos an older metadata reading left
// behind: pages of 200 by file id up to a limit, pictures and RAW files
// written by the tests or kept as fixtures, files that cannot be reached,
// cancellation inside a page and a page whose write fails.

#include "palomir/catalog/metadata_rereading.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "disk_photos_fixture.hpp"
#include "mosaic_dng.hpp"
#include "palomir/catalog/roots.hpp"
#include "palomir/catalog/rows.hpp"
#include "palomir/catalog/write_gate.hpp"
#include "palomir/foundation/temporary_files.hpp"
#include "palomir/io/dng_writer.hpp"
#include "palomir/io/file.hpp"
#include "palomir/io/picture_encoder.hpp"
#include "palomir/io/raw_decoder.hpp"
#include "pinned_time_zone.hpp"
#include "raw_fixtures.hpp"
#include "resource_fixture.hpp"

namespace fs = std::filesystem;

namespace palomir::catalog {
namespace {

using testing::detail_text;
using testing::execute;
using testing::integer_of;

using palomir::testing::PinnedTimeZone;

// The page queries a run sends (by their LIMIT) and its write transactions.
class RunTrace {
  public:
    // SQLite keeps the address of this object as the callback's context, so the object must stay
    // where it is until the destructor runs. A connection has only one trace callback, so a second
    // RunTrace on the same connection replaces the first.
    explicit RunTrace(detail::Connection& connection) : handle_(connection.handle()) {
        sqlite3_trace_v2(handle_, SQLITE_TRACE_STMT, &RunTrace::traced, this);
    }
    // An empty mask and a null callback end the tracing. Without this the connection, which
    // outlives the trace, would go on calling into a destroyed object.
    ~RunTrace() { sqlite3_trace_v2(handle_, 0, nullptr, nullptr); }
    RunTrace(const RunTrace&) = delete;
    RunTrace& operator=(const RunTrace&) = delete;

    // One entry for each page query, in the order sent, whether or not it found rows; -1 stands
    // for a query without a LIMIT.
    std::vector<int> page_limits;
    // Counts only transactions opened with exactly BEGIN IMMEDIATE. A plain read opens none.
    int transactions = 0;

  private:
    // For SQLITE_TRACE_STMT the last argument is the SQL text before its parameters are filled in,
    // so question marks are still question marks here. That is what lets a fixed piece of text
    // recognise a query.
    static int traced(unsigned, void* context, void*, void* text) {
        auto& self = *static_cast<RunTrace*>(context);
        const std::string_view sql(static_cast<const char*>(text));
        // This must stay in step with the wording of the page query: if that is reworded, nothing
        // matches and page_limits stays empty.
        if (sql.find("assets.metadata_reading < ? AND files.id > ?") != sql.npos) {
            const std::size_t limit = sql.rfind("LIMIT ");
            // Six is the length of "LIMIT ", and atoi stops at the first character that is no
            // digit, so "LIMIT 200" gives 200. The limit has to be written into the SQL as a
            // number; a bound one would still read "?" and give 0.
            self.page_limits.push_back(limit == sql.npos ? -1 : std::atoi(sql.data() + limit + 6));
        } else if (sql == "BEGIN IMMEDIATE") {
            ++self.transactions;
        }
        return 0;
    }

    sqlite3* handle_;
};

// What the assets row holds of a reading.
struct Reading {
    std::string clock;
    std::optional<double> latitude;
    std::optional<double> longitude;
    // Neither 0 nor 1, so a Reading that was never filled from a row cannot pass for an old or a
    // new one.
    std::int64_t reading = -1;
};

// Three samples a pixel, 24 * 16 * 3 = 1152 in all, each 0x80. The tests look only at the metadata
// written with the picture, so its content does not matter.
io::OutputPicture grey_picture() {
    io::OutputPicture picture;
    picture.width = 24;
    picture.height = 16;
    picture.samples.assign(std::size_t{24} * 16 * 3, 0x80);
    return picture;
}

// The camera's clock that the RAW reader gives of the file, as stored text.
std::string raw_reader_clock(const fs::path& path, std::string_view extension) {
    // The function returns a value, so it cannot use the ASSERT macros. It records the failure
    // with EXPECT and then leaves with an empty string before touching a result that holds
    // nothing.
    Result<io::FileData> file = io::read_file(path);
    EXPECT_TRUE(file.ok());
    if (!file.ok()) return {};
    Result<io::RawMetadata> metadata =
        io::read_raw_metadata(std::span(file->contents.data(), file->contents.size()), extension);
    EXPECT_TRUE(metadata.ok() && metadata->capture.capture_clock);
    if (!metadata.ok() || !metadata->capture.capture_clock) return {};
    return detail::local_timestamp(*metadata->capture.capture_clock);
}

// The tests put photos into the state of an older reading, run the re-reading over the catalogue
// and then read the assets rows back over the same connection. Reading 0 stands for a photo that
// is behind and 1 for one that is up to date.
class MetadataRereading : public testing::DiskPhotosTest {
  protected:
    // Adds a photo of the file at `path`, which the test wrote, as an older
    // reading left it: reading 0 with a clock and a position that a new
    // reading must replace.
    AddedPhoto behind(const fs::path& path,
                      std::optional<std::string> capture_time = std::nullopt) {
        NewPhoto photo;
        photo.file = on_disk(path);
        photo.capture_time = std::move(capture_time);
        photo.document = document_;
        AddedPhoto added = add(photo);
        // Runs after add, which leaves the photo at the current reading. None of the three values
        // is what a test expects from a new reading, so one that is left in place shows up.
        execute(connection(),
                "UPDATE assets SET metadata_reading = 0, capture_clock = 'stale', latitude = 1.5,"
                " longitude = 2.5 WHERE id = " +
                    std::to_string(added.asset.value()));
        return added;
    }

    // Writes `count` files that are no pictures and catalogues them as photos
    // behind, in one transaction; the file ids, ascending.
    std::vector<std::int64_t> behind_in_bulk(int count) {
        const fs::path folder = root_.path / "bulk";
        fs::create_directories(folder);
        std::vector<std::int64_t> ids;
        detail::Connection& db = connection();
        // One transaction for all rows saves a commit per file, with up to 1500 files in a test.
        // Tests that count transactions create their RunTrace after this call, so this one is not
        // counted.
        Result<detail::Transaction> transaction = db.begin();
        EXPECT_TRUE(transaction.ok());
        Result<Identifier<FolderTable>> made = detail::folder_id_for(db, root_.id, "bulk");
        EXPECT_TRUE(made.ok());
        for (int i = 0; i < count; ++i) {
            const std::string name = std::to_string(i) + ".jpg";
            // The text is 13 bytes long, the size given to the files row below.
            write(folder / name, "not a picture");
            EXPECT_TRUE(
                db.run("INSERT INTO assets (capture_time, imported_at) VALUES ('', '')", {}).ok());
            // Has to be taken before the files row is inserted, because that insert changes
            // last_insert_id.
            const std::int64_t asset = db.last_insert_id();
            EXPECT_TRUE(db.run("INSERT INTO files (folder_id, name, size, modification_time,"
                               " format, status, asset_id, sort_name)"
                               " VALUES (?, ?, 13, 1, 'jpeg', 'online', ?, ?)",
                               {made->value(), detail::text_parameter(name), asset,
                                detail::text_parameter(name)})
                            .ok());
            ids.push_back(db.last_insert_id());
            // The two rows point at each other, so the asset goes in first without a file and gets
            // its primary file once the file has an id. Without this link the photo would not
            // count as behind.
            EXPECT_TRUE(
                db.run("UPDATE assets SET primary_file_id = ? WHERE id = ?", {ids.back(), asset})
                    .ok());
        }
        EXPECT_TRUE(transaction->commit().ok());
        // ids[i] belongs to the file named i.jpg, which lets the tests turn a position in a run
        // into a file id: the 240th file is ids[239].
        return ids;
    }

    // A position that is NULL in the row comes back as an empty optional, so the tests can tell a
    // cleared position from one at 0.
    Reading reading_of(Identifier<AssetTable> asset) {
        Result<std::vector<Reading>> rows = connection().rows(
            "SELECT capture_clock, latitude, longitude, metadata_reading FROM assets WHERE id = ?",
            {asset.value()}, [](const detail::Statement& row) {
                return Reading{
                    .clock = std::string(row.text(0)),
                    .latitude = detail::optional_real(row, 1),
                    .longitude = detail::optional_real(row, 2),
                    .reading = row.integer(3),
                };
            });
        EXPECT_TRUE(rows.ok() && rows->size() == 1);
        // EXPECT does not stop the function, so the conditions are tested again here. A missing
        // row gives a default Reading, whose reading of -1 fails the comparisons that follow.
        return rows.ok() && !rows->empty() ? rows->front() : Reading{};
    }

    std::int64_t photos_read() {
        // The number of the current reading is written out here and in other checks of this test,
        // and they have to change together when it does.
        return integer_of(connection(), "SELECT count(*) FROM assets WHERE metadata_reading = 1");
    }

    std::int64_t backlog() {
        Result<std::int64_t> count = metadata_backlog(catalog_);
        // The message is built only when the check fails, so error() is not asked of a result that
        // holds a count.
        EXPECT_TRUE(count.ok()) << describe_error(count.error());
        return count.ok() ? *count : -1;
    }

    // Uses a token nobody stops and an empty listener, which the run has to accept. Tests that
    // cancel or listen call reread_metadata themselves.
    Result<MetadataReread> run(std::uint64_t limit = 1000, std::int64_t after = 0) {
        return reread_metadata(catalog_, CancellationToken(), {}, limit, after);
    }
};

TEST_F(MetadataRereading, WithNothingBehindARunEndsAtOnce) {
    write(root_.path / "a.jpg", "x");
    // The photo is added without being set back, so it already has the current reading and is not
    // in the backlog.
    add(NewPhoto{.file = on_disk(root_.path / "a.jpg"), .document = document_});
    EXPECT_EQ(backlog(), 0);

    RunTrace trace(connection());
    Result<MetadataReread> result = run();
    ASSERT_TRUE(result.ok()) << describe_error(result.error());
    EXPECT_EQ(*result, MetadataReread{});
    // The end is known only from a page that comes back empty, so even an idle run sends one
    // full-sized query. It opens no write transaction and so does not hold up other writers.
    EXPECT_EQ(trace.page_limits, std::vector<int>{200});
    EXPECT_EQ(trace.transactions, 0);
}

TEST_F(MetadataRereading, Reads450FilesInPagesOf200200And50) {
    const std::vector<std::int64_t> ids = behind_in_bulk(450);
    EXPECT_EQ(backlog(), 450);

    RunTrace trace(connection());
    std::vector<MetadataReading> seen;
    // With a limit of 1000, 550 files are still allowed after the 450th. The limit therefore never
    // shortens a page here, and the third query asks for 200 although only 50 rows are left.
    Result<MetadataReread> result = reread_metadata(
        catalog_, CancellationToken(), [&](const MetadataReading& file) { seen.push_back(file); },
        1000, 0);
    ASSERT_TRUE(result.ok()) << describe_error(result.error());
    EXPECT_EQ(*result, MetadataReread{.read = 450});
    // Three pages with files (200, 200 and 50 rows), then the empty one.
    EXPECT_EQ(trace.page_limits, (std::vector<int>{200, 200, 200, 200}));
    // Each page with files is written in a transaction of its own, and the empty page opens none.
    EXPECT_EQ(trace.transactions, 3);
    // Has to be an ASSERT, because front and back of an empty vector are undefined.
    ASSERT_EQ(seen.size(), 450u);
    // The order is that of the file ids, which is the order of creation. Sorted by name the last
    // file would be 99.jpg, not 449.jpg.
    EXPECT_EQ(seen.front().path, root_.path / "bulk" / "0.jpg");
    EXPECT_EQ(seen.back().path, root_.path / "bulk" / "449.jpg");
    // Reached means that the file could be read at all, not that it was a picture: these files
    // hold plain text and still count as read.
    EXPECT_TRUE(seen.back().reached);
    EXPECT_EQ(photos_read(), 450);
    EXPECT_EQ(backlog(), 0);
}

TEST_F(MetadataRereading, StopsAtTheLimitAndSaysWhereToGoOn) {
    const std::vector<std::int64_t> ids = behind_in_bulk(1500);

    RunTrace trace(connection());
    Result<MetadataReread> first = run(1000, 0);
    ASSERT_TRUE(first.ok()) << describe_error(first.error());
    // The place to go on from is the id of the last file taken, here the thousandth. The page
    // query asks for ids greater than it, so that file is not taken twice and the one after it is
    // not skipped.
    EXPECT_EQ(*first, (MetadataReread{.read = 1000, .more = true, .next = ids[999]}));
    // Five full pages, then one row to learn that files remain.
    EXPECT_EQ(trace.page_limits, (std::vector<int>{200, 200, 200, 200, 200, 1}));
    EXPECT_EQ(photos_read(), 1000);
    // The highest file id with a new reading equals the place to go on from, so the 1000 files are
    // the lowest ids and not just some of them.
    EXPECT_EQ(integer_of(connection(),
                         "SELECT max(primary_file_id) FROM assets"
                         " WHERE metadata_reading = 1"),
              ids[999]);

    // The second run begins after ids[999] and finds 500 files, fewer than its limit, so it ends
    // with more unset and next back at its default.
    Result<MetadataReread> rest = run(1000, first->next);
    ASSERT_TRUE(rest.ok()) << describe_error(rest.error());
    EXPECT_EQ(*rest, MetadataReread{.read = 500});
    EXPECT_EQ(photos_read(), 1500);
}

TEST_F(MetadataRereading, ALimitOfZeroOnlyLooksWhetherFilesRemain) {
    {
        // The block ends this trace before the next one starts on the same connection. If it were
        // destroyed later, its destructor would switch off the second trace.
        RunTrace trace(connection());
        Result<MetadataReread> empty = run(0, 0);
        ASSERT_TRUE(empty.ok());
        EXPECT_EQ(*empty, MetadataReread{});
        EXPECT_EQ(trace.page_limits, std::vector<int>{1});
    }
    const std::vector<std::int64_t> ids = behind_in_bulk(3);
    RunTrace trace(connection());
    Result<MetadataReread> looked = run(0, ids[0]);
    ASSERT_TRUE(looked.ok());
    // Two files lie beyond ids[0], so more is set. Nothing was taken, so next is the starting
    // point handed in, and a caller can pass it on without losing a file.
    EXPECT_EQ(*looked, (MetadataReread{.more = true, .next = ids[0]}));
    EXPECT_EQ(trace.page_limits, std::vector<int>{1});
    EXPECT_EQ(trace.transactions, 0);
    EXPECT_EQ(photos_read(), 0);
}

TEST_F(MetadataRereading, OnlyPrimaryFilesOnlineOrChangedAreCountedAndRead) {
    // The status of the primary file decides whether a photo is taken. The expected results below
    // pick two of the four.
    const struct {
        FileStatus status;
        bool counted;
    } cases[] = {
        {FileStatus::online, true},
        {FileStatus::changed, true},
        {FileStatus::missing, false},
        {FileStatus::offline, false},
    };
    std::vector<AddedPhoto> photos;
    for (const auto& c : cases) {
        const fs::path path = root_.path / (std::string(detail::status_name(c.status)) + ".jpg");
        // The companion also gets a files row but is not the asset's primary file. Four photos
        // make eight files, and the backlog must still be 2.
        const fs::path companion = fs::path(path).replace_extension("xmp");
        write(path, "x");
        write(companion, "x");
        NewPhoto photo{.file = on_disk(path), .document = document_};
        photo.companions.push_back(on_disk(companion));
        photos.push_back(add(photo));
        // Only the reading is set back here, since this test checks which photos are taken and not
        // what is read from them.
        execute(connection(), "UPDATE assets SET metadata_reading = 0 WHERE id = " +
                                  std::to_string(photos.back().asset.value()));
        // Comes after add because it needs the id of the files row. The file was written to disk
        // in every case, so it is the recorded status that leaves a photo out, not a failed read.
        record_status(photos.back().primary_file.value(), c.status);
    }
    EXPECT_EQ(backlog(), 2);

    std::vector<MetadataReading> seen;
    Result<MetadataReread> result = reread_metadata(
        catalog_, CancellationToken(), [&](const MetadataReading& file) { seen.push_back(file); },
        1000, 0);
    ASSERT_TRUE(result.ok()) << describe_error(result.error());
    EXPECT_EQ(*result, MetadataReread{.read = 2});
    ASSERT_EQ(seen.size(), 2u);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(detail::status_name(cases[i].status));
        EXPECT_EQ(reading_of(photos[i].asset).reading, cases[i].counted ? 1 : 0);
    }
    // The online and the changed photo were added first and second, and files are reported in the
    // order of their ids.
    EXPECT_EQ(seen[0].asset, photos[0].asset);
    EXPECT_EQ(seen[1].asset, photos[1].asset);
}

TEST_F(MetadataRereading, PicturesGiveTheirClockAndPositionOrTheCaptureTimeOnThisMachinesClock) {
    // Two hours east of Greenwich.
    const PinnedTimeZone zone("UTC-02");
    io::PictureMetadata full;
    full.capture.capture_time = 1714557600;   // 2024-05-01 10:00:00 UTC
    // Counted as if the camera's clock showed UTC: 1714564800 - 1714557600 = 7200 seconds, the two
    // hours the clock is ahead.
    full.capture.capture_clock = 1714564800;  // 12:00:00 on the camera's clock
    full.capture.location = io::CaptureLocation{-33.9, 151.2};
    io::PictureMetadata clock_only = full;
    clock_only.capture.location.reset();
    // Holds neither time, clock nor position, so the reader finds a valid picture with nothing to
    // take from it.
    const io::PictureMetadata nothing;

    const struct {
        std::string name;
        std::optional<io::PictureMetadata> metadata;  // none: a file that is no picture
        std::optional<std::string> capture_time;
        // Without a clock in the file, the capture time is shifted into the local zone.
        // 2023-12-31T23:30:00Z plus two hours is 2024-01-01T01:30:00, so day, month and year have
        // to carry over. Without a capture time either, the clock becomes empty and does not stay
        // 'stale'.
        std::string clock;
        std::optional<io::CaptureLocation> position;
    } cases[] = {
        {"clock_and_gps.jpg", full, "2024-05-01T10:00:00Z", "2024-05-01T12:00:00",
         io::CaptureLocation{-33.9, 151.2}},
        {"clock_only.jpg", clock_only, "2024-05-01T10:00:00Z", "2024-05-01T12:00:00", {}},
        {"no_clock.jpg", nothing, "2023-12-31T23:30:00Z", "2024-01-01T01:30:00", {}},
        {"no_clock_no_time.jpg", nothing, std::nullopt, "", {}},
        {"not_a_picture.jpg", std::nullopt, "2023-06-30T22:15:00Z", "2023-07-01T00:15:00", {}},
    };
    std::vector<AddedPhoto> photos;
    for (const auto& c : cases) {
        const fs::path path = root_.path / c.name;
        if (c.metadata) {
            const Status written =
                io::write_picture(path, grey_picture(), io::PictureFormat::jpeg,
                                  io::PictureColor::srgb, *c.metadata, false, 0.9f);
            ASSERT_TRUE(written.ok()) << describe_error(written.error());
        } else {
            write(path, "no picture here");
        }
        photos.push_back(behind(path, c.capture_time));
    }

    Result<MetadataReread> result = run();
    ASSERT_TRUE(result.ok()) << describe_error(result.error());
    // All five count as read, including the file that is no picture. It too gets reading 1, or
    // each later run would take it again.
    EXPECT_EQ(*result, MetadataReread{.read = std::size(cases)});
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        const Reading stored = reading_of(photos[i].asset);
        EXPECT_EQ(stored.clock, cases[i].clock);
        EXPECT_EQ(stored.reading, 1);
        // Where the file has no position, the old 1.5 and 2.5 must be cleared to NULL. Keeping
        // them would leave the photo at a place its file does not name.
        EXPECT_EQ(stored.latitude.has_value(), cases[i].position.has_value());
        EXPECT_EQ(stored.longitude.has_value(), cases[i].position.has_value());
        // The checks above do not stop the test, so the optionals are tested again before they are
        // dereferenced.
        if (cases[i].position && stored.latitude && stored.longitude) {
            // EXIF stores degrees as fractions, so the value read back need not equal the double
            // that was written.
            EXPECT_NEAR(*stored.latitude, cases[i].position->latitude, 1e-6);
            EXPECT_NEAR(*stored.longitude, cases[i].position->longitude, 1e-6);
        }
    }
}

// RAW files that the picture reader cannot read go to the RAW reader; a file
// named like a RAW file that is none gets no clock and no position.
TEST_F(MetadataRereading, RawFilesAreReadByTheRawReaderWhenThePictureReaderCannot) {
    // The skips come first, so a machine without the fixtures does none of the work below.
    PALOMIR_SKIP_WITHOUT_RAW_FIXTURE("canon_eos_d30.crw");
    PALOMIR_SKIP_WITHOUT_RAW_FIXTURE("nikon_d1.nef");
    const PinnedTimeZone zone("UTC-02");
    const fs::path fixtures = palomir::testing::camera_files_folder() / "raw";

    palomir::testing::MosaicDng mosaic;
    // This text names no zone, so it is taken as the camera's clock and stored as it stands,
    // 2021-07-04T09:15:30, not moved by the pinned two hours.
    mosaic.date_time = "2021:07:04 09:15:30";
    ASSERT_TRUE(
        palomir::testing::write_mosaic_dng(root_.path / "mosaic.dng", mosaic,
                                           [](std::uint32_t, std::uint32_t) {
                                               return std::array<float, 3>{0.3f, 0.4f, 0.5f};
                                           })
            .ok());
    io::DngDescription merged;
    merged.width = 32;
    merged.height = 24;
    merged.camera = {"Palomir", "Merge", "", ""};
    merged.capture.capture_time = 1625390130;   // 2021-07-04 09:15:30 UTC
    merged.capture.capture_clock = 1625397330;  // 11:15:30 on the camera's clock
    merged.capture.location = io::CaptureLocation{48.8566, 2.3522};
    // The callback leaves the samples as they are and reports success, because only the metadata
    // of this file is looked at. ExistingFile::keep does not come into play, since the folder has
    // no file of that name yet.
    const Status written = io::write_dng(
        root_.path / "merged.dng", merged,
        [](std::uint32_t, std::uint32_t, std::span<std::uint16_t>) { return Status(); },
        ExistingFile::keep);
    ASSERT_TRUE(written.ok()) << describe_error(written.error());
    // Links spare copying the fixtures, and the run has to follow them to the camera files. It
    // only reads, so the fixtures stay as they are.
    fs::create_symlink(fixtures / "canon_eos_d30.crw", root_.path / "d30.crw");
    fs::create_symlink(fixtures / "nikon_d1.nef", root_.path / "d1.nef");
    write(root_.path / "fake.nef", "named like a RAW file, but none");

    const struct {
        std::string name;
        std::string clock;
        std::optional<io::CaptureLocation> position;
    } cases[] = {
        {"mosaic.dng", "2021-07-04T09:15:30", {}},
        {"merged.dng", "2021-07-04T11:15:30", io::CaptureLocation{48.8566, 2.3522}},
        // The RAW reader's clock of a CIFF file, whatever it makes of it.
        {"d30.crw", raw_reader_clock(fixtures / "canon_eos_d30.crw", ".crw"), {}},
        {"d1.nef", "2000-11-19T13:01:50", {}},
        // The capture time on this machine's clock.
        {"fake.nef", "2020-02-29T14:00:00", {}},
    };
    std::vector<AddedPhoto> photos;
    // Every photo gets the same capture time, 12:00 UTC, which is 14:00 in the pinned zone. Only
    // fake.nef is expected to show it; in the other rows with a written-out clock, 14:00 would
    // mean that the file's own clock was missed.
    for (const auto& c : cases)
        photos.push_back(behind(root_.path / c.name, "2020-02-29T12:00:00Z"));

    Result<MetadataReread> result = run();
    ASSERT_TRUE(result.ok()) << describe_error(result.error());
    EXPECT_EQ(*result, MetadataReread{.read = std::size(cases)});
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        const Reading stored = reading_of(photos[i].asset);
        EXPECT_EQ(stored.clock, cases[i].clock);
        EXPECT_EQ(stored.reading, 1);
        EXPECT_EQ(stored.latitude.has_value(), cases[i].position.has_value());
        // Only merged.dng has a position. The tolerance of 1e-4 degrees, about 11 metres of
        // latitude, is wider than the one for pictures.
        if (cases[i].position && stored.latitude && stored.longitude) {
            EXPECT_NEAR(*stored.latitude, cases[i].position->latitude, 1e-4);
            EXPECT_NEAR(*stored.longitude, cases[i].position->longitude, 1e-4);
        }
    }
}

TEST_F(MetadataRereading, AFileThatCannotBeReachedKeepsItsOldReading) {
    const fs::path gone = root_.path / "gone.jpg";
    write(gone, "x");
    const AddedPhoto lost = behind(gone, "2024-05-01T10:00:00Z");
    // The file has to exist while it is catalogued and be gone before the run, so its row still
    // says it can be read.
    fs::remove(gone);
    const fs::path folder = root_.path / "folder.jpg";
    write(folder, "x");
    const AddedPhoto replaced = behind(folder);
    fs::remove(folder);
    // Here the path still exists but leads to a folder, so a test for existence alone would not
    // notice that there is nothing to read.
    fs::create_directory(folder);
    // Added last, so it has the highest file id and is read only if the run carries on past the
    // two failures.
    const fs::path here = root_.path / "here.jpg";
    write(here, "x");
    const AddedPhoto found = behind(here);

    std::vector<MetadataReading> seen;
    Result<MetadataReread> result = reread_metadata(
        catalog_, CancellationToken(), [&](const MetadataReading& file) { seen.push_back(file); },
        1000, 0);
    ASSERT_TRUE(result.ok()) << describe_error(result.error());
    EXPECT_EQ(*result, (MetadataReread{.read = 1, .unreachable = 2}));
    // Unreachable files are reported to the listener too, in their place in the id order, with
    // reached set to false.
    EXPECT_EQ(seen, (std::vector<MetadataReading>{
                        {.asset = lost.asset, .path = gone, .reached = false},
                        {.asset = replaced.asset, .path = folder, .reached = false},
                        {.asset = found.asset, .path = here, .reached = true},
                    }));
    for (const AddedPhoto& photo : {lost, replaced}) {
        const Reading kept = reading_of(photo.asset);
        // Staying at 0 is what keeps the photo in the backlog. If it were marked as read, its old
        // clock and position would never be replaced once the file is back.
        EXPECT_EQ(kept.reading, 0);
        EXPECT_EQ(kept.clock, "stale");
        EXPECT_EQ(kept.latitude, 1.5);
    }
    EXPECT_EQ(reading_of(found.asset).reading, 1);
    // A later run from the beginning finds them again.
    EXPECT_EQ(backlog(), 2);
}

TEST_F(MetadataRereading, CancellingInsideAPageWritesAndReportsTheFilesReadSoFar) {
    const std::vector<std::int64_t> ids = behind_in_bulk(450);
    CancellationToken cancellation;
    int files = 0;
    std::vector<std::int64_t> seen;
    RunTrace trace(connection());
    // The request comes while the 240th file, the 40th of the second page, is
    // read: that file is finished, the next is not taken.
    Result<MetadataReread> result = detail::reread_metadata_observed(
        catalog_, cancellation,
        [&](const MetadataReading& file) { seen.push_back(file.asset.value()); }, 1000, 0,
        [&](const FileRecord&) {
            if (++files == 240) cancellation.request_stop();
        });
    ASSERT_TRUE(result.ok()) << describe_error(result.error());
    // Files remain, yet more and next keep their defaults. A caller has to look at cancelled to
    // know that the run did not get to the end.
    EXPECT_EQ(*result, (MetadataReread{.read = 240, .cancelled = true}));
    EXPECT_EQ(files, 240);
    EXPECT_EQ(seen.size(), 240u);
    EXPECT_EQ(trace.page_limits, (std::vector<int>{200, 200}));
    // The second transaction holds the 40 files read before the stop: 200 + 40 = 240, so the last
    // one written is ids[239].
    EXPECT_EQ(trace.transactions, 2);
    EXPECT_EQ(photos_read(), 240);
    EXPECT_EQ(integer_of(connection(),
                         "SELECT max(primary_file_id) FROM assets"
                         " WHERE metadata_reading = 1"),
              ids[239]);
}

TEST_F(MetadataRereading, CancelledBeforeTheFirstPageReadsNothing) {
    behind_in_bulk(3);
    CancellationToken cancellation;
    cancellation.request_stop();
    RunTrace trace(connection());
    Result<MetadataReread> result = reread_metadata(catalog_, cancellation, {}, 1000, 0);
    ASSERT_TRUE(result.ok());
    // The token is looked at before the first query is sent, so page_limits stays empty and not
    // even one row is fetched.
    EXPECT_EQ(*result, MetadataReread{.cancelled = true});
    EXPECT_TRUE(trace.page_limits.empty());
    EXPECT_EQ(photos_read(), 0);
}

TEST_F(MetadataRereading, AFailedPageWriteIsReturnedAndEarlierPagesStay) {
    const std::vector<std::int64_t> ids = behind_in_bulk(450);
    // Made after the rows exist, so only the run's own update can set it off. ids[250] is the
    // 251st file and so the 51st of the second page, which puts the failure after 50 files of that
    // page.
    execute(connection(),
            "CREATE TRIGGER refuse_reading BEFORE UPDATE ON assets"
            " WHEN NEW.primary_file_id = " +
                std::to_string(ids[250]) + " BEGIN SELECT RAISE(ABORT, 'reading refused'); END");
    int heard = 0;
    Result<MetadataReread> result = reread_metadata(
        catalog_, CancellationToken(), [&](const MetadataReading&) { ++heard; }, 1000, 0);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().code(), ErrorCode::internal) << describe_error(result.error());
    EXPECT_EQ(detail_text(result.error(), "reason"), "reading refused");
    // The listener hears of a page only once it is written. The 50 files that came before the
    // refused one in the second page are therefore not announced.
    EXPECT_EQ(heard, 200);
    // The second page is undone as a whole, so its first 50 files are behind again while the first
    // page stays committed.
    EXPECT_EQ(photos_read(), 200);
    // The failed transaction must give up its place at the write gate, or later writers would wait
    // for it.
    EXPECT_EQ(connection().write_gate()->queue_length(), 0u);
}

}  // namespace
}  // namespace palomir::catalog
