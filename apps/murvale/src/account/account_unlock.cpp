// Unlocking the cloud data with the encryption password or the recovery key.

#include "account/account_controller.h"
#include "account/account_inputs.h"
#include "account/account_throttle.h"

#include "murvale/sync_host/account_texts.h"

namespace murvale::app::account {

namespace {

constexpr std::string_view kCodeLocked = "locked";

// Takes the finished job's result. Success empties both secret fields, whichever was used; a
// failure leaves the typed text in place for correction.
void apply_unlock_result(AccountView& window, SyncOutcome<UnlockSuccess> result, bool recovery_key) {
    window.set_busy(false);
    if (result) {
        reset_unlock_throttle();
        window.set_unlock_password(QString());
        window.set_unlock_recovery_key(QString());
        window.set_existing_commands_note(qs(sync_host::existing_commands_text(result->local_count)));
        apply_account_status(window, result->status);
        show_account_notice(window, "已解锁");
        return;
    }
    std::string text;
    // Only this code counts as a wrong secret. Any other failure shows its own message and leaves
    // the count alone.
    if (result.error().code == kCodeLocked) {
        record_wrong_secret_now();
        text = recovery_key ? "恢复密钥不正确，请对照你保存的恢复密钥重新输入。"
                            : "加密密码不正确，请重新输入；忘记了可以用恢复密钥解锁。";
    } else {
        text = result.error().message;
    }
    // Read after the count above, so the very attempt that starts a cooldown already tells the
    // user how long to wait.
    if (auto s = cooldown_seconds_now()) text += "已连续输错 5 次，请等 " + std::to_string(*s) + " 秒后再试。";
    show_account_error(window, "没能解锁", text);
}

}  // namespace

void unlock_cloud_data(AccountView& window) {
    // The cooldown comes first: even while a call runs, and before any input is read.
    if (auto s = cooldown_seconds_now()) {
        show_account_error(window, "尝试次数太多", "请等 " + std::to_string(*s) + " 秒后再试。");
        return;
    }
    // Read once, so the field, the argument key and the later error text agree even if the user
    // switches the choice while the job runs.
    const bool recovery_key = window.unlock_use_recovery_key();
    const QString secret = recovery_key ? window.unlock_recovery_key() : window.unlock_password();
    if (auto problem = over_long_input(recovery_key ? "恢复密钥" : "加密密码", secret)) {
        show_account_error(window, "没能解锁", *problem);
        return;
    }
    const QByteArray typed = secret.toUtf8();
    sync::Value args = sync::Value::object();
    // The object carries exactly one of the two keys. The length is that of the UTF-8 bytes, not
    // of the QString.
    args[recovery_key ? "recoveryKey" : "password"] =
        platform::SecureString(typed.constData(), static_cast<std::size_t>(typed.size()));
    auto context = account_context();
    if (!context) return;
    // Sharing lets the job's lambda be copied without copying the secret. The job moves the value
    // out, so it can run only once.
    auto shared_args = std::make_shared<sync::Value>(std::move(args));
    spawn_account_action<SyncOutcome<UnlockSuccess>>(
        window, [c = *context, shared_args] { return unlock_job(c, std::move(*shared_args)); },
        [recovery_key](AccountView& w, SyncOutcome<UnlockSuccess> r) { apply_unlock_result(w, std::move(r), recovery_key); });
}

}  // namespace murvale::app::account
