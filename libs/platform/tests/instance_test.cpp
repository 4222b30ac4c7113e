/*
 * Runs several starts against one data folder, mostly within one process, and checks which of them
 * holds the instance, which hands its request to the running one and which is refused with a given
 * sentence. The lock decides who is the instance; the window reached through the endpoint's socket
 * carries the hand-over. Tests that need a living receiver use RunningInstance, whose loop thread
 * records what arrives under a mutex for the test thread to read. Tests about other users need
 * root, since they fork a child that gives up its rights, or change a file's owner.
 */
#include "murvale/core/instance_key.h"
#include "murvale/platform/desktop_loop.h"
#include "murvale/platform/instance.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <cerrno>

#include <chrono>
#include <cstring>
#include <functional>
#include <future>
#include <mutex>
#include <fcntl.h>
#include <fstream>
#include <sys/file.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace murvale::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::TempDir;

// Shortens the pause between window searches and between lock polls so that failing starts end
// quickly. relaunch_wait keeps its default, so a test that waits for a relaunch to give up has to
// shorten it itself.
AcquireOptions fast_options(const fs::path& runtime) {
    AcquireOptions o;
    o.runtime_dir = runtime;
    o.find_retry_delay = 1ms;
    o.relaunch_poll = 10ms;
    return o;
}

// A running instance: the lock plus a loop thread serving its window.
class RunningInstance {
public:
    // Takes the lock first, then opens the window, and starts the thread last, so the handler is
    // in place before the loop serves anything. When the lock can't be had the constructor returns
    // early with poster_ null and no thread, which is why the destructor tests both.
    RunningInstance(const fs::path& data_dir, const fs::path& runtime) {
        auto outcome = acquire_single_instance(data_dir, std::nullopt, false, fast_options(runtime));
        EXPECT_TRUE(outcome.ok());
        if (!outcome.ok()) return;
        guard_ = std::move(std::get<SingleInstanceGuard>(*outcome));
        auto loop = create_desktop_loop();
        EXPECT_TRUE(loop.ok());
        loop_ = std::move(*loop);
        EXPECT_TRUE(loop_->open_instance_window(guard_.endpoint).ok());
        // The handler stores the bytes before it answers, and it does so also when the answer is
        // false. A test can therefore count declined lists as well as accepted ones.
        loop_->set_copy_data_handler([this](std::uint64_t marker, std::string_view bytes) {
            std::lock_guard lock(mutex_);
            copies_.emplace_back(marker, std::string(bytes));
            return answer_;
        });
        poster_ = loop_->poster();
        thread_ = std::thread([this] {
            for (;;) {
                // The mutex is taken only after get_message has returned. Held across that wait,
                // it would block wait_messages and copies until the next message came.
                auto m = loop_->get_message();
                if (m.kind == DesktopMessage::Kind::quit) break;
                std::lock_guard lock(mutex_);
                if (m.kind == DesktopMessage::Kind::window_message) messages_.push_back(m.code);
            }
        });
    }
    // The thread uses loop_, mutex_ and the vectors, so it has to be joined before the members go.
    // Without the quit message the join would wait for a loop that has no other way out.
    ~RunningInstance() {
        if (poster_) poster_->post_quit();
        if (thread_.joinable()) thread_.join();
    }
    void set_answer(bool a) {
        std::lock_guard lock(mutex_);
        answer_ = a;
    }
    // Polls up to 200 times with 5 ms between, so about one second, because a posted message
    // arrives in the loop thread's own time. On a timeout it returns what has come so far, and the
    // caller's comparison then shows the difference. The result may hold more than n messages,
    // which lets a test notice extra ones.
    std::vector<std::uint32_t> wait_messages(std::size_t n) {
        for (int i = 0; i < 200; ++i) {
            {
                std::lock_guard lock(mutex_);
                if (messages_.size() >= n) return messages_;
            }
            std::this_thread::sleep_for(5ms);
        }
        std::lock_guard lock(mutex_);
        return messages_;
    }
    std::vector<std::pair<std::uint64_t, std::string>> copies() {
        std::lock_guard lock(mutex_);
        return copies_;
    }
    const SingleInstanceGuard& guard() const { return guard_; }

private:
    // Declared before loop_, so it is destroyed after it: the window goes first and the lock is
    // let go last. In the other order a new start could take the lock while the old window was
    // still open.
    SingleInstanceGuard guard_;
    std::unique_ptr<DesktopLoop> loop_;
    std::shared_ptr<DesktopPoster> poster_;
    std::thread thread_;
    std::mutex mutex_;
    std::vector<std::uint32_t> messages_;
    std::vector<std::pair<std::uint64_t, std::string>> copies_;
    bool answer_ = true;
};

class InstanceTest : public ::testing::Test {
protected:
    // The runtime folder is set to 0700 explicitly because the umask alone might leave it
    // group-writable: with 002 a new folder gets 0775, which instance_runtime_dir refuses.
    void SetUp() override {
        fs::create_directories(root_ / "runtime");
        fs::create_directories(root_ / "data");
        ::chmod((root_ / "runtime").c_str(), 0700);
    }
    fs::path runtime() const { return root_.path() / "runtime"; }
    fs::path data() const { return root_.path() / "data"; }
    TempDir root_;
};

// The title follows the folder that a path leads to, not its spelling: "sub/.." and a link to the
// folder give the same title, while the subfolder gets its own. A folder that doesn't exist has no
// endpoint, so the data folder must be made before the first start.
TEST_F(InstanceTest, SpellingsOfOneFolderShareOneEndpoint) {
    fs::create_directories(data() / "sub");
    fs::create_symlink(data(), root_ / "link");
    auto a = instance_endpoint_for(data(), runtime());
    auto b = instance_endpoint_for(data() / "sub" / "..", runtime());
    auto c = instance_endpoint_for(root_ / "link", runtime());
    auto other = instance_endpoint_for(data() / "sub", runtime());
    ASSERT_TRUE(a.ok() && b.ok() && c.ok() && other.ok());
    EXPECT_EQ(a->title, b->title);
    EXPECT_EQ(a->title, c->title);
    EXPECT_NE(a->title, other->title);
    EXPECT_EQ(a->title.rfind(std::string(kInstanceTitlePrefix), 0), 0u);
    EXPECT_EQ(a->title.size(), kInstanceTitlePrefix.size() + 16);
    EXPECT_FALSE(instance_endpoint_for(root_ / "missing", runtime()).ok());
}

TEST_F(InstanceTest, LockIsExclusiveUntilReleased) {
    auto ep = instance_endpoint_for(data(), runtime());
    ASSERT_TRUE(ep.ok());
    InstanceLock first, second;
    // Both holders live in one process, so the lock has to conflict between two opens of the file.
    // Classic fcntl record locks belong to the process and would let the second one through.
    // Finding the lock taken is an ordinary outcome, not an error, hence the dereference without a
    // check.
    EXPECT_EQ(*InstanceLock::try_acquire(*ep, first), InstanceLock::Outcome::acquired);
    EXPECT_EQ(*InstanceLock::try_acquire(*ep, second), InstanceLock::Outcome::already_exists);
    EXPECT_FALSE(second.held());
    first.release();
    EXPECT_EQ(*InstanceLock::try_acquire(*ep, second), InstanceLock::Outcome::acquired);
    struct stat st {};
    ASSERT_EQ(::stat(ep->lock_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 077, 0u);
}

TEST_F(InstanceTest, SecondStartWithoutWindowSaysSoAndNeverReportsAHandOver) {
    // The guard holds the lock, but no loop has opened a window for it, so later starts find the
    // lock taken and nobody to talk to. The message depends on whether there was a list to
    // deliver: a lost list must be reported as a failed hand-over.
    auto first = acquire_single_instance(data(), std::nullopt, false, fast_options(runtime()));
    ASSERT_TRUE(first.ok());
    ASSERT_TRUE(std::holds_alternative<SingleInstanceGuard>(*first));
    auto plain = acquire_single_instance(data(), std::nullopt, false, fast_options(runtime()));
    ASSERT_FALSE(plain.ok());
    EXPECT_EQ(plain.message(), kInstanceUnreachable);
    auto list = acquire_single_instance(data(), std::string("[\"/x\"]"), false, fast_options(runtime()));
    ASSERT_FALSE(list.ok());
    EXPECT_EQ(list.message(), kHandoverFailed);
}

// An instance that is ending has closed its window but still holds the lock for a moment: a start
// in that moment becomes the instance once the lock is let go, in place of saying that the
// instance does not answer.
TEST_F(InstanceTest, AStartWhileTheInstanceEndsBecomesTheInstanceOnceTheLockIsFree) {
    auto ep = instance_endpoint_for(data(), runtime());
    ASSERT_TRUE(ep.ok());
    InstanceLock ending;
    ASSERT_EQ(*InstanceLock::try_acquire(*ep, ending), InstanceLock::Outcome::acquired);
    // The start's first try at the lock opens and closes the lock file.
    const int watch = ::inotify_init1(IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    // The watch needs the file to exist, which it does since the lock is held, and it is set
    // before the second start begins so that the close can't be missed. IN_CLOSE_WRITE fires for a
    // descriptor that was open for writing; the holder keeps its own open, so the event comes from
    // the second start's failed try.
    ASSERT_GE(::inotify_add_watch(watch, ep->lock_path().c_str(), IN_CLOSE_WRITE), 0);
    AcquireOptions options = fast_options(runtime());
    // With the 1 ms of fast_options the search could be over before the test thread has seen the
    // event and released the lock.
    options.find_retry_delay = 200ms;  // a window search of ten seconds
    auto second = std::async(std::launch::async, [&] {
        return acquire_single_instance(data(), std::nullopt, false, options);
    });
    struct pollfd tried {watch, POLLIN, 0};
    const bool seen = ::poll(&tried, 1, 30000) == 1;
    ::close(watch);
    // Released before the result of poll is checked. Leaving the test earlier would destroy the
    // future, whose destructor waits for the second start, while the lock was still held.
    ending.release();
    ASSERT_TRUE(seen);
    auto outcome = second.get();
    ASSERT_TRUE(outcome.ok()) << outcome.message();
    EXPECT_TRUE(std::holds_alternative<SingleInstanceGuard>(*outcome));
}

TEST_F(InstanceTest, PlainSecondStartPostsTheShowMessage) {
    RunningInstance running(data(), runtime());
    auto second = acquire_single_instance(data(), std::nullopt, false, fast_options(runtime()));
    ASSERT_TRUE(second.ok()) << second.message();
    EXPECT_TRUE(std::holds_alternative<HandedOver>(*second));
    EXPECT_EQ(running.wait_messages(1), std::vector<std::uint32_t>{0x8002});
}

TEST_F(InstanceTest, CollectionListReachesTheReceiverWithinTheLimits) {
    // Exactly kMaxHandoverBytes must still arrive; one byte more, or an empty list, is refused on
    // the sending side. The final count of two proves that: it holds the list at the limit and the
    // declined one, and neither of the bad ones.
    RunningInstance running(data(), runtime());
    const std::string at_limit(kMaxHandoverBytes, 'x');
    auto sent = acquire_single_instance(data(), at_limit, false, fast_options(runtime()));
    ASSERT_TRUE(sent.ok()) << sent.message();
    auto copies = running.copies();
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(copies[0].first, kHandoverMarker);
    EXPECT_EQ(copies[0].second.size(), kMaxHandoverBytes);

    for (const std::string& bad : {std::string(), std::string(kMaxHandoverBytes + 1, 'x')}) {
        auto refused = acquire_single_instance(data(), bad, false, fast_options(runtime()));
        ASSERT_FALSE(refused.ok());
        EXPECT_EQ(refused.message(), kHandoverSizeInvalid);
    }
    running.set_answer(false);
    auto declined = acquire_single_instance(data(), std::string("[\"/a\"]"), false, fast_options(runtime()));
    ASSERT_FALSE(declined.ok());
    EXPECT_EQ(declined.message(), kHandoverFailed);
    EXPECT_EQ(running.copies().size(), 2u);
}

TEST_F(InstanceTest, ReceiverRefusesOversizedFramesWithoutReadingThem) {
    RunningInstance running(data(), runtime());
    auto window = InstanceWindow::find(running.guard().endpoint);
    ASSERT_TRUE(window);
    const std::string big(kMaxHandoverBytes + 1, 'y');
    // Sending through the window directly passes by the size check in acquire_single_instance, so
    // here the receiver has to refuse. An answer of 0 is a refusal that came back, which differs
    // from an empty optional.
    EXPECT_EQ(window->send_copy_data(kHandoverMarker, big, 2000ms), std::optional<std::uint32_t>(0));
    EXPECT_TRUE(running.copies().empty());
}

TEST_F(InstanceTest, RelaunchWaitTakesOverAReleasedLock) {
    auto old = acquire_single_instance(data(), std::nullopt, false, fast_options(runtime()));
    ASSERT_TRUE(old.ok());
    auto old_guard = std::make_shared<SingleInstanceGuard>(std::move(std::get<SingleInstanceGuard>(*old)));
    std::thread release([old_guard] {
        std::this_thread::sleep_for(300ms);
        old_guard->lock.release();
    });
    // The clock starts after the releasing thread may already have begun its 300 ms sleep, so the
    // measured wait can be a little shorter; the bound of 250 ms allows for that. The join stands
    // before the assertions because a failing ASSERT would otherwise leave the test with a
    // joinable thread, which ends the process.
    const auto start = std::chrono::steady_clock::now();
    auto fresh = acquire_single_instance(data(), std::nullopt, true, fast_options(runtime()));
    const auto waited = std::chrono::steady_clock::now() - start;
    release.join();
    ASSERT_TRUE(fresh.ok());
    EXPECT_TRUE(std::holds_alternative<SingleInstanceGuard>(*fresh));
    EXPECT_GE(waited, 250ms);
}

TEST_F(InstanceTest, RelaunchWaitGivesUpOnAnInstanceThatStays) {
    RunningInstance running(data(), runtime());
    AcquireOptions o = fast_options(runtime());
    // Once this wait is over with the lock still taken, a relaunch behaves like a plain second
    // start: it posts the show message and reports a hand-over.
    o.relaunch_wait = 200ms;
    auto second = acquire_single_instance(data(), std::nullopt, true, o);
    ASSERT_TRUE(second.ok());
    EXPECT_TRUE(std::holds_alternative<HandedOver>(*second));
    EXPECT_EQ(running.wait_messages(1), std::vector<std::uint32_t>{0x8002});
}

TEST_F(InstanceTest, RuntimeFolderFromTheEnvironmentMustBeOurs) {
    ::setenv("XDG_RUNTIME_DIR", runtime().c_str(), 1);
    auto rt = instance_runtime_dir();
    ASSERT_TRUE(rt.ok());
    EXPECT_EQ(*rt, runtime());
    // A relative value is ignored in favour of the private fallback.
    ::setenv("XDG_RUNTIME_DIR", "relative/dir", 1);
    rt = instance_runtime_dir();
    ASSERT_TRUE(rt.ok());
    EXPECT_EQ(rt->string(), "/tmp/murvale-" + std::to_string(::geteuid()));
    struct stat st {};
    // lstat looks at the name itself, so a link in the fallback's place would fail the next check:
    // on Linux a link's own mode is 0777.
    ASSERT_EQ(::lstat(rt->c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 077, 0u);
    ::unsetenv("XDG_RUNTIME_DIR");
}

TEST_F(InstanceTest, RuntimeFolderOthersMayWriteIsRefusedWithASentence) {
    struct Case {
        unsigned mode;
        bool refused;
    };
    // What counts is write permission for group or others, the bits 022: 0755 has neither and
    // passes, 0770 has 020 and 0702 has 002. The sticky bit is no excuse here, so 01777 is refused
    // too. The trace prints the mode in decimal, so 0770 shows up as 504.
    const Case cases[] = {{0700, false}, {0755, false}, {0770, true}, {0777, true}, {01777, true}, {0702, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        ASSERT_EQ(::chmod(runtime().c_str(), c.mode), 0);
        ::setenv("XDG_RUNTIME_DIR", runtime().c_str(), 1);
        auto rt = instance_runtime_dir();
        if (c.refused) {
            ASSERT_FALSE(rt.ok());
            EXPECT_EQ(rt.message(), kRuntimeDirWritable);
            // Called without options so that the start looks up the runtime folder by itself; the
            // test checks that the reason comes through unchanged.
            auto outcome = acquire_single_instance(data(), std::nullopt, false);
            ASSERT_FALSE(outcome.ok());
            EXPECT_EQ(outcome.message(), kRuntimeDirWritable);
        } else {
            ASSERT_TRUE(rt.ok()) << rt.message();
            EXPECT_EQ(*rt, runtime());
        }
    }
    ::chmod(runtime().c_str(), 0700);
    ::unsetenv("XDG_RUNTIME_DIR");
}

TEST_F(InstanceTest, RuntimeFolderTooLongForTheSocketIsNamed) {
    auto fits = instance_endpoint_for(data(), runtime());
    ASSERT_TRUE(fits.ok());
    const std::size_t room = sizeof(sockaddr_un::sun_path) - 1;
    // The length of what the endpoint adds to the runtime folder, separator included. It is
    // measured on a real endpoint, so the cases stay at the exact limit if the socket's name
    // changes. One byte of sun_path is kept for the closing zero.
    const std::size_t leaf = fits->socket_path().native().size() - runtime().native().size();
    struct Case {
        std::size_t socket_bytes;
        bool fits;
    };
    for (const Case& c : {Case{room, true}, Case{room + 1, false}, Case{300, false}}) {
        SCOPED_TRACE(c.socket_bytes);
        const std::size_t dir_bytes = c.socket_bytes - leaf;
        fs::path long_dir = "/";
        // Builds a path of exactly dir_bytes from parts of at most 60 letters. For 80 bytes, "/"
        // and 60 letters make 61, then a separator and 80 - 61 - 1 = 18 letters make 80. The
        // assertion after the loop catches a length the loop can't hit. The test doesn't create
        // these folders, so the fitting endpoint must be had without them.
        while (long_dir.native().size() + 1 < dir_bytes)
            long_dir /= std::string(std::min<std::size_t>(60, dir_bytes - long_dir.native().size() - 1), 'r');
        ASSERT_EQ(long_dir.native().size() + leaf, c.socket_bytes);
        auto ep = instance_endpoint_for(data(), long_dir);
        EXPECT_EQ(ep.ok(), c.fits);
        if (c.fits) continue;
        EXPECT_EQ(ep.message(), kRuntimeDirTooLong);
        auto outcome = acquire_single_instance(data(), std::nullopt, false, fast_options(long_dir));
        ASSERT_FALSE(outcome.ok());
        EXPECT_EQ(outcome.message(), kRuntimeDirTooLong);
        // The window itself says the same when handed such an endpoint.
        InstanceEndpoint raw{long_dir, fits->title};
        auto loop = create_desktop_loop();
        ASSERT_TRUE(loop.ok());
        Status opened = (*loop)->open_instance_window(raw);
        ASSERT_FALSE(opened.ok());
        EXPECT_EQ(opened.message(), kRuntimeDirTooLong);
    }
}

TEST_F(InstanceTest, ReleasingTheLockRemovesItsFileButNeverANewerOne) {
    auto ep = instance_endpoint_for(data(), runtime());
    ASSERT_TRUE(ep.ok());
    struct Case {
        const char* name;
        bool replaced_meanwhile;  // another instance's file took the name while this one held it
        bool moved;               // the lock was moved into another holder first
    };
    for (const Case& c : {Case{"plain release", false, false}, Case{"moved lock", false, true},
                          Case{"a newer file at the name", true, false}}) {
        SCOPED_TRACE(c.name);
        {
            InstanceLock lock;
            ASSERT_EQ(*InstanceLock::try_acquire(*ep, lock), InstanceLock::Outcome::acquired);
            ASSERT_TRUE(fs::exists(ep->lock_path()));
            if (c.replaced_meanwhile) {
                // The held lock now belongs to a file without a name, and the name belongs to a
                // new file. Removing by name alone on release would take away the lock file of a
                // newer instance.
                fs::remove(ep->lock_path());
                std::ofstream(ep->lock_path()) << "";
            }
            // Declared after the first lock and so destroyed before it. In the moved case the
            // holder removes the file, and the emptied lock that follows must do nothing.
            InstanceLock holder;
            if (c.moved) holder = std::move(lock);
        }  // both released here
        EXPECT_EQ(fs::exists(ep->lock_path()), c.replaced_meanwhile);
        fs::remove(ep->lock_path());
    }
    // Ended instances leave nothing behind; the next one starts as usual.
    InstanceLock again;
    EXPECT_EQ(*InstanceLock::try_acquire(*ep, again), InstanceLock::Outcome::acquired);
    again.release();
    EXPECT_TRUE(fs::is_empty(runtime()));
}

// Everything the child needs is prepared before fork: it may only make system calls.
struct RawFrame {
    sockaddr_un addr{};
    // The frames are copied in without a bounds check; the larger one has 23 bytes, so a longer
    // frame needs a larger array. Only the first size bytes are sent, so what a previous frame
    // left behind them doesn't matter.
    unsigned char bytes[32];
    std::size_t size = 0;
};

// Sends one frame under another user id and returns the child's exit code: the receiver's answer
// byte, 20 when the connection was closed without one, 10 to 13 when a step before that failed, or
// -1 when the child didn't exit normally.
int send_as_other_user(const RawFrame& frame) {
    // The loop thread of a RunningInstance may hold the allocator's lock at the moment of the
    // fork, and in the child nobody would ever free it. The child ends through _exit, so that it
    // runs none of the test program's exit handlers.
    const pid_t pid = ::fork();
    if (pid == 0) {
        // The group has to change first: after setuid the process no longer has the right to
        // change it.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(10);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        if (fd < 0) ::_exit(11);
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&frame.addr), sizeof frame.addr) != 0) ::_exit(12);
        // The instance may have closed the connection already: that is a refusal, not a signal.
        const ssize_t sent = ::send(fd, frame.bytes, frame.size, MSG_NOSIGNAL);
        if (sent < 0 && (errno == EPIPE || errno == ECONNRESET)) ::_exit(20);
        if (sent != static_cast<ssize_t>(frame.size)) ::_exit(13);
        unsigned char answer = 7;
        const ssize_t n = ::read(fd, &answer, 1);
        ::_exit(n == 1 ? answer : 20);  // 0: refused; 20: closed without an answer
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(InstanceTest, MessagesFromAnotherUserAreRefused) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    ::chmod(root_.path().c_str(), 0711);
    ::chmod(runtime().c_str(), 0711);
    RunningInstance running(data(), runtime());
    const std::string sock = running.guard().endpoint.socket_path();
    ::chmod(sock.c_str(), 0666);  // let the stranger reach the socket at all

    RawFrame copy;
    copy.addr.sun_family = AF_UNIX;
    // The closing zero isn't copied; it is there because addr starts out zeroed.
    std::memcpy(copy.addr.sun_path, sock.data(), sock.size());
    const unsigned char copy_frame[] = {'M', 'V', 'D', '1', 2, 0, 0, 0, 'L', 'L', 'O', 'C', 'V', 'R', 'U', 'M',
                                        3, 0, 0, 0, '[', ']', '!'};
    std::memcpy(copy.bytes, copy_frame, sizeof copy_frame);
    copy.size = sizeof copy_frame;
    const int answer = send_as_other_user(copy);
    // Both a refusing answer and a closed connection count as refused. Codes 10 to 13 fail the
    // test as well, since then the stranger never got its frame across and nothing would have been
    // shown.
    EXPECT_TRUE(answer == 0 || answer == 20) << answer;

    RawFrame post = copy;
    const unsigned char post_frame[] = {'M', 'V', 'D', '1', 1, 0, 0, 0, 0x06, 0x80, 0, 0};  // quit
    std::memcpy(post.bytes, post_frame, sizeof post_frame);
    post.size = sizeof post_frame;
    const int post_answer = send_as_other_user(post);
    EXPECT_TRUE(post_answer == 0 || post_answer == 20) << post_answer;

    // Our own message still arrives, and it is the only one.
    auto mine = InstanceWindow::find(running.guard().endpoint);
    ASSERT_TRUE(mine);
    EXPECT_TRUE(mine->post_message(0x8002));
    EXPECT_EQ(running.wait_messages(1), std::vector<std::uint32_t>{0x8002});
    EXPECT_TRUE(running.copies().empty());
}

// The data folder's lock is on a file only its owner can open: a stranger who may read the
// folder holds flock on it and on every file there it can open, and the owner still starts,
// also a start that sees another runtime folder.
TEST_F(InstanceTest, AnotherUserCannotTakeTheDataFolderFromItsOwner) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    ASSERT_EQ(::chmod(root_.path().c_str(), 0755), 0);
    ASSERT_EQ(::chmod(data().c_str(), 0755), 0);
    {
        // An earlier instance left what it leaves.
        auto earlier = acquire_single_instance(data(), std::nullopt, false, fast_options(runtime()));
        ASSERT_TRUE(earlier.ok()) << earlier.message();
    }
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(data())) names.push_back(e.path().string());
    ASSERT_FALSE(names.empty());
    // The folder takes index 0, which the count further down skips: a stranger who may read the
    // folder can hold flock on it, and that must not hinder the owner. A lock on any file inside
    // would be a failure.
    names.insert(names.begin(), data().string());  // the folder first, then every file in it
    testing::StrangerHoldingLocks stranger(names);
    ASSERT_TRUE(stranger.started());
    const std::optional<std::vector<bool>> held = stranger.held();  // until the owner has started
    const fs::path other = root_ / "runtime-2";
    fs::create_directories(other);
    ::chmod(other.c_str(), 0700);
    // Each start gives up its locks at the end of its round. The second one uses a different
    // runtime folder, hence a different endpoint, so the lock in the data folder is what the two
    // have in common.
    for (const fs::path& rt : {runtime(), other}) {
        SCOPED_TRACE(rt.string());
        auto owner = acquire_single_instance(data(), std::nullopt, false, fast_options(rt));
        ASSERT_TRUE(owner.ok()) << owner.message();
        EXPECT_TRUE(std::holds_alternative<SingleInstanceGuard>(*owner));
    }
    const int status = stranger.release();
    ASSERT_TRUE(held);
    EXPECT_EQ(std::count(held->begin() + 1, held->end(), true), 0) << "the stranger locked a file of the data folder";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    // Only the owner may open the lock, whatever the umask was.
    struct stat st {};
    ASSERT_EQ(::lstat((data() / std::string(kDataDirLockName)).c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0600u);
}

TEST_F(InstanceTest, TheDataFolderLockIsMadeForTheOwnerWhateverTheUmask) {
    // The two masks err in opposite directions: 0 takes no rights away from whatever mode is asked
    // for, while 0277 would cut a requested 0600 down to 0400. The file must end up as 0600 in
    // both cases.
    for (const mode_t mask : {mode_t{0}, mode_t{0277}}) {
        SCOPED_TRACE(mask);
        fs::remove(data() / std::string(kDataDirLockName));
        const mode_t old_mask = ::umask(mask);
        {
            auto outcome = acquire_single_instance(data(), std::nullopt, false, fast_options(runtime()));
            ::umask(old_mask);
            ASSERT_TRUE(outcome.ok()) << outcome.message();
        }
        // The mask can only be read by setting one, so this sets the value that should be in force
        // and checks what it replaced.
        EXPECT_EQ(::umask(old_mask), old_mask);
        struct stat st {};
        ASSERT_EQ(::lstat((data() / std::string(kDataDirLockName)).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0600u);
        // The next start opens it again.
        auto again = acquire_single_instance(data(), std::nullopt, false, fast_options(runtime()));
        EXPECT_TRUE(again.ok()) << again.message();
    }
}

// A link, another user's file or anything but a file in the lock's place is never used.
TEST_F(InstanceTest, ALockInTheDataFolderThatIsNotTheOwnersOwnFileIsRefusedWithASentence) {
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> make;
        bool needs_root = false;
    };
    const fs::path aside = root_ / "aside";
    std::ofstream(aside) << "";
    const std::vector<Case> cases = {
        {"a link to a file", [&](const fs::path& p) { fs::create_symlink(aside, p); }},
        {"a link to nothing", [&](const fs::path& p) { fs::create_symlink(root_ / "nothing", p); }},
        {"a pipe", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
        {"a folder", [](const fs::path& p) { fs::create_directory(p); }},
        {"another user's file",
         [](const fs::path& p) {
             std::ofstream(p) << "";
             ASSERT_EQ(::chmod(p.c_str(), 0600), 0);
             ASSERT_EQ(::chown(p.c_str(), 65534, 65534), 0);
         },
         true},
    };
    // The refusal names the folder with its links resolved, so the expected path is made canonical
    // to compare equal.
    const fs::path lock = fs::canonical(data()) / std::string(kDataDirLockName);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needs_root && ::geteuid() != 0) continue;
        // Removes what the previous round left, a link as the link itself and not its target, so
        // the file "aside" has to survive the whole test.
        fs::remove(lock);
        // An ASSERT inside the lambda only leaves the lambda. This wrapper ends the test when the
        // setup failed, so that a start isn't judged against an obstacle that was never made.
        ASSERT_NO_FATAL_FAILURE(c.make(lock));
        auto outcome = acquire_single_instance(data(), std::nullopt, false, fast_options(runtime()));
        ASSERT_FALSE(outcome.ok());
        EXPECT_EQ(outcome.message(), data_dir_lock_file_refusal(lock));
        EXPECT_NE(outcome.message().find(lock.string()), std::string::npos);
        // The attempt leaves nothing of its own behind.
        EXPECT_TRUE(fs::is_empty(runtime()));
    }
    fs::remove(lock);
    EXPECT_TRUE(fs::exists(aside));
}

// A data folder the user may write but not read is named with the reason.
TEST_F(InstanceTest, ADataFolderTheUserMayNotReadIsNamedWithTheReason) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user (root reads every folder)";
    ASSERT_EQ(::chmod(root_.path().c_str(), 0755), 0);
    const fs::path rt = root_ / "runtime-nobody";
    fs::create_directories(rt);
    for (const fs::path& p : {rt, data()}) ASSERT_EQ(::chown(p.c_str(), 65534, 65534), 0);
    ASSERT_EQ(::chmod(rt.c_str(), 0700), 0);
    ASSERT_EQ(::chmod(data().c_str(), 0300), 0);
    // Worked out after the chmod, because the text includes the folder's mode at that moment, and
    // in the parent, so the child only has to report what it was told.
    const std::string expected = data_dir_lock_refusal(fs::canonical(data()), EACCES);
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    const AcquireOptions options = fast_options(rt);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(out[0]);
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(10);
        // No loop thread runs in this test, so the child may run ordinary code after the fork,
        // unlike the one in send_as_other_user.
        auto outcome = acquire_single_instance(data(), std::nullopt, false, options);
        const std::string said = outcome.ok() ? std::string("started") : outcome.message();
        ::_exit(::write(out[1], said.data(), said.size()) == static_cast<ssize_t>(said.size()) ? 0 : 11);
    }
    ASSERT_GT(pid, 0);
    ::close(out[1]);
    std::string said;
    char buf[512];
    // The parent has closed its own writing end, so read returns 0 once the child is gone and the
    // loop ends there. The poll limits each wait for output to 30 seconds.
    for (;;) {
        struct pollfd p {out[0], POLLIN, 0};
        if (::poll(&p, 1, 30000) != 1) break;
        const ssize_t n = ::read(out[0], buf, sizeof buf);
        if (n <= 0) break;
        said.append(buf, static_cast<std::size_t>(n));
    }
    ::close(out[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(said, expected);
    // Comparing with the helper's text alone would also pass if that text were vague, so the
    // folder, its mode and the difference from the general lock message are checked separately.
    EXPECT_NE(said.find(fs::canonical(data()).string()), std::string::npos) << said;
    EXPECT_NE(said.find("（权限 0300）"), std::string::npos) << said;
    EXPECT_NE(said, kInstanceLockFailed);
    ::chmod(data().c_str(), 0700);
}

}  // namespace
}  // namespace murvale::platform
