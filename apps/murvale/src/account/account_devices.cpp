/*
 * Loads, shows and edits the account's devices. Blocking jobs call the sync component on a
 * background thread, and their outcomes come back to apply and show functions that update the
 * AccountView. A loaded list is filtered and sorted once, then feeds both the view's model and a
 * per-thread cache, so a row number from the page finds the same device in device_row_at. Renames
 * act on that row directly, while removal and cloud deletion first copy what they need into a
 * ConfirmAction. After a successful change the list is fetched again, except when this computer
 * itself was removed, which ends on the signed-out page.
 */
#include "account/account_devices.h"
#include "account/account_inputs.h"

#include "account/account_pages.h"

#include "murvale/core/text.h"
#include "sync/sync_status.h"

#include <algorithm>
#include <array>
#include <limits>

namespace murvale::app::account {

namespace {

constexpr std::array<std::string_view, 1> kListFields{"devices"};
// All nine names are read in read_device, so the two have to change together.
constexpr std::array<std::string_view, 9> kDeviceFields{"id",        "name",      "platform", "createdAt", "lastSyncAt",
                                                        "removedAt", "current",   "spaceId",  "recordCount"};

// Expands to several statements and returns from the enclosing function on error, so it cannot be
// the unbraced body of an if. The expression is evaluated once, and its value is moved out of the
// var_r helper.
#define ACCOUNT_TAKE(var, expr)           \
    auto var##_r = (expr);                \
    if (!var##_r) return var##_r.error(); \
    auto var = std::move(*var##_r)

Result<DeviceInfo> read_device(const sync::Value& v) {
    if (!v.is_object()) return make_error("expected an object");
    ACCOUNT_TAKE(rec, sync::ValueRecord::open(v, kDeviceFields));
    DeviceInfo d;
    ACCOUNT_TAKE(id, rec.string("id"));
    ACCOUNT_TAKE(name, rec.string("name"));
    ACCOUNT_TAKE(platform, rec.string("platform"));
    ACCOUNT_TAKE(created, rec.string("createdAt"));
    ACCOUNT_TAKE(last_sync, rec.opt_string("lastSyncAt"));
    ACCOUNT_TAKE(removed, rec.opt_string("removedAt"));
    ACCOUNT_TAKE(current, rec.boolean("current"));
    ACCOUNT_TAKE(space, rec.opt_string("spaceId"));
    ACCOUNT_TAKE(count, rec.u64("recordCount"));
    d.id = std::move(id);
    d.name = std::move(name);
    d.platform = std::move(platform);
    d.createdAt = std::move(created);
    d.lastSyncAt = std::move(last_sync);
    d.removedAt = std::move(removed);
    d.spaceId = std::move(space);
    d.recordCount = count;
    d.current = current;
    return d;
}

}  // namespace

// Keeps the reply's order. A single bad element returns its error from here, and the devices
// already read are dropped with it.
Result<std::vector<DeviceInfo>> read_device_list(const sync::Value& result) {
    if (!result.is_object()) return make_error("expected an object");
    ACCOUNT_TAKE(rec, sync::ValueRecord::open(result, kListFields));
    ACCOUNT_TAKE(list, rec.array("devices"));
    if (!list->is_array()) return make_error("expected a list");
    std::vector<DeviceInfo> out;
    out.reserve(list->size());
    for (const auto& element : *list) {
        ACCOUNT_TAKE(device, read_device(element));
        out.push_back(std::move(device));
    }
    return out;
}

// A removed device that still has a space stays in the list, because its cloud data can still be
// deleted from the page.
std::vector<DeviceInfo> devices_for_page(std::vector<DeviceInfo> devices, bool oldest_sync_first) {
    // A removed device without a space has nothing left to show or delete.
    std::erase_if(devices, [](const DeviceInfo& d) { return d.removedAt && !d.spaceId; });
    sync_host::sort_devices_by_time(devices, oldest_sync_first);
    return devices;
}

// Gives exactly one row per device in the same order; the page's row numbers depend on that to
// index the cache.
std::vector<DeviceRowText> device_row_texts(const std::vector<DeviceInfo>& devices, std::int64_t now_ms) {
    std::vector<DeviceRowText> out;
    out.reserve(devices.size());
    for (const auto& d : devices) {
        DeviceRowText row;
        row.id = d.id;
        // Another client may have written anything: shown on one line, never reordered.
        row.name = text::one_line_shown(d.name);
        row.platform_label = sync_host::platform_display_name(d.platform);
        row.last_sync_text = sync_host::last_sync_text(d.lastSyncAt, now_ms);
        // The reported count is 64-bit unsigned while the row holds an int32, hence the clamp.
        row.record_count = clamp_count(d.recordCount);
        row.joined_date = sync_host::date_prefix(d.createdAt);
        row.is_current = d.current;
        row.is_removed = d.removedAt.has_value();
        out.push_back(std::move(row));
    }
    return out;
}

// ---- The page's actions ------------------------------------------------------------------------

namespace {

using Done = SyncOutcome<std::monostate>;

struct DevicePageState {
    std::vector<DeviceInfo> rows;  // row i of device_rows
};
// Being thread_local, the cache exists once per thread: a background job calling this would get
// its own empty rows, not those the UI thread loaded.
DevicePageState& device_page() {
    static thread_local DevicePageState s;
    return s;
}

// Replaces only the first "{}" and does not scan the inserted value, so a device name that itself
// contains "{}" comes out unchanged. A pattern without the placeholder is returned as it is.
std::string fill(std::string_view pattern, std::string_view value) {
    std::string out(pattern);
    if (auto at = out.find("{}"); at != std::string::npos) out.replace(at, 2, value);
    return out;
}

void show_device_rows(AccountView& window, SyncOutcome<std::vector<DeviceInfo>> result, bool oldest_sync_first) {
    window.set_busy(false);
    window.set_devices_loading(false);
    // A failed load leaves the cached rows and the model from the previous load as they were; only
    // the loading and loaded flags change.
    if (!result) {
        window.set_devices_loaded(false);
        show_account_error(window, "没能读取设备列表", result.error().message);
        return;
    }
    std::vector<DeviceInfo> rows = devices_for_page(std::move(*result), oldest_sync_first);
    auto items = std::make_shared<std::vector<DeviceItem>>();
    // The texts are built from rows before the vector is moved into the cache below, so model row
    // i and cached row i are the same device.
    for (const auto& r : device_row_texts(rows, sync_host::now_unix_ms()))
        items->push_back({qs(r.id), qs(r.name), qs(r.platform_label), qs(r.last_sync_text), r.record_count,
                          qs(r.joined_date), r.is_current, r.is_removed});
    device_page().rows = std::move(rows);
    // Row numbers now name other devices: an editor opened meanwhile would rename the wrong one.
    window.set_rename_index(-1);
    window.set_account_devices_model(std::move(items));
    window.set_devices_loaded(true);
}

// On failure the rename index is left alone, so the typed name can be corrected and saved again.
void apply_device_renamed(AccountView& window, Done result, const std::string& name, bool this_computer) {
    window.set_busy(false);
    if (!result) {
        show_account_error(window, "没能改名", result.error().message);
        return;
    }
    if (this_computer) {
        // The manager's account card names this computer's device.
        sync_status_snapshot().device_name = name;
        // Comes after the snapshot has its new name, so that the published status carries it.
        publish_status_line();
    }
    show_account_notice(window, "设备名称已保存");
    open_devices_page(window, false);
}

void apply_space_deleted(AccountView& window, Done result, const std::string& name) {
    window.set_busy(false);
    if (!result) {
        show_account_error(window, "没能删除云端数据", result.error().message);
        return;
    }
    show_account_notice(window, fill("已删除「{}」的云端数据", name));
    // Busy has to be cleared before this call, since open_devices_page starts no load while the
    // window is busy. The reload also drops a removed device whose space is now gone.
    open_devices_page(window, false);
}

// Runs also for a window that is gone: removing this computer signed it out either way.
void apply_device_removed(AccountView* window, Done result, const std::string& name, bool this_computer) {
    if (result && this_computer) reset_after_sign_out();
    if (!window) return;
    AccountView& w = *window;
    w.set_busy(false);
    if (!result) {
        show_account_error(w, "没能移除设备", result.error().message);
        return;
    }
    if (!this_computer) {
        show_account_notice(w, fill("已移除「{}」", name));
        open_devices_page(w, false);
        return;
    }
    show_signed_out_here(w, "已移除这台电脑并退出登录，本机命令保留");
}

}  // namespace

SyncOutcome<std::vector<DeviceInfo>> fetch_device_list(const AccountContext& context) {
    auto reply = call_sync_component(context, "device.list", empty_args(), {"devices"});
    if (!reply) return std::move(reply).error();
    auto devices = read_device_list(*reply);
    // The parser's own message is replaced by the general communication error, while a failed call
    // above passes its error on unchanged.
    if (!devices) return sync_host::make_protocol_error(kCommunicationError);
    return std::move(*devices);
}

// The cloud is asked first, so a refused rename leaves the local device_name as it was. That local
// value exists for this computer only, and other devices need no local write.
Done rename_device_job(const AccountContext& context, const std::string& device_id, const std::string& name,
                       bool this_computer) {
    auto reply = call_sync_component(context, "device.rename", args_of({{"deviceId", device_id}, {"name", name}}));
    if (!reply) return std::move(reply).error();
    if (!this_computer) return std::monostate{};
    return write_kv(context.service, {{"device_name", name}});
}

Done remove_device_job(const AccountContext& context, const std::string& device_id, bool this_computer) {
    // The engine stops before the cloud forgets this computer.
    if (this_computer) context.sync->stop_sync_runner();
    // The local binding is cleared only after this succeeds; a refused removal returns with the
    // binding still in place.
    auto reply = call_sync_component(context, "device.remove", args_of({{"deviceId", device_id}}));
    if (!reply) return std::move(reply).error();
    if (!this_computer) return std::monostate{};
    return clear_local_sync_binding(context);
}

Done delete_space_job(const AccountContext& context, const std::string& space_id) {
    auto reply = call_sync_component(context, "space.delete", args_of({{"spaceId", space_id}}));
    if (!reply) return std::move(reply).error();
    return std::monostate{};
}

// Resets only what the window shows. When this computer is removed, apply_device_removed has
// already called reset_after_sign_out.
void show_signed_out_here(AccountView& window, std::string_view notice) {
    reset_account_inputs(window);
    reset_device_and_history_views(window);
    window.set_account_email(QString());
    window.set_account_initial(QString());
    window.set_unlock_choice_pending(false);
    window.set_page(0);
    show_account_notice(window, notice);
}

// Returns a copy, so the caller's device stays valid when a reload replaces the cache. With 3
// rows, indexes 0 to 2 are found and 3 gives none. The negative test comes before the cast, and it
// also covers -1, the rename index when no editor is open.
std::optional<DeviceInfo> device_row_at(int index) {
    const auto& rows = device_page().rows;
    if (index < 0 || static_cast<std::size_t>(index) >= rows.size()) return std::nullopt;
    return rows[static_cast<std::size_t>(index)];
}

void open_devices_page(AccountView& window, bool oldest_sync_first) {
    window.set_rename_index(-1);
    window.set_page(5);
    auto context = account_context();
    // The page has already been switched at this point. With no account, or while another call
    // runs, it keeps its present contents and no load is queued.
    if (!context || window.busy()) return;
    spawn_account_call<SyncOutcome<std::vector<DeviceInfo>>>(
        window, [c = *context] { return fetch_device_list(c); },
        [oldest_sync_first](AccountView& w, SyncOutcome<std::vector<DeviceInfo>> r) {
            show_device_rows(w, std::move(r), oldest_sync_first);
        });
    // busy stays set only when the thread started (the result comes on a later turn).
    if (window.busy()) {
        window.set_devices_loading(true);
        window.set_devices_loaded(false);
    }
}

void begin_rename_device(AccountView& window, int row) {
    auto device = device_row_at(row);
    if (!device) return;
    window.set_rename_text(qs(text::one_line_shown(device->name)));
    // The index marks which row is being edited, so the text is put in place first.
    window.set_rename_index(row);
}

// Checks run in a fixed order: fold, length and field rule, trim, then empty. A pasted "Desk",
// line break, "PC" is therefore saved as "Desk PC" instead of being judged with the break in it.
// Without an open editor the index is -1 and nothing happens.
void save_device_name(AccountView& window) {
    auto device = device_row_at(window.rename_index());
    if (!device) return;
    const QString folded = fold_line_breaks(window.rename_text());
    if (auto problem = one_line_input_problem("设备名称", folded, text::OneLineRule::name)) {
        show_account_error(window, "还不能保存", *problem);
        return;
    }
    const std::string name = text::trim(utf8(folded));
    // Trimming comes after the rule check, so a name made only of blanks first turns up as empty
    // here.
    if (name.empty()) {
        show_account_error(window, "还不能保存", "请填写设备名称。");
        return;
    }
    auto context = account_context();
    if (!context) return;
    // The id and the current flag are captured by value, so a later change of the rows cannot
    // redirect the rename.
    spawn_account_action<Done>(
        window, [c = *context, id = device->id, name, current = device->current] {
            return rename_device_job(c, id, name, current);
        },
        [name, current = device->current](AccountView& w, Done r) { apply_device_renamed(w, std::move(r), name, current); });
}

void ask_remove_device(AccountView& window, int row) {
    auto device = device_row_at(row);
    if (!device) return;
    // The id is taken now: a reload before the answer may put another device at this row.
    const std::string shown = text::quoted_value(device->name);
    const sync_host::Prompt prompt = sync_host::device_removal_prompt(shown, device->current);
    ConfirmAction action;
    action.kind = ConfirmAction::Kind::RemoveDevice;
    action.device_id = device->id;
    // The quoted form is stored, so the notice after the removal names the device just as the
    // prompt did.
    action.device_name = shown;
    action.this_computer = device->current;
    show_confirm_dialog(window, std::move(action), 4, prompt.title, prompt.body, "移除");
}

void ask_delete_device_data(AccountView& window, int row) {
    auto device = device_row_at(row);
    // Without a space there is no cloud data to delete, so no question is asked.
    if (!device || !device->spaceId) return;
    ConfirmAction action;
    action.kind = ConfirmAction::Kind::DeleteDeviceData;
    action.space_id = *device->spaceId;
    action.device_name = text::quoted_value(device->name);
    // Built ahead of the call because action is moved in that same argument list, and argument
    // evaluation order is not fixed.
    const std::string title = fill("删除「{}」的云端数据？", action.device_name);
    show_confirm_dialog(window, std::move(action), 4, title,
                        fill("云端保存的 {} 条命令和全部历史版本会被永久删除，无法恢复。其他设备和本机的命令不受影响。",
                             std::to_string(device->recordCount)),
                        "永久删除");
}

void start_remove_device(AccountView& window, const ConfirmAction& action) {
    auto context = account_context();
    if (!context) return;
    // Two completions are passed: one receives the window, the other only the result and hands on
    // a null window. Both are needed because signing out must happen even if the window has
    // closed.
    spawn_account_action<Done>(
        window, [c = *context, id = action.device_id, current = action.this_computer] {
            return remove_device_job(c, id, current);
        },
        [name = action.device_name, current = action.this_computer](AccountView& w, Done r) {
            apply_device_removed(&w, std::move(r), name, current);
        },
        [name = action.device_name, current = action.this_computer](const Done& r) {
            apply_device_removed(nullptr, r, name, current);
        });
}

// Needs no completion for a closed window: deleting a space changes no local state, so there would
// only be a notice to show.
void start_delete_space(AccountView& window, const ConfirmAction& action) {
    auto context = account_context();
    if (!context) return;
    spawn_account_action<Done>(
        window, [c = *context, space = action.space_id] { return delete_space_job(c, space); },
        [name = action.device_name](AccountView& w, Done r) { apply_space_deleted(w, std::move(r), name); });
}

// Afterwards device_row_at finds nothing for any index until another load fills the cache.
void forget_device_rows() { device_page().rows.clear(); }

}  // namespace murvale::app::account
