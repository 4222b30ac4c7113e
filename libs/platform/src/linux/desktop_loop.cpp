/*
 * Runs a single-threaded message loop on poll, fed by an eventfd, an X connection, a listening
 * Unix socket and its accepted clients. Posted codes, hotkey presses and window messages from the
 * socket all pass through one mutex-guarded queue, from which get_message hands out one entry per
 * call. Copy-data frames bypass that queue: their handler runs inside get_message, and its verdict
 * becomes the reply. Only the queue is locked, so poster objects may be used from other threads,
 * while the loop's own methods share clients, hotkeys and socket state without protection and
 * belong on one thread.
 */
#include "murvale/platform/desktop_loop.h"

#include "instance_wire.h"
#include "murvale/core/instance_key.h"
#include "murvale/platform/fs.h"
#include "x11_hotkeys.h"

#include <chrono>
#include <deque>
#include <mutex>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <vector>

namespace murvale::platform {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kMaxClients = 16;
constexpr auto kClientTimeout = std::chrono::milliseconds(2000);

// The queue of the thread: posted thread messages, and what the loop itself found.
class PosterState final : public DesktopPoster {
public:
    explicit PosterState(int efd) : efd_(efd) {}
    // The descriptor closes with the last shared owner, not with the loop, so a poster kept by
    // another thread can still call push after the loop is gone without writing to a closed or
    // reused descriptor.
    ~PosterState() override { ::close(efd_); }

    bool post_thread_message(std::uint32_t code) override {
        return push({DesktopMessage::Kind::thread_message, code, 0});
    }
    bool post_quit() override { return push({DesktopMessage::Kind::quit, 0, 0}); }

    // Queues first and wakes second: once poll sees the eventfd readable, the message is already
    // there to pop. Returns false, with nothing queued, after close_queue.
    bool push(const DesktopMessage& m) {
        {
            std::lock_guard lock(mutex_);
            if (!alive_) return false;
            queue_.push_back(m);
        }
        const std::uint64_t one = 1;
        // A full counter still wakes the loop; nothing to do on EAGAIN.
        [[maybe_unused]] ssize_t n = ::write(efd_, &one, sizeof one);
        return true;
    }
    std::optional<DesktopMessage> pop() {
        std::lock_guard lock(mutex_);
        if (queue_.empty()) return std::nullopt;
        DesktopMessage m = queue_.front();
        queue_.pop_front();
        return m;
    }
    void close_queue() {
        std::lock_guard lock(mutex_);
        alive_ = false;
        queue_.clear();
    }
    int fd() const { return efd_; }
    // One read takes the whole counter back to zero, so three posts cost one wake. No message is
    // lost by this, because get_message pops until the queue is empty before it polls again.
    void reset_wake() {
        std::uint64_t v = 0;
        [[maybe_unused]] ssize_t n = ::read(efd_, &v, sizeof v);
    }

private:
    const int efd_;
    std::mutex mutex_;
    std::deque<DesktopMessage> queue_;
    bool alive_ = true;
};

// A connection whose frame is read in stages. buf holds only the current stage's bytes and need is
// that stage's full length, so buf is cleared whenever the stage changes.
struct Client {
    int fd = -1;
    Clock::time_point deadline;
    std::vector<unsigned char> buf;
    std::size_t need = wire::kHeaderBytes;
    enum class Stage { header, post_code, copy_header, copy_bytes } stage = Stage::header;
    // Kept here because the buffer it was decoded from is reused for the payload.
    std::uint64_t marker = 0;
};

class LinuxDesktopLoop final : public DesktopLoop {
public:
    LinuxDesktopLoop(std::shared_ptr<PosterState> poster, DesktopLoopOptions options)
        : poster_(std::move(poster)), options_(std::move(options)) {}

    ~LinuxDesktopLoop() override {
        poster_->close_queue();
        for (auto& c : clients_) ::close(c.fd);
        if (listen_fd_ >= 0) {
            ::close(listen_fd_);
            // Only remove the socket this loop made; a newer instance may own the name by now.
            struct stat st {};
            // Inode numbers are unique only within one filesystem, hence the device check as well.
            if (::lstat(socket_path_.c_str(), &st) == 0 && st.st_ino == socket_ino_ && st.st_dev == socket_dev_)
                ::unlink(socket_path_.c_str());
        }
    }

    std::shared_ptr<DesktopPoster> poster() override { return poster_; }

    Status open_instance_window(const InstanceEndpoint& endpoint) override {
        if (listen_fd_ >= 0) return make_error("instance window already open");
        const std::string path = endpoint.socket_path().native();
        struct sockaddr_un addr {};
        addr.sun_family = AF_UNIX;
        // Equality is refused too, since the path needs a terminating zero: with Linux's 108-byte
        // sun_path the longest path is 107 bytes. The zeroed struct supplies that terminator.
        if (path.size() >= sizeof addr.sun_path) return make_error(std::string(kRuntimeDirTooLong));
        std::memcpy(addr.sun_path, path.data(), path.size());
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0) return make_error(last_error_text());
        // The caller holds the instance lock, so a socket left at this name is stale.
        ::unlink(path.c_str());
        // bind creates the socket file using the umask, so 077 leaves it without group or other
        // access from the start. The umask belongs to the whole process and is put back straight
        // after.
        const mode_t old_mask = ::umask(077);
        const int b = ::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
        const int bind_err = errno;
        ::umask(old_mask);
        if (b != 0 || ::listen(fd, 16) != 0) {
            const int err = b != 0 ? bind_err : errno;
            ::close(fd);
            return make_error(error_text(err));
        }
        struct stat st {};
        if (::lstat(path.c_str(), &st) == 0) {
            socket_ino_ = st.st_ino;
            socket_dev_ = st.st_dev;
        }
        // Set only once listening has succeeded, so after a failure the loop still counts as
        // having no window and the call can be repeated.
        listen_fd_ = fd;
        socket_path_ = path;
        return {};
    }

    // Connects to the display on first use, so a loop without hotkeys never opens one. Zero means
    // success; a connect error is passed on and the next call tries again.
    std::uint32_t register_hotkey(int id, std::uint32_t modifiers, std::uint32_t key) override {
        if (!x_.connected()) {
            if (std::uint32_t err = x_.connect(options_.display)) return err;
            x_.set_keyboard_hold(options_.hold_keyboard_after_hotkey);
        }
        return x_.grab(id, modifiers, key);
    }

    bool unregister_hotkey(int id) override { return x_.ungrab(id); }

    void set_copy_data_handler(CopyDataHandler handler) override { copy_data_ = std::move(handler); }

    // Blocks until a message exists. A post that lands between the empty pop and poll is not
    // missed, because the eventfd stays readable until reset_wake.
    DesktopMessage get_message() override {
        for (;;) {
            if (auto m = poster_->pop()) return *m;
            // Events already read off the X socket (during a grab's round trip) never wake poll.
            pressed_.clear();
            x_.drain(pressed_);
            // Presses go behind anything already queued, and the next pass returns the first of
            // them, leaving the others for later calls.
            for (int id : pressed_) poster_->push({DesktopMessage::Kind::hotkey, 0x0312, id});
            if (!pressed_.empty()) continue;
            wait_and_dispatch();
        }
    }

private:
    void wait_and_dispatch() {
        // Slots are fixed: 0 is the wake descriptor, 1 is X, 2 is the listener, and clients start
        // at 3. The listener is -1 until a window is opened, which poll skips.
        std::vector<pollfd> fds;
        fds.push_back({poster_->fd(), POLLIN, 0});
        const int xfd = x_.fd();
        fds.push_back({xfd, POLLIN, 0});  // -1 is ignored by poll
        fds.push_back({listen_fd_, POLLIN, 0});
        for (const auto& c : clients_) fds.push_back({c.fd, POLLIN, 0});

        int timeout = -1;
        if (auto due = x_.tick_due()) timeout = static_cast<int>(due->count());
        const auto now = Clock::now();
        for (const auto& c : clients_) {
            // The cast drops fractions, so 0.4 ms left would become a zero timeout and spin;
            // adding one makes it 1. A deadline 5 ms past gives -4, which is clamped to 0 below.
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(c.deadline - now).count() + 1;
            // A negative timeout means wait forever, so it has to be replaced rather than
            // compared: min would keep the -1 and the client would not expire on time.
            timeout = timeout < 0 ? static_cast<int>(std::max<long long>(left, 0))
                                  : std::min(timeout, static_cast<int>(std::max<long long>(left, 0)));
        }
        const int r = ::poll(fds.data(), fds.size(), timeout);
        // A held keyboard is let go as soon as the hotkey's window has the focus.
        if (x_.tick_due()) x_.tick();
        if (r < 0) return;  // EINTR: look again
        if (fds[0].revents) poster_->reset_wake();
        if (fds[1].revents) {
            pressed_.clear();
            x_.drain(pressed_);
            for (int id : pressed_) poster_->push({DesktopMessage::Kind::hotkey, 0x0312, id});
        }
        // Clients first: accepting may reorder the vector the poll results refer to.
        std::vector<int> ready;
        for (std::size_t i = 3; i < fds.size(); ++i) {
            if (fds[i].revents) ready.push_back(fds[i].fd);
        }
        // Clients are found by descriptor because each drop shifts the indexes. Accepting last
        // also matters here: a new connection may be given a number just closed, and would be
        // mistaken for the old client in this list.
        for (int fd : ready) service_client(fd);
        expire_clients();
        if (fds[2].revents) accept_clients();
    }

    void accept_clients() {
        // Takes every waiting connection; the listener is non-blocking, so accept4 fails once none
        // is left.
        for (;;) {
            const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (fd < 0) return;
            if (clients_.size() >= kMaxClients || wire::peer_uid(fd) != static_cast<long>(::geteuid())) {
                reply_and_close(fd, 0);
                continue;
            }
            Client c;
            c.fd = fd;
            // Set once and never extended, so the whole frame must arrive within two seconds,
            // however steadily bytes trickle in.
            c.deadline = Clock::now() + kClientTimeout;
            clients_.push_back(std::move(c));
        }
    }

    static void reply_and_close(int fd, std::uint8_t answer) {
        // Without MSG_NOSIGNAL a peer that has already hung up would raise SIGPIPE and by default
        // end the process. The answer is best effort.
        [[maybe_unused]] ssize_t n = ::send(fd, &answer, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
        ::close(fd);
    }

    // Without an answer the peer just sees the connection close. The erase invalidates references
    // into clients_ and moves later entries down, so callers must not touch the client afterwards.
    void drop_client(std::size_t index, std::optional<std::uint8_t> answer) {
        if (answer) reply_and_close(clients_[index].fd, *answer);
        else ::close(clients_[index].fd);
        clients_.erase(clients_.begin() + static_cast<std::ptrdiff_t>(index));
    }

    void expire_clients() {
        const auto now = Clock::now();
        // Walks backwards so that an erase moves only entries already checked.
        for (std::size_t i = clients_.size(); i-- > 0;) {
            if (clients_[i].deadline <= now) drop_client(i, std::nullopt);
        }
    }

    void service_client(int fd) {
        std::size_t i = 0;
        while (i < clients_.size() && clients_[i].fd != fd) ++i;
        if (i == clients_.size()) return;
        Client& c = clients_[i];
        for (;;) {
            const std::size_t have = c.buf.size();
            c.buf.resize(c.need);
            // Asks for no more than the current stage lacks, leaving later bytes in the socket.
            // For a payload of 5 with 3 already read, it requests 2. On failure the buffer shrinks
            // back to the bytes really received.
            const ssize_t n = ::recv(c.fd, c.buf.data() + have, c.need - have, MSG_DONTWAIT);
            if (n <= 0) {
                c.buf.resize(have);
                if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
                drop_client(i, std::nullopt);  // closed early or failed
                return;
            }
            c.buf.resize(have + static_cast<std::size_t>(n));
            if (c.buf.size() < c.need) continue;
            if (!advance(i)) return;
        }
    }

    // A complete part of the frame has arrived. False when the client is finished.
    bool advance(std::size_t i) {
        Client& c = clients_[i];
        const unsigned char* p = c.buf.data();
        switch (c.stage) {
            case Client::Stage::header: {
                if (std::memcmp(p, wire::kMagic, 4) != 0) {
                    drop_client(i, std::uint8_t{0});
                    return false;
                }
                const std::uint32_t kind = wire::get_u32(p + 4);
                c.buf.clear();
                if (kind == wire::kKindPost) {
                    c.stage = Client::Stage::post_code;
                    c.need = 4;
                } else if (kind == wire::kKindCopyData) {
                    c.stage = Client::Stage::copy_header;
                    c.need = 12;
                } else {
                    drop_client(i, std::uint8_t{0});
                    return false;
                }
                return true;
            }
            case Client::Stage::post_code: {
                // The reply of 1 says the message was handed to the queue, not that anyone has
                // processed it.
                poster_->push({DesktopMessage::Kind::window_message, wire::get_u32(p), 0});
                drop_client(i, std::uint8_t{1});
                return false;
            }
            case Client::Stage::copy_header: {
                // Twelve bytes: an 8-byte marker, then a 4-byte payload size.
                c.marker = wire::get_u64(p);
                const std::uint32_t size = wire::get_u32(p + 8);
                c.buf.clear();
                // Nothing larger is ever accepted; do not read it into memory.
                if (size > kMaxHandoverBytes) {
                    drop_client(i, std::uint8_t{0});
                    return false;
                }
                // An empty payload must finish now: with need at 0, recv would be asked for zero
                // bytes and its 0 result taken for a closed connection.
                if (size == 0) return finish_copy(i);
                c.stage = Client::Stage::copy_bytes;
                c.need = size;
                return true;
            }
            case Client::Stage::copy_bytes:
                return finish_copy(i);
        }
        return false;
    }

    bool finish_copy(std::size_t i) {
        Client& c = clients_[i];
        // A view into the client's buffer, which drop_client destroys; a handler that keeps the
        // data must copy it. With no handler set, the answer is 0.
        const std::string_view bytes(reinterpret_cast<const char*>(c.buf.data()), c.buf.size());
        const bool accepted = copy_data_ && copy_data_(c.marker, bytes);
        drop_client(i, static_cast<std::uint8_t>(accepted ? 1 : 0));
        return false;
    }

    std::shared_ptr<PosterState> poster_;
    DesktopLoopOptions options_;
    X11Hotkeys x_;
    std::vector<int> pressed_;
    int listen_fd_ = -1;
    std::string socket_path_;
    ino_t socket_ino_ = 0;
    dev_t socket_dev_ = 0;
    std::vector<Client> clients_;
    CopyDataHandler copy_data_;
};

}  // namespace

Result<std::unique_ptr<DesktopLoop>> create_desktop_loop(const DesktopLoopOptions& options) {
    // Non-blocking, so reading a zero counter or writing a full one returns at once instead of
    // stalling the thread.
    const int efd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (efd < 0) return make_error(last_error_text());
    auto poster = std::make_shared<PosterState>(efd);
    return std::unique_ptr<DesktopLoop>(new LinuxDesktopLoop(std::move(poster), options));
}

// Tests a combination by really grabbing it on a separate, short-lived connection and releasing
// it. Zero means the grab worked at that moment; another program may still take the combination
// before it is registered.
std::uint32_t probe_global_hotkey(std::uint32_t modifiers, std::uint32_t key, const std::optional<std::string>& display) {
    X11Hotkeys x;
    if (std::uint32_t err = x.connect(display)) return err;
    const std::uint32_t result = x.grab(1, modifiers, key);
    if (result == 0) x.ungrab(1);
    return result;
}

}  // namespace murvale::platform
