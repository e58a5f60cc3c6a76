/*
 * Checks how map_batch turns raw file events into the events a handler receives. The paths are
 * plain text and need not exist, so flags, order and identifiers can be chosen freely. Most tests
 * use a helper that keeps only the events; the last one calls map_batch itself to follow the
 * identifier from which a later start could go on.
 */
#include "palomir/io/folder_event_batch.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace palomir::io::detail {
namespace {

// Starts from identifier 0 and drops the resulting identifier, which these tests do not look at.
std::vector<FolderEvent> mapped(const std::vector<WatchedFolder>& watch_list,
                                const std::vector<FileEvent>& events) {
    return map_batch(watch_list, 0, events).events;
}

TEST(FolderEventBatch, ReportsPathsBelowTheFolderAsTheCallerNamedIt) {
    // A folder named through a link: events arrive under the resolved path.
    const std::vector<WatchedFolder> watch_list = {{"/home/a/Photos", "/mnt/disk/photos"}};
    EXPECT_EQ(mapped(watch_list, {{"/mnt/disk/photos/2024/x.jpg", 0, 1}}),
              (std::vector<FolderEvent>{{"/home/a/Photos/2024/x.jpg", false}}));
    // Doubled and trailing slashes are removed before the rest is put below the caller's name.
    EXPECT_EQ(mapped(watch_list, {{"/mnt/disk/photos//x.jpg/", 0, 1}}),
              (std::vector<FolderEvent>{{"/home/a/Photos/x.jpg", false}}));
    // The path begins with the same letters as the folder, but a match has to end at a whole path
    // component.
    EXPECT_TRUE(mapped(watch_list, {{"/mnt/disk/photos2/x.jpg", 0, 1}}).empty());
}

TEST(FolderEventBatch, TheFolderItselfIsRescannedOnlyWhenTheFlagsAskForIt) {
    const std::vector<WatchedFolder> watch_list = {{"/p", "/p"}};
    EXPECT_EQ(mapped(watch_list, {{"/p", 0, 1}}), (std::vector<FolderEvent>{{"/p", false}}));
    EXPECT_EQ(mapped(watch_list, {{"/p/", must_scan_sub_dirs, 1}}),
              (std::vector<FolderEvent>{{"/p", true}}));
    for (const std::uint32_t flag : {must_scan_sub_dirs, root_changed, mount, unmount}) {
        EXPECT_EQ(mapped(watch_list, {{"/p/a", flag, 1}}),
                  (std::vector<FolderEvent>{{"/p/a", true}}))
            << flag;
    }
}

TEST(FolderEventBatch, AChangedParentRescansTheFolder) {
    const std::vector<WatchedFolder> watch_list = {{"/v/a/b", "/v/a/b"}, {"/w", "/w"}};
    // Both events lie above the first folder, and each asks for its rescan; equal events are
    // merged into one. The folder /w is not below either path and stays out.
    EXPECT_EQ(mapped(watch_list, {{"/v/a", root_changed, 1}, {"/v", unmount, 2}}),
              (std::vector<FolderEvent>{{"/v/a/b", true}}));
}

TEST(FolderEventBatch, LostEventsRescanEveryFolderWhateverThePath) {
    const std::vector<WatchedFolder> watch_list = {{"/a", "/a"}, {"/b", "/b"}};
    for (const std::uint32_t flag : {user_dropped, kernel_dropped}) {
        EXPECT_EQ(mapped(watch_list, {{"/elsewhere", flag, 1}}),
                  (std::vector<FolderEvent>{{"/a", true}, {"/b", true}}));
    }
}

TEST(FolderEventBatch, RemovesDuplicatesKeepingTheFirstAppearance) {
    const std::vector<WatchedFolder> watch_list = {{"/a", "/a"}, {"/a/b", "/a/b"}};
    // The path /a/b/c lies below both folders but is reported once. The last /a/x stays, because
    // an event that asks for a scan is not equal to one that does not. Five events become three.
    const std::vector<FileEvent> events = {
        {"/a/x", 0, 1},
        {"/a/b/c", 0, 2},
        {"/a/x", 0, 3},
        {"/a/x", 0, 4},
        {"/a/x", must_scan_sub_dirs, 5},
    };
    EXPECT_EQ(mapped(watch_list, events),
              (std::vector<FolderEvent>{{"/a/x", false}, {"/a/b/c", false}, {"/a/x", true}}));
}

TEST(FolderEventBatch, TheRootFolderReceivesEveryEvent) {
    // The folder is itself a slash, so joining must not turn /tmp/x into //tmp/x.
    const std::vector<WatchedFolder> watch_list = {{"/", "/"}};
    EXPECT_EQ(mapped(watch_list, {{"/tmp/x", 0, 1}, {"/", 0, 2}}),
              (std::vector<FolderEvent>{{"/tmp/x", false}, {"/", false}}));
}

TEST(FolderEventBatch, IdentifiersAdvanceEvenWithoutAnEventForTheHandler) {
    const std::vector<WatchedFolder> watch_list = {{"/a", "/a"}};
    // The larger identifier comes first: the result is the highest one seen, 14, not the last.
    const MappedBatch outside =
        map_batch(watch_list, 10, std::vector<FileEvent>{{"/b/x", 0, 14}, {"/c", 0, 12}});
    EXPECT_TRUE(outside.events.empty());
    EXPECT_EQ(outside.last_event_id, 14u);
    // These flags mark news about the event stream itself, so nothing is reported although the
    // paths lie below the folder.
    const MappedBatch history = map_batch(
        watch_list, 10,
        std::vector<FileEvent>{{"/a/x", history_done, 20}, {"/a/y", event_ids_wrapped, 21}});
    EXPECT_TRUE(history.events.empty());
    EXPECT_EQ(history.last_event_id, 21u);
    // An identifier below the starting one does not turn it back: 25 after 30 leaves 30.
    EXPECT_EQ(map_batch(watch_list, 30, std::vector<FileEvent>{{"/a/x", 0, 25}}).last_event_id,
              30u);
}

}  // namespace
}  // namespace palomir::io::detail
