/*
 * Carries either a success value or an error sentence back through return values, so callers test
 * ok() before reading either side. Both constructors are implicit, which lets a function return a
 * plain value or an Error directly. The macro at the end relies on that to hand an Error on from a
 * function whose own value type differs.
 */
#pragma once
// Failures are values: an operation returns its value or an Error carrying one user sentence.

#include <cassert>
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace murvale {

struct Error {
    std::string message;

    Error() = default;
    explicit Error(std::string text) : message(std::move(text)) {}
    bool operator==(const Error&) const = default;
};

inline Error make_error(std::string text) { return Error(std::move(text)); }

template <class T>
class [[nodiscard]] Result {
public:
    using value_type = T;

    // Building by index ties success to alternative 0, which is all ok() looks at.
    Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
    Result(Error error) : state_(std::in_place_index<1>, std::move(error)) {}

    bool ok() const { return state_.index() == 0; }
    explicit operator bool() const { return ok(); }

    // Requires ok(). With NDEBUG the assert is gone and std::get throws std::bad_variant_access
    // instead.
    T& value() & { assert(ok()); return std::get<0>(state_); }
    const T& value() const& { assert(ok()); return std::get<0>(state_); }
    T&& value() && { assert(ok()); return std::get<0>(std::move(state_)); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    // The std::move is needed because *this is an lvalue here and would otherwise select the &
    // overload.
    T&& operator*() && { return std::move(*this).value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

    const Error& error() const { assert(!ok()); return std::get<1>(state_); }
    const std::string& message() const { return error().message; }

    // Copies the held value; the fallback is built by the caller even on success.
    T value_or(T fallback) const& { return ok() ? value() : std::move(fallback); }

private:
    std::variant<T, Error> state_;
};

// A variant cannot hold void, so success is the absence of an error.
template <>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Error error) : error_(std::move(error)) {}

    bool ok() const { return !error_.has_value(); }
    explicit operator bool() const { return ok(); }
    const Error& error() const { assert(!ok()); return *error_; }
    const std::string& message() const { return error().message; }

private:
    std::optional<Error> error_;
};

using Status = Result<void>;

inline Status ok_status() { return {}; }

}  // namespace murvale

// Propagates a failed Result from the enclosing function.
#define MURVALE_TRY(expr)                                   \
    do {                                                    \
        auto&& murvale_try_r_ = (expr);                     \
        if (!murvale_try_r_.ok()) return murvale_try_r_.error(); \
    } while (0)
