// The security page: the identity check that guards the sensitive actions, the new encryption
// password, the new recovery key's question and the deletion of the cloud data and the account.

#include "account/account_security.h"

#include "account/account_inputs.h"
#include "account/account_pages.h"
#include "account/account_throttle.h"

#include "murvale/core/text.h"

namespace murvale::app::account {

namespace {

using Done = SyncOutcome<std::monostate>;

// The one error code that counts as a wrong secret. An error with another code shows its own
// message and leaves the throttle as it was.
constexpr std::string_view kCodeLocked = "locked";

// Only the bytes 'A' to 'Z' change, so the bytes of a multi-byte UTF-8 character pass through
// untouched. For example 'Q' (81) becomes 81 - 65 + 97 = 113, which is 'q'.
char fold_ascii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Nothing is trimmed here: blanks at either end of a secret are kept, and a caller that wants to
// refuse blank input must test for it first.
platform::SecureString secure_utf8(const QString& text) {
    const QByteArray bytes = text.toUtf8();
    return platform::SecureString(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

// The content of a successful reply is dropped, since the caller only needs to know whether the
// secret was accepted or which error came back.
Done verify_secret_job(const AccountContext& context, sync::Value args) {
    auto reply = call_sync_component(context, "keys.verify_secret", std::move(args));
    if (!reply) return std::move(reply).error();
    return std::monostate{};
}

Done change_password_job(const AccountContext& context, const platform::SecureString& password) {
    sync::Value args = sync::Value::object();
    args["newPassword"] = password;
    auto reply = call_sync_component(context, "keys.change_password", std::move(args));
    if (!reply) return std::move(reply).error();
    return std::monostate{};
}

// The throttle's part of an answer: a success clears it, a wrong secret counts. Window or not.
void count_identity_answer(const Done& result) {
    // An error with another code does neither: if it arrives between two wrong secrets, the count
    // still goes from one to two.
    if (result) reset_unlock_throttle();
    else if (result.error().code == kCodeLocked) record_wrong_secret_now();
}

// `counted`: the throttle already saw this answer (it came while the window was gone).
void apply_identity_verification(AccountView& window, Done result, bool recovery_key, bool counted) {
    window.set_busy(false);
    if (!counted) count_identity_answer(result);
    if (result) {
        // Both fields are emptied whichever of them was used, so a secret typed before switching
        // the method does not stay in the form either.
        window.set_verify_password(QString());
        window.set_verify_recovery_key(QString());
        // This flag is what require_verified_identity reads, so the sensitive actions open up in
        // this window from here on.
        window.set_identity_verified(true);
        show_account_notice(window, "身份验证通过");
        return;
    }
    std::string detail;
    if (result.error().code == kCodeLocked) {
        detail = recovery_key ? "恢复密钥不正确，请对照你保存的恢复密钥重新输入。"
                              : "加密密码不正确，请重新输入；忘记了可以改用恢复密钥验证。";
    } else {
        detail = result.error().message;
    }
    // Read after the answer has been counted, so the very answer that starts a cooldown already
    // reports it. The sentence is added to the message of another error too while a cooldown runs.
    if (auto s = cooldown_seconds_now()) detail += "已连续输错 5 次，请等 " + std::to_string(*s) + " 秒后再试。";
    show_account_error(window, "身份验证未通过", detail);
}

// The two fields are emptied only on success; after an error they keep what was typed, so the user
// can try again without entering it twice.
void apply_password_changed(AccountView& window, Done result) {
    window.set_busy(false);
    if (!result) {
        show_account_error(window, "没能修改加密密码", result.error().message);
        return;
    }
    window.set_new_password(QString());
    window.set_new_password_confirm(QString());
    show_account_notice(window, "加密密码已修改，其他电脑下次解锁时要输入新密码");
}

// Runs also for a window that is gone: once the cloud account is gone, this computer is signed
// out, and the status line and tray must say so.
void apply_account_deleted(AccountView* window, SyncOutcome<std::optional<SyncError>> result) {
    if (result) reset_after_sign_out();
    if (!window) return;
    AccountView& w = *window;
    w.set_busy(false);
    if (!result) {
        show_account_error(w, "没能删除云端数据", result.error().message);
        return;
    }
    show_signed_out_here(w, "云端数据已删除，账户已注销；本机命令保留");
    // The cloud step is done; only this computer's own record of the binding could not go.
    if (const auto& local = *result)
        show_account_error(w, "云端数据已删除，但本机的同步记录没能清除", local->message);
}

}  // namespace

bool delete_email_matches(std::string_view typed, std::string_view account_email) {
    const std::string_view t = text::trim_view(typed);
    // Without the empty test, an empty field would match an empty account address. The equal sizes
    // also keep the index into account_email in range in the loop below. Only the typed side has
    // been trimmed; account_email is compared as it stands.
    if (t.empty() || t.size() != account_email.size()) return false;
    for (std::size_t i = 0; i < t.size(); ++i)
        if (fold_ascii(t[i]) != fold_ascii(account_email[i])) return false;
    return true;
}

// The common gate of the password change, the new recovery key and the deletion. It shows the
// message itself, so a caller only has to return on false.
bool require_verified_identity(AccountView& window) {
    if (window.identity_verified()) return true;
    show_account_error(window, "请先验证身份",
                       "为了保护你的云端账户，执行这项敏感操作前，请先验证当前加密密码或恢复密钥。");
    return false;
}

// The result has three cases. An error means the cloud deletion failed; a value holding an error
// means the cloud data is gone but the local binding could not be cleared; a value holding nothing
// means both steps succeeded. apply_account_deleted relies on this difference, because the first
// case must not sign this computer out.
SyncOutcome<std::optional<SyncError>> delete_account_job(const AccountContext& context, const std::string& typed_email) {
    // Stopped whatever the outcome: a failed deletion leaves the engine stopped.
    context.sync->stop_sync_runner();
    auto reply = call_sync_component(context, "account.delete", args_of({{"confirmEmail", typed_email}}));
    if (!reply) return std::move(reply).error();
    // Cleared only after the cloud step has succeeded: an error above returns first and leaves the
    // binding in place, so this computer still belongs to the account and the deletion can be
    // tried again.
    auto cleared = clear_local_sync_binding(context);
    if (!cleared) return std::optional<SyncError>(std::move(cleared).error());
    return std::optional<SyncError>();
}

void verify_identity(AccountView& window) {
    // Tested before anything is read or sent, so no secret reaches the sync component from here
    // while the cooldown runs.
    if (auto s = cooldown_seconds_now()) {
        show_account_error(window, "尝试次数太多", "请等 " + std::to_string(*s) + " 秒后再试。");
        return;
    }
    const bool recovery_key = window.verify_use_recovery_key();
    if (auto problem = over_long_input(recovery_key ? "恢复密钥" : "加密密码",
                                       recovery_key ? window.verify_recovery_key() : window.verify_password())) {
        show_account_error(window, "没能验证身份", *problem);
        return;
    }
    sync::Value args = sync::Value::object();
    if (recovery_key) {
        const QString typed = window.verify_recovery_key();
        if (text::trim_view(utf8(typed)).empty()) return;
        args["recoveryKey"] = secure_utf8(typed);  // as typed
    } else {
        const QString typed = window.verify_password();
        // Only a truly empty field stops here. A password made of blanks alone is sent, while a
        // recovery key made of blanks alone is not.
        if (typed.isEmpty()) return;
        args["password"] = secure_utf8(typed);
    }
    auto context = account_context();
    if (!context) return;
    // The job's captures are const, but the object behind the pointer is not, which lets the job
    // move the arguments out. They are spent after that, so the job can run only once.
    auto shared_args = std::make_shared<sync::Value>(std::move(args));
    // An answer for a window closed meanwhile counts at once (so closing the window is no way
    // around the cooldown) and is shown in the window opened again.
    auto counted = std::make_shared<bool>(false);
    spawn_account_action<Done>(
        window, [c = *context, shared_args] { return verify_secret_job(c, std::move(*shared_args)); },
        [recovery_key, counted](AccountView& w, Done r) {
            apply_identity_verification(w, std::move(r), recovery_key, *counted);
        },
        [counted](const Done& r) {
            // The flag set after this goes to the callback above through the shared pointer. If
            // that callback later shows the same answer in a reopened window, one wrong secret
            // still counts once, not twice.
            count_identity_answer(r);
            *counted = true;
        });
}

void change_encryption_password(AccountView& window) {
    if (!require_verified_identity(window)) return;
    for (const QString& typed : {window.new_password(), window.new_password_confirm()})
        if (auto problem = over_long_input("新密码", typed)) {
            show_account_error(window, "还不能修改", *problem);
            return;
        }
    const std::string password = utf8(window.new_password());
    if (auto refused = sync_host::check_encryption_password_pair(password, utf8(window.new_password_confirm()))) {
        show_account_error(window, "还不能修改", *refused);
        return;
    }
    auto context = account_context();
    if (!context) return;
    // Copies of the job share this one secret instead of each holding their own. It is made only
    // after the checks have passed and a context exists.
    auto secret = std::make_shared<platform::SecureString>(secure_utf8(window.new_password()));
    spawn_account_action<Done>(window, [c = *context, secret] { return change_password_job(c, *secret); },
                             &apply_password_changed);
}

// Nothing is replaced here: the action is only handed to the confirmation dialog, and the old key
// stays valid until the user agrees.
void ask_regenerate_recovery_key(AccountView& window) {
    if (!require_verified_identity(window)) return;
    ConfirmAction action;
    action.kind = ConfirmAction::Kind::RegenerateRecoveryKey;
    show_confirm_dialog(window, std::move(action), 3, "重新生成恢复密钥？",
                        "旧的恢复密钥会立即作废。下一步会显示新的恢复密钥，请保存好并完成确认。", "重新生成");
}

void delete_cloud_account(AccountView& window) {
    if (!require_verified_identity(window)) return;
    // The same trimmed text is compared here and later sent as confirmEmail. It keeps the letter
    // case the user typed, because the folding is only part of the comparison.
    const std::string typed = text::trim(utf8(window.delete_confirm_email()));
    if (!delete_email_matches(typed, utf8(window.account_email()))) {
        show_account_error(window, "邮箱不一致", "请输入当前登录的邮箱以确认删除。");
        return;
    }
    auto context = account_context();
    if (!context) return;
    using R = SyncOutcome<std::optional<SyncError>>;
    // The job holds copies of the context and the text and never touches the window. The last
    // callback passes a null window, so the sign-out on this computer is applied without one.
    spawn_account_action<R>(
        window, [c = *context, typed] { return delete_account_job(c, typed); },
        [](AccountView& w, R r) { apply_account_deleted(&w, std::move(r)); },
        [](const R& r) { apply_account_deleted(nullptr, r); });
}

}  // namespace murvale::app::account
