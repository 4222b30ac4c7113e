// Encryption setup: the password, the recovery key shown, saved or copied, confirmed by four of
// its groups, then this computer named and registered.

#include "account/account_controller.h"
#include "account/account_inputs.h"
#include "account/account_key_file.h"

#include "murvale/core/text.h"
#include "murvale/sync_host/account_texts.h"

#include <QTimer>

#include <random>

namespace murvale::app::account {

namespace {

constexpr std::string_view kSaveTitle = "保存 Murvale 恢复密钥";
// The text contains null characters, so the length has to be given: a view built from the bare
// pointer would end at the first null. The - 1 drops only the terminator the compiler adds and
// keeps the two written at the end. In UTF-8 that leaves 12 + 1 + 5 + 2 = 20 bytes.
constexpr std::string_view kTextFilter{"文本文件\0*.txt\0\0", sizeof("文本文件\0*.txt\0\0") - 1};
constexpr std::string_view kNotSaved = "恢复密钥没有保存";
constexpr std::string_view kKeyNoLongerHeld = "这个恢复密钥已经不在本机保留（确认后或离开开通步骤时即清除），文件没有写入。";

// This is where step 0 really ends: the setup moves on only once the job has returned a key. After
// an error the step and both password fields stay as they are.
void apply_keys_init_result(AccountView& window, SyncOutcome<std::string> result) {
    window.set_busy(false);
    if (!result) {
        show_account_error(window, "没能开通加密", result.error().message);
        return;
    }
    window.set_setup_password(QString());
    window.set_setup_password_confirm(QString());
    show_recovery_key_step(window, *result);
}

// An error returns before the inputs are reset, so the device name is still there for another try.
void apply_setup_register_result(AccountView& window, SyncTurnedOn result) {
    window.set_busy(false);
    if (!result) {
        show_registration_error(window, "没能开通同步", result.error());
        return;
    }
    reset_account_inputs(window);
    apply_sync_enabled(window, *result);
}

// One tick of the save pick's poll. The file is written whether or not the window is still open
// (the key is the controller's); what happened is shown in the window, opened again if need be.
void poll_save_pick(const std::shared_ptr<PendingPick>& pick, QTimer* timer) {
    std::optional<PickOutcome> outcome;
    const ReplyPoll polled = pick->poll(outcome);
    if (polled == ReplyPoll::pending) return;
    // Every outcome other than pending ends the poll, and the timer stops before anything is
    // written or shown, so one pick is handled once. deleteLater is needed because this runs
    // inside the timer's own timeout signal; deleting the timer also releases the lambda that
    // holds the pick.
    timer->stop();
    timer->deleteLater();
    auto tell_error = [](std::string detail) {
        show_in_account_window([detail = std::move(detail)](AccountView& w) { show_account_error(w, kNotSaved, detail); });
    };
    // A finished poll without an outcome is treated like a lost picker, which makes the
    // dereference below valid.
    if (polled == ReplyPoll::disconnected || !outcome) {
        tell_error("文件选择器意外退出");
        return;
    }
    switch (outcome->kind) {
        case PickOutcome::Kind::failed: tell_error(outcome->text); return;
        case PickOutcome::Kind::cancelled: return;
        case PickOutcome::Kind::chosen: break;
    }
    // The key pending now is written. Once it is no longer held (the groups of a first setup were
    // confirmed, the setup was left) there is nothing to write, and the user is told so.
    const auto& pending = pending_recovery_key();
    if (!pending) {
        tell_error(std::string(kKeyNoLongerHeld));
        return;
    }
    Status written = write_recovery_key_file(outcome->text, pending->key);
    if (!written) {
        tell_error(written.message());
        return;
    }
    show_in_account_window([](AccountView& w) { show_account_notice(w, "恢复密钥已保存"); });
}

}  // namespace

// One 32-bit draw is cut into four bytes, lowest first: 0x11223344 gives 0x44, 0x33, 0x22, 0x11.
std::array<std::uint8_t, 4> recovery_group_random_bytes() {
    std::random_device rd;
    const std::uint32_t v = rd();
    return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v >> 16),
            static_cast<std::uint8_t>(v >> 24)};
}

// The key, its groups and the step go into the controller's state first, and the window is then
// filled from there, the same way as a window opened later. The groups are picked once per key, so
// a reopened window asks for the same ones. The window's regenerating flag is copied here and must
// be set before the call.
void show_recovery_key_step(AccountView& window, const std::string& key) {
    const std::size_t n = recovery_key_group_count(key);
    PendingRecoveryKey pending;
    pending.key = key;
    pending.groups = sync_host::pick_recovery_key_groups(n, recovery_group_random_bytes());
    pending.regenerating = window.regenerating_key();
    pending.step = 1;
    pending_recovery_key() = std::move(pending);
    restore_pending_key_step(window);
}

void restore_pending_key_step(AccountView& window) {
    const auto& pending = pending_recovery_key();
    if (!pending) return;
    window.set_regenerating_key(pending->regenerating);
    window.set_recovery_key(qs(pending->key));
    window.set_confirm_group_numbers(qs(sync_host::format_group_numbers(pending->groups)));
    // Whatever was typed for the four groups is dropped, since it may belong to an earlier key or
    // to other group numbers.
    for (auto setter : {&AccountView::set_confirm_group_1, &AccountView::set_confirm_group_2,
                        &AccountView::set_confirm_group_3, &AccountView::set_confirm_group_4})
        (window.*setter)(QString());
    window.set_setup_step(pending->step);
    // A window opened anew while the key waits proposes this computer's name too.
    if (!pending->regenerating && window.device_name().isEmpty()) window.set_device_name(qs(default_device_name()));
    window.set_page(1);
}

// Step 0 takes the password, 1 shows the key, 2 asks for its groups and 3 names the computer. Step
// 0 only starts the job, and apply_keys_init_result moves on. Step 3 falls to the default and does
// nothing here; finish_encryption_setup completes it.
void advance_encryption_setup(AccountView& window) {
    switch (window.setup_step()) {
        case 0: {
            for (const QString& typed : {window.setup_password(), window.setup_password_confirm()})
                if (auto problem = over_long_input("加密密码", typed)) {
                    show_account_error(window, "还不能继续", *problem);
                    return;
                }
            const std::string password = utf8(window.setup_password());
            if (auto problem = sync_host::check_encryption_password_pair(password, utf8(window.setup_password_confirm()))) {
                show_account_error(window, "还不能继续", *problem);
                return;
            }
            auto context = account_context();
            if (!context) return;
            platform::SecureString secret(password.data(), password.size());
            spawn_account_action<SyncOutcome<std::string>>(
                window, [c = *context, secret] { return init_keys_job(c, secret); }, &apply_keys_init_result);
            return;
        }
        case 1:
            window.set_message_title(QString());
            window.set_setup_step(2);
            // The step is stored with the key as well, so a window opened again returns to the
            // group questions instead of showing the key first.
            if (auto& pending = pending_recovery_key()) pending->step = 2;
            return;
        case 2: {
            const std::array<std::string, 4> typed{utf8(window.confirm_group_1()), utf8(window.confirm_group_2()),
                                                   utf8(window.confirm_group_3()), utf8(window.confirm_group_4())};
            const auto& pending = pending_recovery_key();
            // A key that is no longer held counts as a mismatch, and the order of the test keeps
            // it from being dereferenced. The step stays at 2, so the user can correct the groups.
            if (!pending || !sync_host::check_recovery_key_groups(pending->key, pending->groups, typed)) {
                show_account_error(window, "输入的组和恢复密钥不一致",
                                   "请对照你保存的恢复密钥重新输入；可以返回上一步再看一次。");
                return;
            }
            window.set_message_title(QString());
            if (window.regenerating_key()) {
                finish_encryption_setup(window);
                return;
            }
            // From here neither the window nor the controller holds the key, so a save dialog
            // still open will report kKeyNoLongerHeld. The reference pending now sees an empty
            // optional and must not be dereferenced any more.
            window.set_recovery_key(QString());
            pending_recovery_key().reset();
            window.set_setup_step(3);
            return;
        }
        default: return;
    }
}

// A replaced key ends here without a job, because this computer does not have to be registered
// again. A first setup checks the device name and starts the registration, whose result goes to
// apply_setup_register_result.
void finish_encryption_setup(AccountView& window) {
    if (window.regenerating_key()) {
        reset_account_inputs(window);
        window.set_regenerating_key(false);
        window.set_page(3);
        show_account_notice(window, "已换成新的恢复密钥，旧的已失效");
        return;
    }
    // Folding comes before the check, so the one-line rule judges the text without its line
    // breaks. Trimming comes last, and a name of blanks alone ends up empty and is refused below.
    const QString folded = fold_line_breaks(window.device_name());
    if (auto problem = one_line_input_problem("设备名称", folded, text::OneLineRule::name)) {
        show_account_error(window, "还不能完成", *problem);
        return;
    }
    const std::string name = text::trim(utf8(folded));
    if (name.empty()) {
        show_account_error(window, "还不能完成", "请填写设备名称。");
        return;
    }
    // Read from the window now, because the job works with copies and must not depend on the
    // window still being open.
    const std::string email = utf8(window.account_email());
    auto context = account_context();
    if (!context) return;
    spawn_account_action<SyncTurnedOn>(
        window, [c = *context, name, email] { return register_device_job(c, name, email); },
        &apply_setup_register_result);
}

void save_recovery_key_file(AccountView& window) {
    auto env = account_environment();
    const std::filesystem::path path = default_recovery_key_folder() / std::string(kRecoveryKeyFileName);
    // This error stands when there is no environment or it offers no picker. Otherwise the
    // picker's own result replaces it, so the single test below covers both cases.
    Result<PendingPick> pick = make_error("文件选择器不可用");
    if (env && env->choose_save_file)
        pick = env->choose_save_file(window.toolkit_window(), kSaveTitle, path.string(), kTextFilter);
    if (!pick) {
        show_account_error(window, kNotSaved, pick.message());
        return;
    }
    auto pending = std::make_shared<PendingPick>(std::move(*pick));
    // The parent is the application object and not the window, so the poll goes on after the
    // window closes. It looks at the pick every 50 ms instead of waiting for it, which keeps the
    // event loop running.
    auto* timer = new QTimer(QCoreApplication::instance());
    timer->setInterval(50);
    QObject::connect(timer, &QTimer::timeout, timer, [pending, timer] { poll_save_pick(pending, timer); });
    timer->start();
}

void start_new_recovery_key(AccountView& window) {
    auto context = account_context();
    if (!context) return;
    spawn_account_action<SyncOutcome<std::string>>(
        window, [c = *context] { return new_recovery_key_job(c); }, &apply_new_recovery_key);
}

void apply_new_recovery_key(AccountView& window, SyncOutcome<std::string> result) {
    window.set_busy(false);
    if (!result) {
        show_account_error(window, "没能重新生成恢复密钥", result.error().message);
        return;
    }
    // The order matters: the inputs are reset first, then the flag is set, and
    // show_recovery_key_step copies it last. With the flag unset, confirming the groups would lead
    // to naming the computer instead of finishing.
    reset_account_inputs(window);
    window.set_regenerating_key(true);
    window.set_page(1);
    show_recovery_key_step(window, *result);
}

}  // namespace murvale::app::account
