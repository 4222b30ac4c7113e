#pragma once
// The settings window's hotkey check and key capture. The settings window implements
// HotkeyEditor; the filter is installed on its toolkit window.

#include "murvale/core/hotkey.h"
#include "murvale/core/settings.h"
#include "shell/settings_file.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <functional>

class QKeyEvent;

namespace murvale::app {

// The probe's own registration id; the desktop thread never uses it.
inline constexpr int kHotkeyProbeId = 22855;

inline constexpr std::string_view kProbeCurrent = "当前热键；确认保存时仍会复核注册状态";
inline constexpr std::string_view kProbeAvailable = "当前可注册；点击「保存热键」后生效，保存时会再次检查。";
inline constexpr std::string_view kProbeFailedStatus = "热键格式有误或已被占用，请检查。";
inline constexpr std::string_view kProbeTaken = "这组热键已被占用或无法使用，请换一组。";

class HotkeyEditor : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual QString hotkey_text() const = 0;
    virtual void set_hotkey_text(const QString& text) = 0;
    virtual void set_hotkey_status(const QString& text) = 0;
    virtual void set_hotkey_error(const QString& text) = 0;
    virtual bool capturing() const = 0;
    virtual void set_capturing(bool on) = 0;
};

// Registers the combination for a moment and releases it: 0 or the Windows error code.
using HotkeyProbe = std::function<std::uint32_t(std::uint32_t modifiers, std::uint32_t key)>;
HotkeyProbe system_hotkey_probe();

// Reads the editor's text, checks it against the live hotkey and the system, and writes the
// status and error lines.
void probe_hotkey(HotkeyEditor& editor, const AppSettings& live, const HotkeyProbe& probe);

// Where the pressed key sits: letters and digits of the main block by their key, the digit row
// also when Shift turned it into a symbol.
PhysicalKey physical_key_of(const QKeyEvent& event);
// Qt's modifier state in the capture's bits.
std::uint32_t capture_modifier_state(Qt::KeyboardModifiers modifiers);

class HotkeyCaptureFilter final : public QObject {
    Q_OBJECT
public:
    HotkeyCaptureFilter(HotkeyEditor* editor, SharedSettings live, HotkeyProbe probe, QObject* parent = nullptr);
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool on_key(QKeyEvent& event);

    QPointer<HotkeyEditor> editor_;
    SharedSettings live_;
    HotkeyProbe probe_;
    std::uint32_t modifier_state_ = 0;
};

}  // namespace murvale::app
