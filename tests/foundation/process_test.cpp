/*
 * Checks the parsing of process ids, the question whether a process is alive, and the short tag
 * taken from the machine id. The parsers are fed tables of good and malformed text, while liveness
 * is tried on real processes: this one, a reaped child and a parent owned by another user.
 */
#include "palomir/foundation/process.hpp"

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

namespace palomir {
namespace {

TEST(ParsePid, AcceptsOnlyWholeDecimalIdsFrom1ToInt32Max) {
    struct Case {
        std::string_view text;
        std::optional<pid_t> expected;
    };
    // Both ends of the range are here: 2147483647 is the largest 32-bit signed value, and one more
    // is refused. The 20-digit number would not fit in 64 bits either. Leading zeros are accepted,
    // but signs, spaces and trailing letters are not.
    const Case cases[] = {
        {"", std::nullopt},
        {"0", std::nullopt},
        {"-1", std::nullopt},
        {"+5", std::nullopt},
        {"12a", std::nullopt},
        {" 42", std::nullopt},
        {"2147483648", std::nullopt},
        {"99999999999999999999", std::nullopt},
        {"2147483647", 2147483647},
        {"42", 42},
        {"007", 7},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_pid(c.text), c.expected) << '"' << c.text << '"';
}

TEST(ProcessIsAlive, IsTrueForThisProcessAndFalseForAReapedChild) {
    EXPECT_TRUE(process_is_alive(::getpid()));

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // _exit ends the child without running the exit handlers and output flushing it inherited from
    // the test program.
    if (child == 0) ::_exit(0);
    // An exited child keeps its process id until it is waited for, so the question makes sense
    // only after this call.
    ASSERT_EQ(::waitpid(child, nullptr, 0), child);
    EXPECT_FALSE(process_is_alive(child));
}

TEST(ProcessIsAlive, CountsAProcessOfAnotherUserAsAlive) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a child as another user";
    // The child runs as nobody and asks about its parent, which runs as root.
    EXPECT_EXIT(
        {
            const pid_t parent = ::getppid();
            if (::setgroups(0, nullptr) != 0 || ::setresgid(65534, 65534, 65534) != 0 ||
                ::setresuid(65534, 65534, 65534) != 0) {
                // A separate code tells a failed change of user from a wrong answer, which exits
                // with 1. The groups are changed before the user id, as the right to do so is lost
                // with it.
                std::_Exit(2);
            }
            std::_Exit(process_is_alive(parent) ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(MachineTag, IsTheFirstFourBytesOfAWellFormedMachineId) {
    struct Case {
        std::string_view contents;
        std::string_view tag;
    };
    // A well-formed id is 32 hexadecimal digits with at most one newline after them, and the tag
    // is its first eight digits in lower case. Anything else gives eight zeros, never a partial
    // tag.
    const Case cases[] = {
        {"0123abcdef456789aaaabbbbccccdddd\n", "0123abcd"},
        {"0123abcdef456789aaaabbbbccccdddd", "0123abcd"},
        {"0123ABCDEF456789AAAABBBBCCCCDDDD\n", "0123abcd"},
        {"", "00000000"},
        {"uninitialized\n", "00000000"},
        {"0123abcdef456789aaaabbbbccccddd\n", "00000000"},     // 31 digits
        {"0123abcdef456789aaaabbbbccccdddde\n", "00000000"},   // 33 digits
        {"0123abcdef456789aaaabbbbccccdddg\n", "00000000"},    // not hexadecimal
        {"0123abcdef456789aaaabbbbccccdddd\n\n", "00000000"},  // more than one line
    };
    for (const Case& c : cases) {
        EXPECT_EQ(detail::machine_tag_from_machine_id(c.contents), c.tag) << c.contents;
    }
}

TEST(MachineTag, IsComputedOnceFromThisMachinesId) {
    const std::string& tag = machine_tag();
    // Equal addresses show that both calls return the same string object, not two equal copies.
    EXPECT_EQ(&tag, &machine_tag());

    std::ifstream in("/etc/machine-id", std::ios::binary);
    const std::string contents{std::istreambuf_iterator<char>(in),
                               std::istreambuf_iterator<char>()};
    EXPECT_EQ(tag, detail::machine_tag_from_machine_id(contents));
}

}  // namespace
}  // namespace palomir
