// Where the catalog's socket is made and who may reach it: the socket folder's
// checks, the length of socket paths, the tidy-up of sockets that ended
// processes left, and the refusal of clients of other users.

#include <fmt/format.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <set>

#include "palomir/service/socket_endpoint.hpp"
#include "socket_test_client.hpp"
#include "temp_dir.hpp"

namespace palomir::service {
namespace {

using detail::SocketEndpoint;
using palomir::testing::TempDir;
using palomir::testing::write_text_file;

// Used both as user id and as group id: for folders given away with chown and for the child that
// drops root. Each such use sits behind a check for root, since an ordinary user may do neither.
constexpr uid_t k_nobody = 65534;

// Callbacks for endpoints that no client calls through; new clients are counted.
SocketEndpoint::Callbacks counting_callbacks(std::atomic<int>& clients) {
    // Ids start at 1: fetch_add returns the count before the addition, so the first client gets 0
    // + 1. The lambda holds `clients` by reference, so the counter must outlive the endpoint.
    return SocketEndpoint::Callbacks{
        .check_method = [](std::string_view) { return Status(); },
        .new_client =
            [&clients] { return static_cast<detail::ClientId>(clients.fetch_add(1) + 1); },
        .client_closed = [](detail::ClientId) {},
        .start_unary = {},
        .start_stream = {},
        .cancel = [](CallId) {},
    };
}

Result<SocketEndpoint> serve_at(const std::filesystem::path& socket,
                                const std::filesystem::path& discovery) {
    // Static because the callbacks keep a reference to it after this function returns. All
    // endpoints made here share the one count, so a test that checks the number of clients has to
    // bring its own counter.
    static std::atomic<int> clients{0};
    return SocketEndpoint::serve(counting_callbacks(clients), socket, discovery, 1 << 20);
}

std::filesystem::path make_folder(const std::filesystem::path& path, std::filesystem::perms perms) {
    std::filesystem::create_directories(path);
    // The mode given at creation is cut by the umask, so it is set again exactly. This also resets
    // a folder that already existed; parents made along the way keep their default mode.
    std::filesystem::permissions(path, perms, std::filesystem::perm_options::replace);
    return path;
}

std::set<std::string> names_in(const std::filesystem::path& folder) {
    // A set, because directory iteration has no fixed order and the tests compare whole listings
    // with ==.
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

// Leaves a socket file at `path`, as a process that ended without tidying up.
void leave_socket(const std::filesystem::path& path) {
    // bind creates the file and close does not remove it, so the name stays behind with nobody
    // listening.
    const int socket = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(socket, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The struct is zeroed and one byte less than its size is copied, so the path stays
    // terminated. A longer path would be cut silently and bind would make a file of another name;
    // callers keep paths short.
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    ASSERT_EQ(::bind(socket, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0)
        << path;
    ::close(socket);
}

// The id of a process that has ended (and been reaped).
pid_t ended_process() {
    // The child ends at once, and waitpid then reaps it. Without the reaping it would remain as a
    // zombie whose id still counts as existing.
    const pid_t child = ::fork();
    // _exit rather than exit, so that the child neither runs the test program's exit handlers nor
    // flushes output buffers copied from the parent.
    if (child == 0) ::_exit(0);
    int status = 0;
    ::waitpid(child, &status, 0);
    return child;
}

TEST(SocketFolder, DefaultsToTheRuntimeFolderElseAFolderOfTheUserInTheTemporaryFolder) {
    TempDir temp;
    // An unset variable and an empty one are both saved as "", and both are restored as unset
    // below.
    const std::string saved_runtime =
        std::getenv("XDG_RUNTIME_DIR") ? std::getenv("XDG_RUNTIME_DIR") : "";
    const std::string saved_tmpdir = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "";
    const std::filesystem::path runtime =
        make_folder(temp / "run", std::filesystem::perms::owner_all);
    ::setenv("TMPDIR", (temp / "tmp").c_str(), 1);
    std::filesystem::create_directories(temp / "tmp");

    ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    // The three lookups differ in XDG_RUNTIME_DIR alone: an absolute path, a relative one, then
    // none. A relative value must count as none, so the last two give the same folder.
    const std::filesystem::path in_runtime = default_socket_directory();
    ::setenv("XDG_RUNTIME_DIR", "relative/run", 1);
    const std::filesystem::path relative_runtime = default_socket_directory();
    ::unsetenv("XDG_RUNTIME_DIR");
    const std::filesystem::path without_runtime = default_socket_directory();

    // The environment belongs to the whole process, so it is put back before the results are
    // checked; later tests then see the original values.
    if (saved_runtime.empty())
        ::unsetenv("XDG_RUNTIME_DIR");
    else
        ::setenv("XDG_RUNTIME_DIR", saved_runtime.c_str(), 1);
    if (saved_tmpdir.empty())
        ::unsetenv("TMPDIR");
    else
        ::setenv("TMPDIR", saved_tmpdir.c_str(), 1);

    // With effective user id 1000 this is tmp/palomir-1000, so users who share a temporary folder
    // get separate names.
    const std::filesystem::path per_user = temp / "tmp" / fmt::format("palomir-{}", ::geteuid());
    EXPECT_EQ(in_runtime, runtime / "palomir");
    EXPECT_EQ(relative_runtime, per_user);
    EXPECT_EQ(without_runtime, per_user);
    // The test itself made just `run` and `tmp`. A missing folder is a refusal too, so no refusal
    // here means that the lookup created both folders, with mode 0700.
    for (const std::filesystem::path& folder : {in_runtime, per_user}) {
        EXPECT_EQ(detail::socket_folder_refusal(folder), std::nullopt) << folder;
    }
}

TEST(SocketFolder, RefusesAFolderThatOthersCouldReachOrRedirect) {
    TempDir temp;
    const std::filesystem::path target =
        make_folder(temp / "target", std::filesystem::perms::owner_all);
    // The link leads to a folder that would itself be accepted, so the link alone is the reason
    // for the refusal.
    std::filesystem::create_directory_symlink(target, temp / "linked");
    make_folder(temp / "open",
                std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                    std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                    std::filesystem::perms::others_exec);
    // 0700 plus 0010 for the group's search right gives 0710: even the right to pass through,
    // without listing, is too much.
    make_folder(temp / "group",
                std::filesystem::perms::owner_all | std::filesystem::perms::group_exec);
    write_text_file(temp / "file", "");
    struct Case {
        std::string folder;
        std::string reason;
    };
    // Each entry breaks one rule. "missing" also shows that serving does not create the folder;
    // the caller has to have made it.
    std::vector<Case> cases = {
        {"open", "the socket folder has permissions 0755, not 0700"},
        {"group", "the socket folder has permissions 0710, not 0700"},
        {"linked", "the socket folder is a symbolic link"},
        {"file", "the socket folder is not a folder"},
        {"missing", "No such file or directory"},
    };
    // Giving a folder to another user needs root, so this case is added just for such runs. Its
    // mode stays 0700, which leaves the owner as the sole difference.
    if (::geteuid() == 0) {
        const std::filesystem::path theirs =
            make_folder(temp / "theirs", std::filesystem::perms::owner_all);
        ASSERT_EQ(::chown(theirs.c_str(), k_nobody, k_nobody), 0);
        cases.push_back({"theirs", "the socket folder belongs to another user"});
    }
    for (const Case& c : cases) {
        const std::filesystem::path socket = temp / c.folder / "s.sock";
        const Result<SocketEndpoint> served = serve_at(socket, temp / "host.json");
        // Must stop the test on failure, as the next line reads the error of the result.
        ASSERT_FALSE(served.ok()) << c.folder;
        EXPECT_EQ(served.error(),
                  Error(ErrorCode::file_write_failed, "the host's socket cannot be served")
                      .with_detail("path", socket.string())
                      .with_detail("reason", c.reason))
            << c.folder;
    }
    // Nothing was made in any of them.
    EXPECT_TRUE(names_in(target).empty());
    // The check of `target` above covers the "linked" case as well, since a socket made through
    // the link would appear there.
    EXPECT_TRUE(names_in(temp / "open").empty());
    EXPECT_FALSE(std::filesystem::exists(temp / "host.json"));

    // The folder's owner, with 0700, is served.
    Result<SocketEndpoint> served = serve_at(target / "s.sock", temp / "host.json");
    ASSERT_TRUE(served.ok()) << describe_error(served.error());
    EXPECT_TRUE(std::filesystem::exists(target / "s.sock"));
}

TEST(SocketFolder, RefusesAFolderWhoseParentsOthersCouldChange) {
    using std::filesystem::perms;
    TempDir temp;
    const perms private_folder = perms::owner_all;
    const perms open_to_all = perms::all;
    // A private folder inside a folder that everyone may write to: another
    // user could rename it away and put their own in its place.
    make_folder(temp / "open", open_to_all);
    // The socket folder itself has mode 0700 in each of these cases, so a refusal can come only
    // from the way to it.
    make_folder(temp / "open" / "sockets", private_folder);
    // The same, one level further up.
    make_folder(temp / "open" / "deeper",
                perms::owner_all | perms::group_exec | perms::others_exec);
    // `deeper` has mode 0711 and is fine by itself; the check has to climb past it to find `open`.
    make_folder(temp / "open" / "deeper" / "sockets", private_folder);
    // A group that may write is as open.
    make_folder(temp / "group", perms::owner_all | perms::group_all);
    make_folder(temp / "group" / "sockets", private_folder);
    // Reached through a symbolic link that leads into the open folder.
    make_folder(temp / "safe", perms::owner_all | perms::group_exec | perms::others_exec);
    std::filesystem::create_directory_symlink(temp / "open", temp / "safe" / "link");
    struct Case {
        std::filesystem::path folder;
        // The folder the message must name, in resolved form: for safe/link/sockets that is
        // `open`, where the link leads, not `link` or `safe`.
        std::filesystem::path changeable;
    };
    std::vector<Case> cases = {
        {temp / "open" / "sockets", temp / "open"},
        {temp / "open" / "deeper" / "sockets", temp / "open"},
        {temp / "group" / "sockets", temp / "group"},
        {temp / "safe" / "link" / "sockets", temp / "open"},
        {temp / "safe" / ".." / "open" / "sockets", temp / "open"},
    };
    if (::geteuid() == 0) {
        // A parent of another user, however closed.
        const std::filesystem::path theirs =
            make_folder(temp / "theirs", perms::owner_all | perms::group_exec | perms::others_exec);
        make_folder(theirs / "sockets", private_folder);
        // chown changes this one folder and not its content, so `sockets` still belongs to the
        // user running the test and the parent alone is at fault.
        ASSERT_EQ(::chown(theirs.c_str(), k_nobody, k_nobody), 0);
        cases.push_back({theirs / "sockets", theirs});
    }
    for (const Case& c : cases) {
        const std::filesystem::path socket = c.folder / "s.sock";
        const Result<SocketEndpoint> served = serve_at(socket, temp / "host.json");
        ASSERT_FALSE(served.ok()) << c.folder;
        // The "path" detail repeats the path as the caller gave it, with links and ".." left in,
        // while the reason names the resolved folder.
        EXPECT_EQ(served.error(),
                  Error(ErrorCode::file_write_failed, "the host's socket cannot be served")
                      .with_detail("path", socket.string())
                      .with_detail("reason", fmt::format("another user can change {}, a folder "
                                                         "on the way to the socket folder",
                                                         c.changeable.string())))
            << c.folder;
        EXPECT_FALSE(std::filesystem::exists(socket)) << c.folder;
    }
    if (::geteuid() == 0) {
        // A symbolic link of another user could be replaced by them in a
        // folder with the sticky bit.
        make_folder(temp / "shared", open_to_all | perms::sticky_bit);
        make_folder(temp / "mine", perms::owner_all | perms::group_exec | perms::others_exec);
        make_folder(temp / "mine" / "sockets", private_folder);
        std::filesystem::create_directory_symlink(temp / "mine", temp / "shared" / "link");
        // lchown changes the link itself. chown would follow it and give `mine` away, and the
        // refusal would then have another reason.
        ASSERT_EQ(::lchown((temp / "shared" / "link").c_str(), k_nobody, k_nobody), 0);
        const std::filesystem::path socket = temp / "shared" / "link" / "sockets" / "s.sock";
        const Result<SocketEndpoint> served = serve_at(socket, temp / "host.json");
        ASSERT_FALSE(served.ok());
        EXPECT_EQ(std::get<std::string>(served.error().details().at("reason")),
                  fmt::format("the socket folder is reached through {}, a symbolic link of "
                              "another user",
                              (temp / "shared" / "link").string()));
    }

    // A folder with the sticky bit, like the system's temporary folder, keeps
    // each entry to its owner; a symbolic link of this user into a safe
    // folder is followed.
    make_folder(temp / "sticky", open_to_all | perms::sticky_bit);
    // The mode of the parent is 01777, the same as `open` but for the sticky bit, which makes the
    // difference between refused and served.
    make_folder(temp / "sticky" / "sockets", private_folder);
    make_folder(temp / "target", perms::owner_all | perms::group_exec | perms::others_exec);
    make_folder(temp / "target" / "sockets", private_folder);
    std::filesystem::create_directory_symlink(temp / "target", temp / "safe" / "to-target");
    for (const std::filesystem::path& folder :
         {temp / "sticky" / "sockets", temp / "safe" / "to-target" / "sockets"}) {
        // The endpoint ends with each pass of the loop, so the two never serve at the same time
        // with the one discovery file.
        Result<SocketEndpoint> served = serve_at(folder / "s.sock", temp / "host.json");
        ASSERT_TRUE(served.ok()) << folder << ": " << describe_error(served.error());
    }
}

TEST(SocketFolder, ServesSocketPathsOfAtMost103Bytes) {
    TempDir temp;
    const std::filesystem::path folder =
        make_folder(temp / "sockets", std::filesystem::perms::owner_all);
    // The added 1 is the slash. For a folder path of 30 bytes the prefix is 31, so the longest
    // name has 72 bytes and 31 + 72 = 103.
    const std::size_t prefix = folder.native().size() + 1;
    // Protects the subtractions below: they are unsigned, so a temporary folder with a very long
    // path would wrap them round to a huge length.
    ASSERT_LT(prefix + 10, detail::k_longest_socket_path);
    const std::filesystem::path longest = folder / std::string(103 - prefix, 'a');
    const std::filesystem::path too_long = folder / std::string(104 - prefix, 'b');
    ASSERT_EQ(longest.native().size(), 103u);
    ASSERT_EQ(too_long.native().size(), 104u);
    // An existing file at the refused path shows later that the length is checked before anything
    // there is removed or replaced.
    write_text_file(too_long, "untouched");

    const Result<SocketEndpoint> refused = serve_at(too_long, temp / "host.json");
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(),
              Error(ErrorCode::invalid_argument, "the host's socket path is too long")
                  .with_detail("path", too_long.string())
                  .with_detail("reason", "a socket path has at most 103 bytes"));
    EXPECT_EQ(palomir::testing::read_text_file(too_long), "untouched");
    EXPECT_FALSE(std::filesystem::exists(temp / "host.json"));

    Result<SocketEndpoint> served = serve_at(longest, temp / "host.json");
    ASSERT_TRUE(served.ok()) << describe_error(served.error());
    // The client connects by the full path, which shows that the socket was bound under all 103
    // bytes and not under a shortened name.
    socket_test::LineClient client(longest);
    EXPECT_TRUE(client.connected());
}

TEST(SocketFolder, LeavesNoSocketWhenTheDiscoveryFileCannotBeWritten) {
    TempDir temp;
    const std::filesystem::path folder =
        make_folder(temp / "sockets", std::filesystem::perms::owner_all);
    // A regular file where the discovery file needs a folder makes the write fail, even for root,
    // whom file permissions would not stop.
    write_text_file(temp / "package", "a file, not a catalog package");
    const Result<SocketEndpoint> refused =
        serve_at(folder / "s.sock", temp / "package" / "host.json");
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().code(), ErrorCode::file_write_failed);
    // The code is the same as for a refused folder, so the message is what shows that the folder
    // passed and the write failed.
    EXPECT_EQ(refused.error().message(), "cannot write file");
    EXPECT_TRUE(names_in(folder).empty());
}

TEST(SocketFolder, NamesTheSocketAfterTheCatalogAndTheProcess) {
    // The name must be the same on each call within a process and differ between catalogs; the
    // folder is used as given.
    const std::filesystem::path a = detail::socket_path_for("/run/sockets", "catalog-a");
    EXPECT_EQ(a, detail::socket_path_for("/run/sockets", "catalog-a"));
    EXPECT_NE(a, detail::socket_path_for("/run/sockets", "catalog-b"));
    EXPECT_EQ(a.parent_path(), "/run/sockets");
    const std::string name = a.filename().string();
    // 8 bytes of "palomir-", 16 hex digits, a dash and ".sock" make 30, plus the digits of the
    // process id: 34 for process 4321. The check comes first because substr throws when its start
    // lies past the end.
    ASSERT_EQ(name.size(), std::string("palomir-0123456789abcdef-.sock").size() +
                               std::to_string(::getpid()).size());
    EXPECT_TRUE(name.starts_with("palomir-"));
    // 24 is 8 for the prefix plus 16 for the hex digits, so this part starts at the dash before
    // the process id.
    EXPECT_EQ(name.substr(24), fmt::format("-{}.sock", ::getpid()));
    EXPECT_EQ(name.substr(8, 16).find_first_not_of("0123456789abcdef"), std::string::npos);
}

TEST(SocketFolder, RemovesOnlyTheSocketsOfEndedProcesses) {
    TempDir temp;
    const std::filesystem::path folder =
        make_folder(temp / "sockets", std::filesystem::perms::owner_all);
    const pid_t ended = ended_process();
    // Of the five names made first, this one alone meets all conditions for removal. The others
    // each miss one: a living process, a regular file instead of a socket, no number as process
    // id, another prefix.
    const std::string dead = fmt::format("palomir-0123456789abcdef-{}.sock", ended);
    const std::string also_dead = fmt::format("palomir-fedcba9876543210-{}.sock", ended);
    const std::string alive = fmt::format("palomir-0123456789abcdef-{}.sock", ::getpid());
    const std::string regular = fmt::format("palomir-1111111111111111-{}.sock", ended);
    const std::string no_pid = "palomir-0123456789abcdef-x.sock";
    const std::string other = fmt::format("other-{}.sock", ended);
    leave_socket(folder / dead);
    leave_socket(folder / alive);
    write_text_file(folder / regular, "");
    leave_socket(folder / no_pid);
    leave_socket(folder / other);

    EXPECT_EQ(detail::remove_stale_sockets(folder), 1u);
    EXPECT_EQ(names_in(folder), (std::set<std::string>{alive, regular, no_pid, other}));
    // A missing folder counts as nothing to remove, not as an error.
    EXPECT_EQ(detail::remove_stale_sockets(temp / "missing"), 0u);

    // Serving in the folder tidies it up the same way.
    leave_socket(folder / also_dead);
    Result<SocketEndpoint> served = serve_at(folder / "s.sock", temp / "host.json");
    ASSERT_TRUE(served.ok()) << describe_error(served.error());
    // `also_dead` is gone and the new socket has joined the four files that had to stay, so
    // serving removes no more than the direct call does.
    EXPECT_EQ(names_in(folder), (std::set<std::string>{alive, regular, no_pid, other, "s.sock"}));
}

TEST(SocketPeer, IsTheSameUserOnBothEndsOfAPair) {
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    // This process made both ends, so each end reports this process's user as its peer.
    EXPECT_TRUE(detail::peer_is_same_user(pair[0]));
    EXPECT_TRUE(detail::peer_is_same_user(pair[1]));
    ::close(pair[0]);
    ::close(pair[1]);
    // When the peer's user cannot be read, as for an invalid descriptor, the answer is no, so a
    // failed lookup never admits a client.
    EXPECT_FALSE(detail::peer_is_same_user(-1));
}

// What a client running as another user met; the exit status of the child.
enum OtherUser : int {
    // An exit status carries 8 bits, so the values must stay within 0 to 255. None is 0, so an
    // ordinary successful exit cannot pass for a result.
    could_not_drop = 10,
    // The system would not grant the rights that `bypass_folder` asks for; the test is then
    // skipped rather than failed.
    kept_no_capabilities = 11,
    connect_refused = 20,
    connect_failed = 21,
    connection_closed = 30,
    answered = 31,
    // Neither an answer nor a close arrived within the 30 seconds of the poll, or the poll itself
    // failed.
    still_open = 32,
};

// Connects as the user nobody in a child process and sends one request.
// With `bypass_folder`, the child keeps the right to pass file permissions, so
// that it reaches the socket itself and only the peer check can stop it.
int connect_as_other_user(const std::filesystem::path& socket, bool bypass_folder) {
    // Prepared before fork: the child of a threaded process must not allocate.
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socket.c_str(), sizeof(address.sun_path) - 1);
    // One request ended by a newline. The send passes sizeof - 1, which leaves out the terminating
    // zero byte.
    static constexpr char k_line[] =
        "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"palomir.v1.SystemService/GetInfo\"}\n";
    const pid_t child = ::fork();
    if (child == 0) {
        // Has to come before the change of user: when all user ids go from root to another, the
        // kernel clears the permitted capabilities unless this flag is set.
        if (bypass_folder && ::prctl(PR_SET_KEEPCAPS, 1) != 0) ::_exit(could_not_drop);
        // Groups go first and the user last, because after leaving root the process may no longer
        // change its groups. Real, effective and saved ids are all set, so nothing of root's
        // identity is left.
        if (::setgroups(0, nullptr) != 0 || ::setresgid(k_nobody, k_nobody, k_nobody) != 0 ||
            ::setresuid(k_nobody, k_nobody, k_nobody) != 0) {
            ::_exit(could_not_drop);
        }
        if (bypass_folder) {
            __user_cap_header_struct header{.version = _LINUX_CAPABILITY_VERSION_3, .pid = 0};
            // Version 3 of the interface splits the 64 capability bits over two structs, so the
            // kernel fills two elements; a single one would be overrun.
            __user_cap_data_struct data[2]{};
            if (::syscall(SYS_capget, &header, data) != 0) ::_exit(kept_no_capabilities);
            // The kept flag saves the permitted set but not the effective one, which must be
            // raised again. Both capabilities have numbers below 32 (1 and 2), so their bits, 2 |
            // 4 = 6, belong in the first element.
            data[0].effective |= (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH);
            if (::syscall(SYS_capset, &header, data) != 0) ::_exit(kept_no_capabilities);
        }
        const int client = ::socket(AF_UNIX, SOCK_STREAM, 0);
        if (client < 0) ::_exit(connect_failed);
        if (::connect(client, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
            ::_exit(errno == EACCES ? connect_refused : connect_failed);
        }
        // The host may close the connection before the request is sent, so EPIPE and ECONNRESET
        // are expected here and the poll below settles the result. Without MSG_NOSIGNAL the signal
        // SIGPIPE would end the child before it could report.
        if (::send(client, k_line, sizeof(k_line) - 1, MSG_NOSIGNAL) < 0 && errno != EPIPE &&
            errno != ECONNRESET) {
            ::_exit(connect_failed);
        }
        pollfd wait{.fd = client, .events = POLLIN, .revents = 0};
        if (::poll(&wait, 1, 30000) <= 0) ::_exit(still_open);
        char byte = 0;
        // poll also wakes for a closed connection. recv then gives 0 for an orderly end or -1 for
        // a reset, and both count as closed; one byte is enough to count as answered.
        const ssize_t received = ::recv(client, &byte, 1, 0);
        ::_exit(received > 0 ? answered : connection_closed);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // A child ended by a signal gives -1, which equals none of the results above.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(SocketPeer, AClientOfAnotherUserIsRefused) {
    if (::geteuid() != 0) GTEST_SKIP() << "acting as another user needs root";
    TempDir temp;
    const std::filesystem::path folder =
        make_folder(temp / "sockets", std::filesystem::perms::owner_all);
    // A counter of its own, since serve_at shares one between tests. It is declared before the
    // endpoint and therefore destroyed after it.
    std::atomic<int> clients{0};
    Result<SocketEndpoint> served = SocketEndpoint::serve(
        counting_callbacks(clients), folder / "s.sock", temp / "host.json", 1 << 20);
    ASSERT_TRUE(served.ok()) << describe_error(served.error());

    // The private folder keeps the other user from the socket...
    EXPECT_EQ(connect_as_other_user(folder / "s.sock", false), connect_refused);
    // ...and one that gets past the folder is closed unanswered by the peer check.
    const int past_folder = connect_as_other_user(folder / "s.sock", true);
    if (past_folder == kept_no_capabilities) {
        GTEST_SKIP() << "this system lets no process keep the right to pass file permissions";
    }
    EXPECT_EQ(past_folder, connection_closed);
    // The refused connection never reached `new_client`, so it was turned away before it got an
    // id.
    EXPECT_EQ(clients.load(), 0);

    // A client of the same user is admitted.
    socket_test::LineClient own(folder / "s.sock");
    ASSERT_TRUE(own.connected());
    EXPECT_TRUE(own.write_line(R"({"jsonrpc":"2.0","method":"ignored"})"));
    EXPECT_TRUE([&] {
        // connect can succeed as soon as the connection is queued, before the host has taken it,
        // so the count is awaited: 15000 tries of 2 ms are at least 30 seconds.
        for (int attempt = 0; attempt < 15000 && clients.load() == 0; ++attempt) {
            ::usleep(2000);
        }
        // Exactly 1 also confirms that neither attempt of the other user was counted late.
        return clients.load() == 1;
    }());
}

}  // namespace
}  // namespace palomir::service
