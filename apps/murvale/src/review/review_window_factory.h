#pragma once
// Building the import review window. The composition root calls this (or wraps it in a
// ReviewViewFactory); nothing else needs the adapter's own header.

#include "murvale/core/result.h"
#include "review/review_view.h"

#include <memory>

class QQmlEngine;

namespace murvale::app {

// A new review window on `engine`, hidden, every property at its default and the window's own
// reactions (change watchers, toast countdown, close answer) in place; the sentence
// "无法创建导入检查窗口：..." when there is no GUI application or the window cannot be created.
Result<std::unique_ptr<ReviewView>> create_review_window(QQmlEngine& engine);

// The same as a ReviewViewFactory for the composition root: it builds on `engine` while the
// engine exists and says so once it is gone.
ReviewViewFactory review_window_factory(QQmlEngine& engine);

}  // namespace murvale::app
