#pragma once
// A small message-bus client: call a method with a time-out and subscribe to signals, on the
// session or the system bus. On Linux this is D-Bus through sd-bus; callers never see its types.
//
// Connecting never starts a bus: without DBUS_SESSION_BUS_ADDRESS there is no session bus
// ("absent"), and an "autolaunch:" address is refused the same way. The system bus is
// DBUS_SYSTEM_BUS_ADDRESS when set, else the standard socket.
//
// Threads: a Bus may be used from any thread; calls are serialised on its one connection.
// Signal handlers run on the bus's own dispatch thread ("murvale-bus"), one at a time, in the
// order the signals arrived, and without any lock of the bus held: a handler may call methods
// and may end subscriptions (its own included). A handler should not block for long, since it
// holds up every later signal of that bus.

#include "murvale/core/outcome.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace murvale::platform {

enum class BusKind { session, system };

// One typed value of a message: a basic value, or an array, a structure, a variant or a
// dictionary entry of other values.
class BusValue {
public:
    enum class Type : char {
        boolean = 'b',
        byte = 'y',
        int16 = 'n',
        uint16 = 'q',
        int32 = 'i',
        uint32 = 'u',
        int64 = 'x',
        uint64 = 't',
        real = 'd',
        string = 's',
        object_path = 'o',
        signature = 'g',
        array = 'a',
        structure = 'r',
        variant = 'v',
        dict_entry = 'e',
    };

    BusValue() : BusValue(string("")) {}

    static BusValue boolean(bool v);
    static BusValue byte(std::uint8_t v);
    static BusValue int16(std::int16_t v);
    static BusValue uint16(std::uint16_t v);
    static BusValue int32(std::int32_t v);
    static BusValue uint32(std::uint32_t v);
    static BusValue int64(std::int64_t v);
    static BusValue uint64(std::uint64_t v);
    static BusValue real(double v);
    static BusValue string(std::string v);
    static BusValue object_path(std::string v);
    static BusValue signature(std::string v);
    // `element_signature` names the items' type, so that an empty array still has one ("s", "{sv}").
    static BusValue array(std::string element_signature, std::vector<BusValue> items);
    static BusValue structure(std::vector<BusValue> fields);
    static BusValue variant(BusValue inner);
    static BusValue dict_entry(BusValue key, BusValue value);

    // Shorthands: "as", "ay" and "a{sv}" (each value wrapped in a variant here).
    static BusValue strings(const std::vector<std::string>& items);
    static BusValue bytes(std::string_view data);
    static BusValue vardict(std::vector<std::pair<std::string, BusValue>> entries);

    Type type() const { return type_; }
    // The D-Bus type signature of this one value ("s", "as", "a{sv}", "(sa(us))").
    std::string signature() const;

    // Readers: nothing when the value is of another type. Readers look through variants.
    std::optional<bool> as_bool() const;
    std::optional<std::uint32_t> as_uint32() const;
    std::optional<std::int32_t> as_int32() const;
    std::optional<std::uint64_t> as_uint64() const;
    std::optional<std::int64_t> as_int64() const;
    std::optional<double> as_real() const;
    std::optional<std::uint8_t> as_byte() const;
    // Strings, object paths and signatures.
    std::optional<std::string> as_string() const;
    // An array of strings or object paths.
    std::optional<std::vector<std::string>> as_strings() const;
    // An array of bytes.
    std::optional<std::string> as_bytes() const;
    // In a dictionary keyed by strings (a{sv}, a{ss}, ...): the value under `key`, a variant
    // unwrapped; nullptr when it is missing or this is no such dictionary.
    const BusValue* find(std::string_view key) const;

    // Items of an array, fields of a structure, {key, value} of an entry, {inner} of a variant.
    const std::vector<BusValue>& items() const { return children_; }
    const std::string& element_signature() const { return element_signature_; }
    // This value with any variants around it taken off.
    const BusValue& unwrapped() const;

    // For basic types: the stored scalar (bool, integers, double or std::string).
    using Scalar = std::variant<bool, std::uint8_t, std::int16_t, std::uint16_t, std::int32_t, std::uint32_t,
                                std::int64_t, std::uint64_t, double, std::string>;
    const Scalar& scalar() const { return scalar_; }

    // A readable form for logs and test failures, close to gdbus's: ['a', 'b'], {'k': <1>}.
    std::string to_text() const;

    bool operator==(const BusValue& other) const;

private:
    BusValue(Type type, Scalar scalar) : type_(type), scalar_(std::move(scalar)) {}
    Type type_;
    Scalar scalar_;
    std::string element_signature_;
    std::vector<BusValue> children_;
};

// Why a bus operation did not give its answer.
enum class BusErrorKind {
    absent,        // there is no such bus (no address, or nothing listens there)
    timed_out,     // no reply within the call's time-out
    no_service,    // nobody owns the destination name (and the bus started nobody)
    remote,        // the peer answered with an error (see `name`)
    disconnected,  // the connection was lost
    invalid,       // a malformed name, path or argument of ours
    failed,        // anything else
};

struct BusError {
    BusErrorKind kind = BusErrorKind::failed;
    std::string name;     // the D-Bus error name, when there is one
    std::string message;  // a sentence for logs
};

template <class T>
using BusResult = Outcome<T, BusError>;

inline constexpr std::chrono::milliseconds kDefaultBusTimeout{25000};

struct BusMethodCall {
    std::string destination;  // "org.freedesktop.FileManager1"
    std::string path;         // "/org/freedesktop/FileManager1"
    std::string interface;    // "org.freedesktop.FileManager1"
    std::string member;       // "ShowItems"
    std::vector<BusValue> args;
    std::chrono::milliseconds timeout = kDefaultBusTimeout;
};

// Which signals a subscription receives; an empty field matches anything. `sender` may be a
// well-known name: the bus daemon resolves it to its owner.
struct BusSignalRule {
    std::string sender;
    std::string path;
    std::string interface;
    std::string member;
    bool operator==(const BusSignalRule&) const = default;
};

struct BusSignal {
    std::string sender;  // the unique name of the peer that sent it (":1.5")
    std::string path;
    std::string interface;
    std::string member;
    std::vector<BusValue> args;
};

using BusSignalHandler = std::function<void(const BusSignal&)>;

// Ends its subscription when reset or destroyed. Once reset() returns, the handler is not
// running (unless reset() is called from within the handler itself) and is never called again.
class BusSubscription {
public:
    BusSubscription() = default;
    explicit BusSubscription(std::function<void()> cancel) : cancel_(std::move(cancel)) {}
    BusSubscription(BusSubscription&& other) noexcept : cancel_(std::exchange(other.cancel_, nullptr)) {}
    BusSubscription& operator=(BusSubscription&& other) noexcept {
        if (this != &other) {
            reset();
            cancel_ = std::exchange(other.cancel_, nullptr);
        }
        return *this;
    }
    BusSubscription(const BusSubscription&) = delete;
    BusSubscription& operator=(const BusSubscription&) = delete;
    ~BusSubscription() { reset(); }

    void reset() {
        if (auto cancel = std::exchange(cancel_, nullptr)) cancel();
    }
    bool active() const { return static_cast<bool>(cancel_); }

private:
    std::function<void()> cancel_;
};

class Bus {
public:
    virtual ~Bus() = default;
    virtual BusKind kind() const = 0;
    // Our own unique name on the bus (":1.42"); portals build request paths from it.
    virtual std::string unique_name() const = 0;
    virtual bool connected() const = 0;
    // Sends the call and waits for its reply (at most `call.timeout`); the reply's arguments.
    virtual BusResult<std::vector<BusValue>> call(const BusMethodCall& call) = 0;
    // The rule is in force on the bus when this returns, so a signal caused by a later call is
    // never missed.
    virtual BusResult<BusSubscription> subscribe(const BusSignalRule& rule, BusSignalHandler handler) = 0;
};

// A fresh connection to the session or the system bus.
BusResult<std::shared_ptr<Bus>> connect_bus(BusKind kind);

// How services get their bus, so that tests can hand them a fake.
using BusConnector = std::function<BusResult<std::shared_ptr<Bus>>(BusKind)>;
inline BusConnector default_bus_connector() { return [](BusKind kind) { return connect_bus(kind); }; }

// The D-Bus rule text for `rule` (type='signal' and each field given); exposed for tests.
std::string bus_match_rule(const BusSignalRule& rule);

}  // namespace murvale::platform
