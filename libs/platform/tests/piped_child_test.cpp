/*
 * Runs piped children against real programs such as cat, sh and sleep, and checks the fake starter
 * through its channel. A typical test starts a child, writes to its input, closes that input if
 * the program needs end of file to finish, reads the output to its end and waits for the child to
 * be ended before it looks at the wait status. Other tests cover what stop, dropping the object, a
 * full pipe or a closed end do to a child that will not cooperate. Waits are bounded where a hang
 * is the failure being tested for.
 */
#include "murvale/platform/fake_piped_child.h"
#include "murvale/platform/piped_child.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// POSIX leaves this declaration to the program. The foreign spawn below passes it so that sleep
// gets our environment.
extern char** environ;

namespace murvale::platform {
namespace {

using namespace std::chrono_literals;

// Reads until read_output gives zero or less, so end of output and an error look the same to the
// caller. A program like cat must have its input closed first, or this waits forever.
std::string read_all(PipedChild& child) {
    std::string out;
    char buf[4096];
    for (;;) {
        const auto n = child.read_output(buf, sizeof buf);
        if (n <= 0) break;
        out.append(buf, static_cast<std::size_t>(n));
    }
    return out;
}

// Bounded wait for a child to end; never a fixed sleep.
bool wait_ended(PipedChild& child, std::chrono::milliseconds bound = 10s) {
    // The steady clock keeps the bound right even if the wall clock is set during the wait.
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (std::chrono::steady_clock::now() < deadline) {
        if (child.poll_state() == ChildState::ended) return true;
        std::this_thread::sleep_for(5ms);
    }
    return false;
}

// A failed start is recorded here and comes back as null, because gtest's ASSERT macros cannot be
// used in a function that returns a value. Callers therefore assert the pointer before using it.
std::unique_ptr<PipedChild> start_sh(const std::string& script, std::vector<std::pair<std::string, std::string>> env = {}) {
    auto child = start_piped_child({"/bin/sh", {"-c", script}, std::move(env), {}});
    EXPECT_TRUE(child.ok()) << (child.ok() ? "" : child.message());
    return child.ok() ? std::move(*child) : nullptr;
}

TEST(PipedChild, InputReachesTheChildAndItsOutputComesBack) {
    auto child = start_piped_child({"cat", {}, {}, {}});
    ASSERT_TRUE(child.ok()) << child.message();
    ASSERT_TRUE((*child)->write_all("one line\nand another\n").ok());
    (*child)->close_input();
    EXPECT_FALSE((*child)->input_open());
    EXPECT_EQ(read_all(**child), "one line\nand another\n");
    ASSERT_TRUE(wait_ended(**child));
    EXPECT_TRUE(WIFEXITED((*child)->wait_status()));
    EXPECT_EQ(WEXITSTATUS((*child)->wait_status()), 0);
}

TEST(PipedChild, ArgumentsPassUntouchedAndEnvironmentIsAdded) {
    // printf repeats its format for each remaining argument, so every argument comes back in its
    // own brackets. A shell in between would have split "a b", expanded $HOME and the star, and
    // cut at the semicolon.
    auto child = start_piped_child(
        {"/usr/bin/printf", {"[%s]", "a b", "$HOME", ";rm -rf x", "*"}, {{"MURVALE_PIPED_TEST", "v 1"}}, {}});
    ASSERT_TRUE(child.ok()) << child.message();
    EXPECT_EQ(read_all(**child), "[a b][$HOME][;rm -rf x][*]");

    auto env = start_sh("printf %s \"$MURVALE_PIPED_TEST\"", {{"MURVALE_PIPED_TEST", "v 1"}});
    ASSERT_TRUE(env);
    EXPECT_EQ(read_all(*env), "v 1");
}

TEST(PipedChild, StandardErrorGoesToTheNullDevice) {
    // readlink inherits the shell's standard error, so /proc/self/fd/2 names what the child was
    // given. The echoed noise must not turn up in the output.
    auto child = start_sh("readlink /proc/self/fd/2; echo noise >&2");
    ASSERT_TRUE(child);
    EXPECT_EQ(read_all(*child), "/dev/null\n");
}

TEST(PipedChild, ExitStatusIsOursAlone) {
    // The shell blocks in read until a line arrives, so the running check below cannot race with
    // its exit.
    auto child = start_sh("read x; exit 3");
    ASSERT_TRUE(child);
    EXPECT_EQ(child->poll_state(), ChildState::running);
    // There is no status yet while the child runs, and -1 says so.
    EXPECT_EQ(child->wait_status(), -1);
    ASSERT_TRUE(child->write_all("go\n").ok());
    ASSERT_TRUE(wait_ended(*child));
    EXPECT_EQ(WEXITSTATUS(child->wait_status()), 3);
    // Ended stays ended; asking again does not touch a pid that may be reused.
    EXPECT_EQ(child->poll_state(), ChildState::ended);
}

TEST(PipedChild, WritingToAChildThatHasGoneIsAnErrorNotACrash) {
    auto child = start_sh("exit 0");
    ASSERT_TRUE(child);
    // Once the child has ended it no longer reads the pipe. Writing to such a pipe raises SIGPIPE,
    // whose default action would end the whole test program, so an error return shows that it was
    // dealt with.
    ASSERT_TRUE(wait_ended(*child));
    // Large enough that nothing fits in the pipe buffer's slack unnoticed.
    const std::string block(1 << 20, 'x');
    EXPECT_FALSE(child->write_all(block).ok());
    child->close_input();
    EXPECT_FALSE(child->write_all("late\n").ok());
}

TEST(PipedChild, AMissingProgramIsAnError) {
    auto child = start_piped_child({"/nonexistent/murvale-nothing", {}, {}, {}});
    ASSERT_FALSE(child.ok());
    EXPECT_FALSE(child.message().empty());
    // A name without a slash fails in the PATH search, a different route from the absolute path
    // above. The empty name must be refused as well.
    EXPECT_FALSE(start_piped_child({"murvale-no-such-program-on-path", {}, {}, {}}).ok());
    EXPECT_FALSE(start_piped_child({"", {}, {}, {}}).ok());
}

// The first child must see end of input when we close it, even while other children started
// after it are still running: they must not hold a copy of its pipe ends.
TEST(PipedChild, PipeEndsAreNotInheritedByLaterChildren) {
    auto first = start_piped_child({"cat", {}, {}, {}});
    ASSERT_TRUE(first.ok());
    auto second = start_sh("read x");
    ASSERT_TRUE(second);

    // A foreign spawner that closes nothing (as other libraries do) must not inherit them either.
    pid_t foreign = -1;
    // sleep itself, not a shell around it, so that killing it leaves nothing behind.
    char sleep[] = "sleep";
    char seconds[] = "30";
    char* argv[] = {sleep, seconds, nullptr};
    // With null file actions and attributes, sleep inherits each descriptor not marked
    // close-on-exec. A copy of the first child's input end in there would keep cat from seeing end
    // of input, and read_all below would hang.
    ASSERT_EQ(::posix_spawnp(&foreign, "sleep", nullptr, nullptr, argv, environ), 0);

    (*first)->close_input();
    EXPECT_EQ(read_all(**first), "");
    EXPECT_TRUE(wait_ended(**first));

    ::kill(foreign, SIGKILL);
    // This process was started outside PipedChild, so the test has to reap it itself.
    int status = 0;
    ::waitpid(foreign, &status, 0);
    second->stop(50ms);
}

TEST(PipedChild, StopEndsAChildThatQuitsOnEndOfInputWithoutKillingIt) {
    auto child = start_piped_child({"cat", {}, {}, {}});
    ASSERT_TRUE(child.ok());
    (*child)->stop();
    EXPECT_EQ((*child)->poll_state(), ChildState::ended);
    // WIFEXITED is true only for a child that returned by itself, so no signal ended it.
    EXPECT_TRUE(WIFEXITED((*child)->wait_status()));
}

TEST(PipedChild, StopKillsAChildThatIgnoresEndOfInputAfterTheGracePeriod) {
    // The loop never reads its input and ignores TERM and HUP, which leaves SIGKILL, a signal no
    // process can ignore.
    auto child = start_sh("trap '' TERM HUP; while :; do sleep 1; done");
    ASSERT_TRUE(child);
    const auto before = std::chrono::steady_clock::now();
    child->stop(200ms);
    const auto took = std::chrono::steady_clock::now() - before;
    EXPECT_EQ(child->poll_state(), ChildState::ended);
    EXPECT_TRUE(WIFSIGNALED(child->wait_status()));
    EXPECT_EQ(WTERMSIG(child->wait_status()), SIGKILL);
    // The lower bound shows that the child was given its full grace period; the upper one leaves
    // room for a slow machine.
    EXPECT_GE(took, 200ms);
    EXPECT_LT(took, 5s);
}

// More than a pipe holds, for a child that never reads.
const std::string kBeyondAPipe(4 << 20, 'x');

TEST(PipedChild, AWriteToAChildThatStopsReadingEndsAtItsDeadline) {
    // exec turns the shell into sleep, so the kill hits the process that holds the pipe and no
    // orphan stays behind.
    auto child = start_sh("exec sleep 600");
    ASSERT_TRUE(child);
    const auto before = std::chrono::steady_clock::now();
    EXPECT_FALSE(child->write_all(kBeyondAPipe, 300ms).ok());
    EXPECT_GE(std::chrono::steady_clock::now() - before, 300ms);
    child->stop(200ms);
    EXPECT_EQ(child->poll_state(), ChildState::ended);
}

TEST(PipedChild, StopEndsAWriterWaitingOnAChildThatStopsReading) {
    auto child = start_sh("exec sleep 600");
    ASSERT_TRUE(child);
    std::atomic<bool> returned{false};
    Status written;
    std::thread writer([&] {
        written = child->write_all(kBeyondAPipe);  // no deadline of its own
        returned = true;
    });
    const auto before = std::chrono::steady_clock::now();
    child->stop(200ms);
    EXPECT_LT(std::chrono::steady_clock::now() - before, 5s);
    EXPECT_EQ(child->poll_state(), ChildState::ended);
    // If stop left write_all blocked, this join would hang. It also orders the writer's assignment
    // before the check of written, which is why a plain Status needs no lock.
    writer.join();
    EXPECT_TRUE(returned.load());
    EXPECT_FALSE(written.ok());
}

TEST(PipedChild, AChildWritingIntoAClosedOutputEnds) {
    // Ten million bytes do not fit in the pipe, so head is still writing when the output is
    // closed, and its next write finds no reader.
    auto child = start_sh("printf 'reply\\n'; exec head -c 10000000 /dev/zero");
    ASSERT_TRUE(child);
    char buf[6];
    // The buffer holds exactly the six bytes of "reply\n", so none of head's zeros are taken with
    // it.
    ASSERT_EQ(child->read_output(buf, sizeof buf), 6);
    child->close_output();
    EXPECT_EQ(child->read_output(buf, sizeof buf), -1);
    EXPECT_TRUE(wait_ended(*child));
}

TEST(PipedChild, DroppingARunningChildKillsAndReapsIt) {
    auto child = start_sh("while :; do sleep 1; done");
    ASSERT_TRUE(child);
    const int pid = child->pid();
    child.reset();
    // Reaped: the pid is no longer our child.
    int status = 0;
    // -1 means we have no such child. A result of 0 would mean it still runs, and the pid itself
    // that it was left as a zombie.
    EXPECT_EQ(::waitpid(pid, &status, WNOHANG), -1);
}

// The kernel's "parent died" signal follows the thread that forked: a worker that started a
// child (the shared sync component) and ended must not take the child with it.
TEST(PipedChild, AChildOutlivesTheThreadThatStartedIt) {
    std::unique_ptr<PipedChild> child;
    // The join finishes within this statement, so the starting thread is gone before the child is
    // used.
    std::thread([&child] { child = start_sh("read x; echo done"); }).join();
    ASSERT_TRUE(child);
    ASSERT_TRUE(child->write_all("go\n").ok());
    child->close_input();
    EXPECT_EQ(read_all(*child), "done\n");
    EXPECT_TRUE(wait_ended(*child));
    EXPECT_TRUE(WIFEXITED(child->wait_status()));
}

TEST(FakePipedChild, RecordsInputAndFeedsOutput) {
    FakePipedChildStarter starter;
    auto child = starter.start({"murvale-sync", {"--data-dir", "D"}, {}, {}});
    ASSERT_TRUE(child.ok());
    auto channel = starter.channel(0);
    ASSERT_TRUE(channel);
    ASSERT_TRUE((*child)->write_all("hello\n").ok());
    EXPECT_EQ(channel->input(), "hello\n");
    channel->print("reply\n");
    // Output printed before the exit stays readable, as with a real pipe.
    channel->exit();
    EXPECT_EQ(read_all(**child), "reply\n");
    EXPECT_EQ((*child)->poll_state(), ChildState::ended);
    EXPECT_FALSE((*child)->write_all("late\n").ok());
    ASSERT_EQ(starter.requests().size(), 1u);
    EXPECT_EQ(starter.requests()[0].args[1], "D");

    starter.fail_starts_with("no such file");
    EXPECT_EQ(starter.start({"x", {}, {}, {}}).message(), "no such file");
}

}  // namespace
}  // namespace murvale::platform
