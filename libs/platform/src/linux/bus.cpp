/*
 * Talks to a D-Bus bus through sd-bus: blocking method calls, signal subscriptions, served calls
 * and emitted signals. One dispatcher thread, started by the first subscription or serve(), pumps
 * the connection; the sd-bus callbacks queue signals and calls, and the loop then runs the
 * handlers and the server with no lock held. mutex_ guards the sd-bus connection and the queues,
 * subs_mutex_ guards the table of subscriptions and the id being delivered, and no function here
 * takes one while holding the other. An eventfd gets the loop out of poll() after a call, a new
 * subscription or a shutdown.
 */
#include "bus_connection.h"

#include "murvale/core/os_error.h"

#include "murvale/platform/thread.h"

#include <systemd/sd-bus.h>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace murvale::platform {

namespace detail {

namespace {

constexpr const char* kDefaultSystemBusAddress = "unix:path=/run/dbus/system_bus_socket";

// The unix fd type 'h' is left out, so read_one() refuses it.
bool is_basic(char type) { return std::strchr("bynqiuxtdsog", type) != nullptr; }

BusError invalid(std::string text) { return BusError{BusErrorKind::invalid, "", std::move(text)}; }

int read_one(sd_bus_message* m, char type, const char* contents, BusValue& out);

// Reads up to the end of the current container, or of the message at the top level, where peeking
// returns 0. A negative errno ends it early and leaves the items read so far in `out`. It and
// read_one() call each other once per level of nesting.
int read_items(sd_bus_message* m, std::vector<BusValue>& out) {
    for (;;) {
        char type = 0;
        const char* contents = nullptr;
        int r = sd_bus_message_peek_type(m, &type, &contents);
        if (r <= 0) return r;
        BusValue v;
        r = read_one(m, type, contents, v);
        if (r < 0) return r;
        out.push_back(std::move(v));
    }
}

int read_one(sd_bus_message* m, char type, const char* contents, BusValue& out) {
    if (is_basic(type)) {
        // sd-bus writes through an untyped pointer, with a width that depends on the type code, so
        // one union takes them all. A D-Bus boolean is written as an int, hence `int b` and not
        // bool.
        union {
            int b;
            std::uint8_t y;
            std::int16_t n;
            std::uint16_t q;
            std::int32_t i;
            std::uint32_t u;
            std::int64_t x;
            std::uint64_t t;
            double d;
            const char* s;
        } u{};
        const int r = sd_bus_message_read_basic(m, type, &u);
        if (r < 0) return r;
        switch (type) {
            case 'b': out = BusValue::boolean(u.b != 0); break;
            case 'y': out = BusValue::byte(u.y); break;
            case 'n': out = BusValue::int16(u.n); break;
            case 'q': out = BusValue::uint16(u.q); break;
            case 'i': out = BusValue::int32(u.i); break;
            case 'u': out = BusValue::uint32(u.u); break;
            case 'x': out = BusValue::int64(u.x); break;
            case 't': out = BusValue::uint64(u.t); break;
            case 'd': out = BusValue::real(u.d); break;
            case 's': out = BusValue::string(u.s ? u.s : ""); break;
            case 'o': out = BusValue::object_path(u.s ? u.s : ""); break;
            case 'g': out = BusValue::signature(u.s ? u.s : ""); break;
        }
        return 0;
    }
    // The error travels up through the recursion, so one such item makes the whole message
    // unreadable.
    if (type != 'a' && type != 'r' && type != 'v' && type != 'e') return -EOPNOTSUPP;  // unix fds
    int r = sd_bus_message_enter_container(m, type, contents);
    if (r < 0) return r;
    std::vector<BusValue> items;
    r = read_items(m, items);
    if (r < 0) return r;
    // sd-bus lets a container be left only when its contents are used up, which read_items() has
    // just seen to.
    r = sd_bus_message_exit_container(m);
    if (r < 0) return r;
    switch (type) {
        // For an array, `contents` is the signature of one element: "{sv}" for an "a{sv}". Keeping
        // it preserves the type of an array without items.
        case 'a': out = BusValue::array(contents ? contents : "", std::move(items)); break;
        case 'r': out = BusValue::structure(std::move(items)); break;
        case 'v':
            if (items.size() != 1) return -EBADMSG;
            out = BusValue::variant(std::move(items[0]));
            break;
        case 'e':
            if (items.size() != 2) return -EBADMSG;
            out = BusValue::dict_entry(std::move(items[0]), std::move(items[1]));
            break;
    }
    return 0;
}

// The children's signatures without the enclosing brackets, as sd-bus wants them for opening a
// container. A structure of a string and a uint32 gives "su" here, where signature() would give
// "(su)".
std::string inner_signature(const BusValue& value) {
    std::string s;
    for (const auto& c : value.items()) s += c.signature();
    return s;
}

// Returns ms for poll(): -1 for "no time-out".
int poll_timeout_ms(std::uint64_t until_usec) {
    if (until_usec == UINT64_MAX) return -1;
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // sd-bus states its deadline as an absolute time in microseconds on this same monotonic clock.
    const std::uint64_t now_usec = static_cast<std::uint64_t>(now.tv_sec) * 1000000u + now.tv_nsec / 1000;
    if (until_usec <= now_usec) return 0;
    // Rounded up, so that poll() does not wake just before the deadline and spin: 1500
    // microseconds left become 2 ms.
    const std::uint64_t ms = (until_usec - now_usec + 999) / 1000;
    // The cap keeps the cast within int. Waking early does no harm, as the loop works out the rest
    // anew.
    return ms > 60000 ? 60000 : static_cast<int>(ms);
}

// Separates the end of the connection from the failure of a single request. A time-out is not in
// the list, so the connection stays in use after one.
bool is_lost(int r) { return r == -ECONNRESET || r == -ENOTCONN || r == -EPIPE || r == -ESHUTDOWN; }

// Single quotes end a value in a match rule; no valid name or path holds one.
bool rule_value_ok(const std::string& value) { return value.find('\'') == std::string::npos; }

}  // namespace

// Returns a negative errno on failure, possibly with containers still open in the message. Callers
// then have to drop the message instead of sending it.
int append_bus_value(sd_bus_message* m, const BusValue& value) {
    using T = BusValue::Type;
    const char type = static_cast<char>(value.type());
    switch (value.type()) {
        case T::boolean: {
            // sd-bus reads an int behind the pointer for a boolean; the address of a one-byte bool
            // would not do.
            const int b = std::get<bool>(value.scalar()) ? 1 : 0;
            return sd_bus_message_append_basic(m, type, &b);
        }
        case T::string:
        case T::object_path:
        // For the string types sd-bus takes the character pointer itself, where the numbers below
        // are passed by address.
        case T::signature: return sd_bus_message_append_basic(m, type, std::get<std::string>(value.scalar()).c_str());
        case T::byte:
        case T::int16:
        case T::uint16:
        case T::int32:
        case T::uint32:
        case T::int64:
        case T::uint64:
        case T::real:
            // Passes the address of whichever alternative is held. Its width fits `type` because
            // the BusValue factories pair the two.
            return std::visit([&](const auto& v) { return sd_bus_message_append_basic(m, type, &v); }, value.scalar());
        case T::array:
        case T::structure:
        case T::variant:
        case T::dict_entry: {
            // An array brings its stored element signature, since it may have no items to derive
            // one from.
            const std::string contents = value.type() == T::array ? value.element_signature() : inner_signature(value);
            int r = sd_bus_message_open_container(m, type, contents.c_str());
            if (r < 0) return r;
            for (const auto& item : value.items()) {
                r = append_bus_value(m, item);
                if (r < 0) return r;
            }
            return sd_bus_message_close_container(m);
        }
    }
    return -EINVAL;
}

// Reads all values from the current position on. An empty body gives an empty list, and a failure
// discards what was read before it.
BusResult<std::vector<BusValue>> read_bus_values(sd_bus_message* m) {
    std::vector<BusValue> out;
    const int r = read_items(m, out);
    if (r < 0) return invalid(std::string("无法读取总线消息：") + os_error_text(-r));
    return out;
}

// Sorts a negative errno and an optional D-Bus error name into one kind. The order counts:
// time-outs and missing services may carry a name too, so they are tested before a name is taken
// as a plain remote error. For example, -ECONNRESET without a name is disconnected, an error name
// defined by the service is remote, and -EACCES without a name is failed. If there is no message,
// the errno text stands in.
BusError bus_error_from(int r, const char* name, const char* message) {
    const std::string n = name ? name : "";
    const std::string text = message && *message ? message : os_error_text(r < 0 ? -r : r);
    if (r == -ETIMEDOUT || n == SD_BUS_ERROR_NO_REPLY || n == SD_BUS_ERROR_TIMEOUT)
        return BusError{BusErrorKind::timed_out, n, "总线调用超时：" + text};
    if (n == SD_BUS_ERROR_SERVICE_UNKNOWN || n == SD_BUS_ERROR_NAME_HAS_NO_OWNER)
        return BusError{BusErrorKind::no_service, n, text};
    if (is_lost(r)) return BusError{BusErrorKind::disconnected, n, "总线连接已断开：" + text};
    if (!n.empty()) return BusError{BusErrorKind::remote, n, text};
    return BusError{BusErrorKind::failed, n, text};
}

// One subscription. sd-bus keeps a raw pointer to it as userdata of both slots, and whoever takes
// it out of `entries_` also deletes it.
struct BusConnection::Entry {
    BusConnection* owner;
    std::uint64_t id;
    // Shared with a delivery in progress, so that ending the subscription meanwhile frees nothing
    // that is running.
    std::shared_ptr<BusSignalHandler> handler;
    sd_bus_slot* slot = nullptr;
    // sd-bus hands a signal to every local match once the daemon sends it for any of them, and
    // cannot tell which unique name holds a well-known sender name. So we follow that name's
    // owner ourselves and compare (under `mutex_`).
    std::string sender;
    // The unique name behind `sender`, such as ":1.7". Empty while nobody owns the name, and
    // on_signal() then lets nothing through.
    std::string sender_owner;
    sd_bus_slot* owner_slot = nullptr;
};

BusConnection::BusConnection(BusKind kind, sd_bus* bus) : kind_(kind), bus_(bus) {
    // Non-blocking, so neither a wake() nor the loop's read can hang on it. A failed creation
    // leaves -1, which open() checks.
    wake_fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

// On success the returned connection has its unique name, but no dispatcher thread yet. On failure
// the half-open bus is closed here.
BusResult<std::shared_ptr<BusConnection>> BusConnection::open(BusKind kind, const std::string& address) {
    const char* which = kind == BusKind::session ? "会话总线" : "系统总线";
    sd_bus* bus = nullptr;
    int r = sd_bus_new(&bus);
    if (r < 0) return BusError{BusErrorKind::failed, "", std::string("无法连接") + which + "：" + os_error_text(-r)};
    r = sd_bus_set_address(bus, address.c_str());
    // Has sd-bus introduce itself to the bus daemon, which then assigns the unique name asked for
    // below.
    if (r >= 0) r = sd_bus_set_bus_client(bus, 1);
    if (r >= 0) r = sd_bus_start(bus);
    const char* unique = nullptr;
    // sd_bus_start() merely begins the handshake. Asking for the unique name waits for its end, so
    // a refused log-in can surface here.
    if (r >= 0) r = sd_bus_get_unique_name(bus, &unique);
    if (r < 0) {
        sd_bus_flush_close_unref(bus);
        // Nothing listening where the address points is the same as no bus at all.
        const bool absent = r == -ENOENT || r == -ECONNREFUSED || r == -ENOTDIR;
        return BusError{absent ? BusErrorKind::absent : BusErrorKind::failed, "",
                        std::string("无法连接") + which + "：" + os_error_text(-r)};
    }
    // From here on the object owns the bus, so the return for a missing eventfd closes it through
    // the destructor.
    std::shared_ptr<BusConnection> connection(new BusConnection(kind, bus));
    connection->unique_name_ = unique;
    if (connection->wake_fd_ < 0) return BusError{BusErrorKind::failed, "", os_error_text(errno)};
    return connection;
}

// Takes no lock: the dispatcher holds a shared_ptr while it runs, so no loop can still be using
// these members. Slots and queued messages are released before the bus they belong to.
BusConnection::~BusConnection() {
    if (dispatcher_.joinable()) dispatcher_.detach();  // only when the last owner was that thread
    for (auto& [id, entry] : entries_) {
        sd_bus_slot_unref(entry->slot);
        sd_bus_slot_unref(entry->owner_slot);
        delete entry;
    }
    for (auto& served : served_) sd_bus_message_unref(served.message);
    sd_bus_slot_unref(filter_slot_);
    sd_bus_flush_close_unref(bus_);
    if (wake_fd_ >= 0) ::close(wake_fd_);
}

// Needed before the last outside reference goes: the dispatcher thread owns a reference as well
// and would otherwise keep the connection alive. A repeated call returns at once.
void BusConnection::shutdown() {
    {
        std::lock_guard lock(mutex_);
        if (stopping_) return;
        stopping_ = true;
    }
    // The loop may be asleep in poll() without a time-out and would not notice `stopping_` by
    // itself.
    wake();
    if (!dispatcher_.joinable()) return;
    // A handler may be the one calling, and a thread cannot join itself. Detached, it ends once
    // the handler returns and the loop sees `stopping_`.
    if (std::this_thread::get_id() == dispatcher_id_) dispatcher_.detach();
    else dispatcher_.join();
}

// Writes add up in the eventfd counter, so several wakes before the next read count as one. The
// result can be ignored, since a full counter is already readable.
void BusConnection::wake() {
    const std::uint64_t one = 1;
    if (wake_fd_ >= 0) {
        [[maybe_unused]] auto n = ::write(wake_fd_, &one, sizeof one);
    }
}

// The caller holds `mutex_`. Later calls do nothing, since the thread is started once and not
// after a shutdown has begun.
void BusConnection::start_dispatch_locked() {
    if (dispatcher_.joinable() || stopping_) return;
    dispatcher_ = std::thread([self = shared_from_this()] { self->dispatch_loop(); });
    // Kept apart because a detached std::thread no longer reports its id. The loop needs `mutex_`,
    // held here, before it can run a handler, so the id is set by then.
    dispatcher_id_ = dispatcher_.get_id();
}

// Holds `mutex_` until the reply or the time-out, so calls run one after another and the
// dispatcher waits as well. Handlers and the server run without that lock and may therefore call
// from within.
BusResult<std::vector<BusValue>> BusConnection::call(const BusMethodCall& call) {
    // sd-bus takes a null destination or interface as not given; an empty string would be an
    // invalid name.
    auto opt = [](const std::string& s) { return s.empty() ? nullptr : s.c_str(); };
    BusResult<std::vector<BusValue>> result = std::vector<BusValue>{};
    {
        std::lock_guard lock(mutex_);
        if (stopping_ || lost_) return BusError{BusErrorKind::disconnected, "", "总线连接已断开"};
        sd_bus_message* m = nullptr;
        int r = sd_bus_message_new_method_call(bus_, &m, opt(call.destination), call.path.c_str(), opt(call.interface),
                                               call.member.c_str());
        if (r < 0) return invalid("无效的总线调用 " + call.interface + "." + call.member + "：" + os_error_text(-r));
        for (const auto& arg : call.args) {
            r = append_bus_value(m, arg);
            if (r < 0) {
                sd_bus_message_unref(m);
                return invalid("无效的总线参数 " + arg.signature() + "：" + os_error_text(-r));
            }
        }
        // At least 1 ms, because sd-bus reads a time-out of 0 as its own default. A value of 250
        // ms is passed on as 250000 microseconds.
        const auto ms = call.timeout.count() < 1 ? 1 : call.timeout.count();
        sd_bus_error error = SD_BUS_ERROR_NULL;
        sd_bus_message* reply = nullptr;
        r = sd_bus_call(bus_, m, static_cast<std::uint64_t>(ms) * 1000u, &error, &reply);
        sd_bus_message_unref(m);
        if (r < 0) {
            result = bus_error_from(r, error.name, error.message);
            if (is_lost(r)) lost_ = true;
        } else {
            result = read_bus_values(reply);
        }
        sd_bus_error_free(&error);
        sd_bus_message_unref(reply);
    }
    // sd_bus_call queues whatever else arrived meanwhile; let the dispatcher see it.
    wake();
    return result;
}

// Empty fields are left out and so match anything: a sender of org.a.B and a member of Changed
// give type='signal',sender='org.a.B',member='Changed'. Values go in unescaped, which is why
// subscribe() turns away quotes first.
std::string bus_match_rule_text(const BusSignalRule& rule) {
    std::string text = "type='signal'";
    auto add = [&](const char* key, const std::string& value) {
        if (!value.empty()) text += std::string(",") + key + "='" + value + "'";
    };
    add("sender", rule.sender);
    add("path", rule.path);
    add("interface", rule.interface);
    add("member", rule.member);
    return text;
}

// Adds the entry to the table, then the match to the bus, then makes sure that the dispatcher
// runs; a failure undoes the earlier steps. The handler runs on the dispatcher thread.
BusResult<BusSubscription> BusConnection::subscribe(const BusSignalRule& rule, BusSignalHandler handler) {
    for (const auto* value : {&rule.sender, &rule.path, &rule.interface, &rule.member})
        if (!rule_value_ok(*value)) return invalid("无效的信号规则：" + *value);
    auto* entry = new Entry{this, 0, std::make_shared<BusSignalHandler>(std::move(handler))};
    {
        // Registered first, so that a signal arriving right after the rule is in force finds it.
        std::lock_guard lock(subs_mutex_);
        entry->id = next_id_++;
        entries_[entry->id] = entry;
    }
    int r = 0;
    {
        std::lock_guard lock(mutex_);
        if (stopping_ || lost_) {
            r = -ENOTCONN;
        } else {
            entry->sender = rule.sender;
            // A name starting with ':' is a unique name and stands for itself. A well-known name
            // can move between connections, so its owner has to be followed.
            if (!rule.sender.empty() && rule.sender[0] != ':') r = follow_owner_locked(entry);
            else entry->sender_owner = rule.sender;
            if (r >= 0)
                r = sd_bus_add_match(bus_, &entry->slot, bus_match_rule_text(rule).c_str(), &BusConnection::on_signal,
                                     entry);
            // The owner watch may already be in force when the signal match fails. It must go
            // first, because its userdata is the entry deleted below.
            if (r < 0) entry->owner_slot = sd_bus_slot_unref(entry->owner_slot);
            if (is_lost(r)) lost_ = true;
            if (r >= 0) start_dispatch_locked();
        }
    }
    if (r < 0) {
        {
            std::lock_guard lock(subs_mutex_);
            entries_.erase(entry->id);
        }
        delete entry;
        return bus_error_from(r, nullptr, nullptr);
    }
    wake();  // AddMatch's own wait may have queued signals
    // The subscription holds a weak reference, so it does not keep the connection alive. If it
    // outlives the connection, ending it does nothing, as the destructor has freed the entry.
    std::weak_ptr<BusConnection> weak = weak_from_this();
    const std::uint64_t id = entry->id;
    return BusSubscription([weak, id] {
        if (auto self = weak.lock()) self->cancel(id);
    });
}

// An unknown or already cancelled id is ignored. When this returns on any thread but the
// dispatcher's, the handler is not running and will not run again. The caller must hold neither
// mutex.
void BusConnection::cancel(std::uint64_t id) {
    Entry* entry = nullptr;
    {
        std::lock_guard lock(subs_mutex_);
        auto it = entries_.find(id);
        if (it == entries_.end()) return;
        entry = it->second;
        // A signal for this id may still be queued, or be queued before the slot is released; the
        // loop finds no entry for it and skips it.
        entries_.erase(it);
    }
    {
        std::lock_guard lock(mutex_);
        // Also sends RemoveMatch; the entry is its slot's userdata, so it goes after the slot.
        sd_bus_slot_unref(entry->slot);
        sd_bus_slot_unref(entry->owner_slot);
        delete entry;
    }
    // Called from a handler, the wait below could be for that very handler and would then never
    // end.
    if (std::this_thread::get_id() == dispatcher_id_) return;
    std::unique_lock lock(subs_mutex_);
    subs_idle_.wait(lock, [&] { return delivering_ != id; });
}

// The caller holds `mutex_`. Blocking requests to sd-bus queue incoming signals without running
// callbacks, so a change arriving meanwhile is applied later by the dispatcher, on top of the
// answer stored here.
int BusConnection::follow_owner_locked(Entry* entry) {
    // Watch for changes first, then ask: a change after the answer is then never lost.
    const std::string rule =
        "type='signal',sender='org.freedesktop.DBus',path='/org/freedesktop/DBus',interface='org.freedesktop.DBus',"
        "member='NameOwnerChanged',arg0='" + entry->sender + "'";
    int r = sd_bus_add_match(bus_, &entry->owner_slot, rule.c_str(), &BusConnection::on_owner_changed, entry);
    if (r < 0) return r;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    r = sd_bus_call_method(bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                           "GetNameOwner", &error, &reply, "s", entry->sender.c_str());
    const char* owner = nullptr;
    // If nobody owns the name, the call fails, `owner` stays null and `sender_owner` stays empty
    // until on_owner_changed() fills it.
    if (r >= 0 && sd_bus_message_read(reply, "s", &owner) >= 0 && owner) entry->sender_owner = owner;
    sd_bus_error_free(&error);
    sd_bus_message_unref(reply);
    // No owner yet is no failure: the signals come once someone takes the name.
    return is_lost(r) ? r : 0;
}

// Runs inside sd_bus_process() under the loop's lock. If org.a.B passes from :1.5 to :1.9, signals
// from :1.9 count from then on; an empty new owner means the name was given up.
int BusConnection::on_owner_changed(sd_bus_message* m, void* userdata, sd_bus_error*) {
    auto* entry = static_cast<Entry*>(userdata);
    const char* name = nullptr;
    const char* old_owner = nullptr;
    const char* new_owner = nullptr;
    if (sd_bus_message_read(m, "sss", &name, &old_owner, &new_owner) >= 0 && name && entry->sender == name)
        entry->sender_owner = new_owner ? new_owner : "";
    return 0;
}

// Runs inside sd_bus_process() with `mutex_` held, so it just queues: a handler started here would
// deadlock on its first call(). Returning 0 lets sd-bus offer the message to other matches.
int BusConnection::on_signal(sd_bus_message* m, void* userdata, sd_bus_error*) {
    auto* entry = static_cast<Entry*>(userdata);
    BusSignal signal;
    signal.sender = sd_bus_message_get_sender(m) ? sd_bus_message_get_sender(m) : "";
    // Messages carry the sender's unique name, so the comparison is with the followed owner and
    // not with the name in the rule.
    if (!entry->sender.empty() && (entry->sender_owner.empty() || signal.sender != entry->sender_owner)) return 0;
    signal.path = sd_bus_message_get_path(m) ? sd_bus_message_get_path(m) : "";
    signal.interface = sd_bus_message_get_interface(m) ? sd_bus_message_get_interface(m) : "";
    signal.member = sd_bus_message_get_member(m) ? sd_bus_message_get_member(m) : "";
    auto args = read_bus_values(m);
    if (!args.ok()) return 0;  // a malformed signal is dropped
    signal.args = std::move(args.value());
    // Queues the id and not the entry, which may be cancelled and freed before delivery.
    entry->owner->pending_.push_back({entry->id, std::move(signal)});
    return 0;
}

// Returns 0 for anything but a method call, leaving it to sd-bus. Returning 1 marks the call as
// handled, so that sd-bus does not answer it with an error of its own.
int BusConnection::on_message(sd_bus_message* m, void* userdata, sd_bus_error*) {
    auto* self = static_cast<BusConnection*>(userdata);
    if (!self->server_ || sd_bus_message_is_method_call(m, nullptr, nullptr) <= 0) return 0;
    IncomingCall in;
    in.sender = sd_bus_message_get_sender(m) ? sd_bus_message_get_sender(m) : "";
    in.call.destination = sd_bus_message_get_destination(m) ? sd_bus_message_get_destination(m) : "";
    in.call.path = sd_bus_message_get_path(m) ? sd_bus_message_get_path(m) : "";
    in.call.interface = sd_bus_message_get_interface(m) ? sd_bus_message_get_interface(m) : "";
    in.call.member = sd_bus_message_get_member(m) ? sd_bus_message_get_member(m) : "";
    auto args = read_bus_values(m);
    if (args.ok()) in.call.args = std::move(args.value());
    // The extra reference keeps the message alive after the callback, since the reply is built
    // from it. The loop drops it after answering, or the destructor if the loop never got there.
    self->served_.push_back({sd_bus_message_ref(m), std::move(in)});
    return 1;
}

// Each round pumps sd-bus under the lock, delivers the queued signals, answers the queued calls
// and then sleeps until the bus or wake() has something.
void BusConnection::dispatch_loop() {
    set_current_thread_name("murvale-bus");
    for (;;) {
        std::vector<Pending> ready;
        std::vector<Served> served;
        CallServer server;
        {
            std::lock_guard lock(mutex_);
            if (stopping_) return;
            // Repeats until sd-bus reports nothing left, because what it has already read into
            // memory would not make the socket readable again.
            while (!lost_) {
                const int r = sd_bus_process(bus_, nullptr);
                if (r < 0) lost_ = true;
                if (r <= 0) break;
            }
            // Taking the whole batch out lets handlers run unlocked while new arrivals queue for
            // the next round. `server` is a copy, so serve() can replace the original meanwhile.
            ready.swap(pending_);
            served.swap(served_);
            server = server_;
        }
        for (auto& p : ready) {
            std::shared_ptr<BusSignalHandler> handler;
            {
                std::lock_guard lock(subs_mutex_);
                auto it = entries_.find(p.id);
                if (it == entries_.end()) continue;
                handler = it->second->handler;
                delivering_ = p.id;
            }
            // cancel() from another thread returns only once delivering_ has moved on, by which
            // time a handler it ended has also been destroyed here.
            try {
                (*handler)(p.signal);
            } catch (...) {
            }
            handler.reset();
            {
                std::lock_guard lock(subs_mutex_);
                delivering_ = 0;
            }
            subs_idle_.notify_all();
        }
        for (auto& s : served) {
            std::optional<BusResult<std::vector<BusValue>>> answer;
            if (server) answer = server(s.call);
            // The server ran unlocked and could use this connection itself; the lock is needed
            // just for the reply.
            std::lock_guard lock(mutex_);
            if (answer && answer->ok()) {
                sd_bus_message* reply = nullptr;
                int r = sd_bus_message_new_method_return(s.message, &reply);
                for (const auto& v : answer->value())
                    if (r >= 0) r = append_bus_value(reply, v);
                if (r >= 0) sd_bus_send(bus_, reply, nullptr);
                sd_bus_message_unref(reply);
            } else if (answer) {
                const std::string name = answer->error().name.empty() ? SD_BUS_ERROR_FAILED : answer->error().name;
                // The "%s" keeps percent signs in the message from being read as format
                // directives.
                sd_bus_reply_method_errorf(s.message, name.c_str(), "%s", answer->error().message.c_str());
            }
            sd_bus_message_unref(s.message);
        }
        // The second slot is used only while the connection lasts. After a loss the thread sleeps
        // on the eventfd alone, without a time-out, until it is woken.
        pollfd fds[2] = {{wake_fd_, POLLIN, 0}, {-1, 0, 0}};
        int timeout = -1;
        {
            std::lock_guard lock(mutex_);
            if (stopping_) return;
            if (!lost_) {
                fds[1].fd = sd_bus_get_fd(bus_);
                // Asked anew before each sleep, because sd-bus wants to write only while output is
                // waiting.
                fds[1].events = static_cast<short>(sd_bus_get_events(bus_));
                std::uint64_t until = UINT64_MAX;
                if (sd_bus_get_timeout(bus_, &until) >= 0) timeout = poll_timeout_ms(until);
            }
        }
        ::poll(fds, fds[1].fd >= 0 ? 2 : 1, timeout);
        if (fds[0].revents & POLLIN) {
            std::uint64_t count = 0;
            // One read resets the counter, however many wakes it holds. A wake() between the
            // unlock and poll() is not lost, as the counter stays readable until this point.
            [[maybe_unused]] auto n = ::read(wake_fd_, &count, sizeof count);
        }
    }
}

// With flags of 0 the request neither queues for the name nor takes it from its owner, so a name
// already in use is an error.
BusResult<bool> BusConnection::request_name(const std::string& name) {
    std::lock_guard lock(mutex_);
    const int r = sd_bus_request_name(bus_, name.c_str(), 0);
    if (r < 0) return bus_error_from(r, nullptr, nullptr);
    return true;
}

// The filter is added once and looks at `server_` each time, so a later call simply swaps the
// server.
BusResult<bool> BusConnection::serve(CallServer server) {
    std::lock_guard lock(mutex_);
    server_ = std::move(server);
    if (!filter_slot_) {
        const int r = sd_bus_add_filter(bus_, &filter_slot_, &BusConnection::on_message, this);
        if (r < 0) return bus_error_from(r, nullptr, nullptr);
    }
    start_dispatch_locked();
    return true;
}

BusResult<bool> BusConnection::emit(const std::string& path, const std::string& interface, const std::string& member,
                                    const std::vector<BusValue>& args) {
    std::lock_guard lock(mutex_);
    sd_bus_message* m = nullptr;
    int r = sd_bus_message_new_signal(bus_, &m, path.c_str(), interface.c_str(), member.c_str());
    // After the first failure `r` stays negative and the remaining steps are skipped, down to the
    // one release of the message.
    for (const auto& v : args)
        if (r >= 0) r = append_bus_value(m, v);
    if (r >= 0) r = sd_bus_send(bus_, m, nullptr);
    // Pushes the signal out before returning. Otherwise it could stay in sd-bus's queue, as a
    // dispatcher to send it need not be running.
    if (r >= 0) r = sd_bus_flush(bus_);
    sd_bus_message_unref(m);
    if (r < 0) return bus_error_from(r, nullptr, nullptr);
    return true;
}

}  // namespace detail

std::string bus_match_rule(const BusSignalRule& rule) { return detail::bus_match_rule_text(rule); }

// A session bus exists only if its environment variable names one, while the system bus has a
// default path. `absent` thus means that there is no bus to talk to, as distinct from one that
// fails.
BusResult<std::shared_ptr<Bus>> connect_bus(BusKind kind) {
    std::string address;
    if (kind == BusKind::session) {
        const char* env = std::getenv("DBUS_SESSION_BUS_ADDRESS");
        if (!env || !*env) return BusError{BusErrorKind::absent, "", "没有会话总线（未设置 DBUS_SESSION_BUS_ADDRESS）"};
        address = env;
        // sd-bus cannot autolaunch, but say so plainly rather than fail on a strange address.
        if (address.find("autolaunch:") != std::string::npos)
            return BusError{BusErrorKind::absent, "", "不自动启动会话总线"};
    } else {
        // An empty variable counts as unset, as it does for the session bus.
        const char* env = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
        address = env && *env ? env : detail::kDefaultSystemBusAddress;
    }
    auto connection = detail::BusConnection::open(kind, address);
    if (!connection.ok()) return connection.error();
    return std::shared_ptr<Bus>(std::make_shared<detail::LinuxBus>(std::move(connection.value())));
}

}  // namespace murvale::platform
