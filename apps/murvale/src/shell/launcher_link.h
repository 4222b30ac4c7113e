#pragma once
// The launcher window as the shell services see it: the properties and requests they use.
// The launcher's adapter implements it; the shell keeps only weak handles (QPointer).

#include "ui/window_view.h"

#include <QObject>
#include <QString>

#include <functional>

namespace murvale::app {

// Its WindowView: the toolkit window is null until it exists; show and hide go through the
// launcher's own handlers (placement, the hide cue), which report their failures themselves, so
// both always answer success.
class LauncherLink : public QObject, public WindowView {
    Q_OBJECT
public:
    using QObject::QObject;
    ~LauncherLink() override = default;

    virtual bool is_shown() const = 0;
    // It has a native window and that window is the one in front (has the input focus).
    virtual bool is_in_front() const;

    // The next hide plays the hide cue; the hide handler reads and clears it.
    virtual void set_hide_cue(bool value) = 0;
    virtual void set_status_text(const QString& text) = 0;

    virtual void request_manager() = 0;
    virtual void request_about() = 0;
    virtual void request_quit() = 0;
    virtual void request_settings() = 0;
    // A collection list handed over by another instance.
    virtual void request_collect(const QString& list) = 0;

    // The root's preferred size in logical pixels; by default the window's current size.
    virtual double preferred_width() const;
    virtual double preferred_height() const;
    // The largest height of the result list, in logical pixels.
    virtual void set_list_height_limit(double /*logical_pixels*/) {}
    // Kept equal to whether an input-method composition is in progress.
    virtual void set_ime_composing(bool /*composing*/) {}
    // The elevated-rights notice and its two actions (restart with normal rights, dismiss).
    virtual void set_elevated_notice_visible(bool /*visible*/) {}
    virtual void set_elevated_notice_actions(std::function<void()> /*restart*/, std::function<void()> /*dismiss*/) {}
};

}  // namespace murvale::app
