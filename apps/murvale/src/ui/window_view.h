#pragma once
// What every window's view shares: the callback slots its elements raise, and the operations the
// controllers and the shell use on any window. Each view adds only what is its own.

#include "murvale/core/result.h"

#include <functional>
#include <type_traits>
#include <utility>

class QWindow;

namespace murvale::app {

template <class Signature>
class ViewCallback;

// One handler of one callback. Installing replaces the handler before it; invoking runs a copy,
// because a handler may install another one, or close or drop the window, while it runs. With no
// handler installed, invoking does nothing and answers a value-initialised result.
template <class R, class... Args>
class ViewCallback<R(Args...)> {
public:
    using Handler = std::function<R(Args...)>;

    void install(Handler handler) { handler_ = std::move(handler); }
    bool installed() const noexcept { return static_cast<bool>(handler_); }

    template <class... A>
        requires std::is_invocable_v<const Handler&, A...>
    R invoke(A&&... args) const {
        if (!handler_) return R();
        auto copy = handler_;
        return copy(std::forward<A>(args)...);
    }

private:
    Handler handler_;
};

// Declares the installer on_<name>(handler) and the invoker invoke_<name>(args...) over the slot
// <name>_, for a handler of the given signature (parameter names may stay in it as documentation):
//     MURVALE_VIEW_CALLBACK(row_checked, void(int row, bool checked))
// Use it in a public section; the slot itself is private.
#define MURVALE_VIEW_CALLBACK(name, ...)                                                           \
    void on_##name(typename ::murvale::app::ViewCallback<__VA_ARGS__>::Handler handler) {          \
        name##_.install(std::move(handler));                                                       \
    }                                                                                              \
    template <class... MurvaleArgs>                                                                \
    decltype(auto) invoke_##name(MurvaleArgs&&... args) {                                          \
        return name##_.invoke(std::forward<MurvaleArgs>(args)...);                                 \
    }                                                                                              \
                                                                                                   \
private:                                                                                           \
    ::murvale::app::ViewCallback<__VA_ARGS__> name##_;                                             \
                                                                                                   \
public:

// The window operations every view has, whether the adapter or a recording fake stands behind it.
// Everything here is UI-thread only.
class WindowView {
public:
    virtual ~WindowView() = default;

    // Shows the window (creating its native window on first use), or the toolkit's error; nothing
    // changes on failure.
    virtual Status show_window() = 0;
    virtual Status hide_window() = 0;
    // The toolkit window: placement, raising, the owner of dialogs. A fake may answer null.
    virtual QWindow* toolkit_window() const = 0;
    // The colour scheme of the window's Theme.
    virtual void set_theme_dark(bool dark) = 0;
};

}  // namespace murvale::app
