// Sign-in with a mailed code or the login password, the resend countdown, and sign-out.

#include "account/account_controller.h"
#include "account/account_inputs.h"

#include "murvale/core/text.h"
#include "murvale/sync_host/account_texts.h"
#include "shell/tray.h"
#include "sync/sync_status.h"

#include <QTimer>

namespace murvale::app::account {

namespace {

constexpr int kResendSeconds = 60;
constexpr std::string_view kExampleEmail = "name@example.com";

std::unique_ptr<QTimer>& resend_timer() {
    thread_local std::unique_ptr<QTimer> t;
    return t;
}

std::string trimmed(const QString& text) { return text::trim(utf8(text)); }

// The address as sent: line breaks folded, trimmed.
std::string typed_email(const AccountView& window) { return trimmed(fold_line_breaks(window.login_email())); }

// A code is digits: the white space a paste brings (a line break, a space between groups) is no
// part of it, wherever it stands.
QString typed_code(const QString& text) {
    const std::string typed = utf8(text);
    std::string out;
    out.reserve(typed.size());
    for (std::size_t pos = 0; pos < typed.size();) {
        const std::size_t start = pos;
        if (!text::is_white_space(text::next_code_point(typed, pos))) out.append(typed, start, pos - start);
    }
    return QString::fromStdString(out);
}

// The address check runs before the start, so its message shows even while a call runs.
bool check_email(AccountView& window, const std::string& email) {
    if (auto problem = one_line_input_problem("邮箱", fold_line_breaks(window.login_email()), text::OneLineRule::email)) {
        show_account_error(window, "邮箱地址不正确", *problem);
        return false;
    }
    if (sync_host::is_valid_email(email)) return true;
    show_account_error(window, "邮箱地址不正确", "请检查后重新输入，例如 " + std::string(kExampleEmail) + "。");
    return false;
}

void apply_login_result(AccountView& window, SyncOutcome<AccountStatus> result, bool password_login) {
    if (!result) {
        show_account_error(window, "没能登录", sync_host::describe_login_error(result.error(), password_login));
        return;
    }
    window.set_login_code(QString());
    window.set_login_password(QString());
    window.set_code_sent(false);
    apply_account_status(window, *result);
    show_account_notice(window, "已登录");
}

// `email`: the field's text as it was sent; a window opened again after the send shows it too,
// so that the code step signs in with that address.
void apply_login_code_sent(AccountView& window, const QString& email, SyncOutcome<std::monostate> result) {
    window.set_busy(false);
    if (!result) {
        show_account_error(window, "没能发送验证码", result.error().message);
        return;
    }
    if (window.login_email() != email) window.set_login_email(email);
    window.set_code_sent_email(email);
    window.set_code_sent(true);
    window.set_login_code(QString());
    window.set_resend_seconds(kResendSeconds);
    // A new countdown replaces (and so stops) the one before.
    auto timer = std::make_unique<QTimer>();
    timer->setInterval(1000);
    AccountWindowToken token = account_window_token(window);
    QObject::connect(timer.get(), &QTimer::timeout, [token] { tick_resend_countdown(token); });
    timer->start();
    resend_timer() = std::move(timer);
    show_account_info(window, "验证码已发送", "请查看邮箱，把 6 位验证码填到下面。");
}

void apply_logged_out(AccountView* window, LogoutResult result) {
    if (result.clear_error) {
        // This computer is still bound: it is not signed out here. Show what is true.
        if (result.status_after && result.status_after->ok()) {
            if (window)
                apply_account_status(*window, **result.status_after);
            else
                apply_status_to_snapshot(**result.status_after);
        }
        if (!window) return;
        window->set_busy(false);
        show_account_error(*window, "没能退出登录", "没能退出登录：" + result.clear_error->message);
        return;
    }
    // The status lines follow even when the window has gone.
    reset_after_sign_out();
    if (!window) {
        pending_recovery_key().reset();
        return;
    }
    AccountView& w = *window;
    w.set_busy(false);
    reset_account_inputs(w);
    reset_device_and_history_views(w);
    w.set_setup_step(0);
    w.set_regenerating_key(false);
    w.set_unlock_choice_pending(false);
    w.set_unlock_use_recovery_key(false);
    w.set_account_email(QString());
    w.set_account_initial(QString());
    w.set_page(0);
    w.set_password_login_mode(false);
    w.set_code_sent(false);
    if (result.call)
        show_account_notice(w, "已退出登录，本机命令保留");
    else
        show_account_info(w, "已在本机退出登录", result.call.error().message);
}

}  // namespace

void stop_resend_timer() {
    if (resend_timer()) resend_timer()->stop();
    resend_timer().reset();
}

void send_login_code(AccountView& window) {
    const std::string email = typed_email(window);
    if (!check_email(window, email)) return;
    auto context = account_context();
    if (!context) return;
    // Like every action whose result the user waits for: a window closed meanwhile is opened again
    // at the code step, with its countdown.
    spawn_account_action<SyncOutcome<std::monostate>>(
        window, [c = *context, email] { return send_login_code_job(c, email); },
        [typed = window.login_email()](AccountView& w, SyncOutcome<std::monostate> r) {
            apply_login_code_sent(w, typed, std::move(r));
        });
}

void tick_resend_countdown(const AccountWindowToken& token) {
    auto entry = token.lock();
    if (!entry) return;
    const int n = entry->view->resend_seconds() - 1;
    entry->view->set_resend_seconds(n < 0 ? 0 : n);
    if (n <= 0 && resend_timer()) resend_timer()->stop();
}

void verify_login_code(AccountView& window) {
    const std::string email = typed_email(window);
    const QString typed = typed_code(window.login_code());
    const std::string code = utf8(typed);
    if (code.empty()) return;
    if (auto problem = one_line_input_problem("验证码", typed, text::OneLineRule::plain)) {
        show_account_error(window, "还不能登录", *problem);
        return;
    }
    // The field shows the code as it goes.
    if (typed != window.login_code()) window.set_login_code(typed);
    auto context = account_context();
    if (!context) return;
    spawn_account_action<SyncOutcome<AccountStatus>>(
        window, [c = *context, email, code] { return verify_login_code_job(c, email, code); },
        [](AccountView& w, SyncOutcome<AccountStatus> r) {
            w.set_busy(false);
            apply_login_result(w, std::move(r), false);
        });
}

void login_with_password(AccountView& window) {
    const std::string email = typed_email(window);
    if (!check_email(window, email)) return;
    if (auto problem = over_long_input("密码", window.login_password())) {
        show_account_error(window, "还不能登录", *problem);
        return;
    }
    // Sent exactly as typed, an empty one too.
    const QByteArray typed = window.login_password().toUtf8();
    platform::SecureString password(typed.constData(), static_cast<std::size_t>(typed.size()));
    auto context = account_context();
    if (!context) return;
    spawn_account_action<SyncOutcome<AccountStatus>>(
        window, [c = *context, email, password] { return password_login_job(c, email, password); },
        [](AccountView& w, SyncOutcome<AccountStatus> r) {
            w.set_busy(false);
            apply_login_result(w, std::move(r), true);
        });
}

void request_logout(AccountView& window) {
    const auto& pending = pending_recovery_key();
    if (window.page() == 1 && !window.regenerating_key() && pending && !pending->regenerating) {
        show_confirm_dialog(window, ConfirmAction{ConfirmAction::Kind::Logout}, 3, "恢复密钥还没确认保存",
                            "加密已经开通。退出后再登录这个账户，需要输入刚才设置的加密密码；这把恢复密钥不会再显示，"
                            "解锁后可以在「安全」里重新生成。",
                            "退出登录");
        return;
    }
    logout_account(window);
}

void logout_account(AccountView& window) {
    auto context = account_context();
    if (!context) return;
    spawn_account_action<LogoutResult>(
        window, [c = *context] { return logout_job(c); },
        [](AccountView& w, LogoutResult r) { apply_logged_out(&w, std::move(r)); },
        [](const LogoutResult& r) { apply_logged_out(nullptr, r); });
}

void reset_after_sign_out() {
    sync_status_snapshot() = SyncStatusSnapshot{};
    publish_status_line();
    if (auto env = account_environment(); env && env->clear_secret_clipboard) env->clear_secret_clipboard();
}

void reset_device_and_history_views(AccountView& window) {
    window.set_devices_loading(false);
    window.set_devices_loaded(false);
    window.set_history_loading(false);
    window.set_history_loaded(false);
    window.set_account_devices_model(std::make_shared<const std::vector<DeviceItem>>());
    window.set_account_history_model(std::make_shared<const std::vector<HistoryRow>>());
    clear_device_and_version_caches();
}

}  // namespace murvale::app::account
