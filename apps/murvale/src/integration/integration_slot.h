#pragma once
// The one place that holds the open integration window: its only strong handle, and the single
// 25 ms UI timer through which the window's background jobs report back (one poll closure at a
// time: starting a job's poll replaces the previous closure and the reply end it owns). UI thread
// only; the slot refuses to be entered again from inside one of its own operations.

#include "integration/integration_view.h"

#include <QString>

#include <functional>
#include <string>

namespace murvale::app::integration {

inline constexpr int kJobPollMs = 25;

// Puts the window into the slot with a stopped timer; whatever it held goes.
void store_integration_window(IntegrationViewHandle window);
// Empties the slot (its timer stopped) and hands the window out; nothing when it was empty.
IntegrationViewHandle take_integration_window();
IntegrationViewHandle current_integration_window();

// Runs `poll` every 25 ms, replacing the closure of a running poll; dropped at once when the slot
// holds no window.
void start_integration_job_poll(std::function<void()> poll);
void stop_integration_job_poll();
bool integration_job_poll_running();

// Shut-down and tests: the window and the timer go (before the toolkit does).
void reset_integration_slot();

// The stored window's status line; nothing when no window is open.
void set_integration_window_status(const QString& text);

// Whether a status check of the stored window has succeeded: until one has, the switches show
// no real state and an apply would act on them as if every entry were off.
bool integration_check_succeeded();
void mark_integration_check_succeeded();

}  // namespace murvale::app::integration
