import QtQuick
import QtTest
import Murvale

StrictTestCase {
    id: testCase
    name: "RowBadge"
    width: 400
    height: 200

    Component {
        id: badgeComponent
        RowBadge { text: "可导入" }
    }

    Component {
        id: stepComponent
        StepBar { stepLabels: ["选来源", "选版本", "选方式"] }
    }

    function child(item, name) {
        return findChild(item, name)
    }

    function pill(badge) {
        return child(badge, "pill")
    }

    function test_defaults() {
        const badge = createTemporaryObject(badgeComponent, testCase)
        compare(badge.tone, ToneKind.Neutral)
        compare(badge.showIcon, false)
        compare(badge.height, 22)
        compare(pill(badge).radius, 11)
        compare(child(badge, "label").font.pixelSize, 11)
        compare(child(badge, "label").font.weight, 600)
        compare(badge.implicitWidth, child(badge, "label").implicitWidth + 16)
        compare(badge.Accessible.name, "可导入")
        compare(child(badge, "iconSlot").item, null)
    }

    // Pill, label and icon colours and the icon chosen by tone, in both schemes.
    function test_tones_data() {
        return [
            { tag: "neutral", tone: 0, icon: "info", bg: ["#f0f2f5", "#262a33"], fg: ["#4a5463", "#b4bcc9"] },
            { tag: "info", tone: 1, icon: "info", bg: ["#e7f1ff", "#1c2c44"], fg: ["#1d64c8", "#79b8ff"] },
            { tag: "success", tone: 2, icon: "circle-check", bg: ["#e6f6ec", "#173527"], fg: ["#177a45", "#6fd39a"] },
            { tag: "warning", tone: 3, icon: "triangle-alert", bg: ["#fff4dc", "#3a2f15"], fg: ["#9a5b00", "#f2c35b"] },
            { tag: "danger", tone: 4, icon: "circle-alert", bg: ["#fdecea", "#43201d"], fg: ["#c4321f", "#ff8a80"] },
            { tag: "accent", tone: 5, icon: "info", bg: ["#e8efff", "#22325a"], fg: ["#2f6bff", "#7aa7ff"] },
            { tag: "out of range", tone: 9, icon: "info", bg: ["#f0f2f5", "#262a33"], fg: ["#4a5463", "#b4bcc9"] },
        ]
    }

    function test_tones(data) {
        const badge = createTemporaryObject(badgeComponent, testCase, { tone: data.tone, showIcon: true })
        const icon = child(badge, "icon")
        verify(icon !== null)
        compare(String(icon.source), String(Icons.byName(data.icon)))
        for (let scheme = 0; scheme < 2; ++scheme) {
            Theme.dark = scheme === 1
            compare(String(pill(badge).color), data.bg[scheme])
            compare(String(child(badge, "label").color), data.fg[scheme])
            compare(String(icon.color), data.fg[scheme])
        }
    }

    function test_icon_comes_and_goes() {
        const badge = createTemporaryObject(badgeComponent, testCase, { tone: ToneKind.Success })
        waitForRendering(badge)
        const width = badge.implicitWidth
        const labelX = child(badge, "label").x
        for (let round = 0; round < 3; ++round) {
            badge.showIcon = true
            verify(child(badge, "iconSlot").item !== null)
            compare(child(badge, "icon").width, 12)
            compare(child(badge, "icon").height, 22)
            compare(badge.implicitWidth, width + 16)
            badge.width = badge.implicitWidth
            compare(child(badge, "label").x, labelX + 16)
            badge.showIcon = false
            compare(child(badge, "iconSlot").item, null)
            compare(badge.implicitWidth, width)
            badge.width = badge.implicitWidth
            compare(child(badge, "label").x, labelX)
        }
    }

    function test_content_is_centred_when_stretched() {
        const badge = createTemporaryObject(badgeComponent, testCase, { showIcon: true })
        const natural = badge.implicitWidth
        badge.width = natural + 40
        const icon = child(badge, "iconSlot")
        const label = child(badge, "label")
        compare(icon.x, 8 + 20)
        compare(label.x, icon.x + 16)
        compare(badge.width - (label.x + label.implicitWidth), 8 + 20)
    }

    function test_taller_badge() {
        const badge = createTemporaryObject(badgeComponent, testCase, { badgeHeight: 30, showIcon: true })
        compare(badge.height, 30)
        compare(pill(badge).radius, 15)
        compare(child(badge, "label").height, 30)
        compare(child(badge, "icon").height, 30)
    }

    function test_text_is_plain() {
        const badge = createTemporaryObject(badgeComponent, testCase, { text: "<b>x</b>" })
        compare(child(badge, "label").textFormat, Text.PlainText)
        verify(child(badge, "label").implicitWidth > 20)
    }

    function steps(bar) {
        const out = []
        for (let i = 0; ; ++i) {
            const step = child(bar, "step" + i)
            if (!step) break
            out.push({ text: step.text, tone: step.tone, icon: step.showIcon })
        }
        return out
    }

    function test_step_tones_data() {
        return [
            { tag: "first", current: 0, tones: [5, 0, 0] },
            { tag: "middle", current: 1, tones: [2, 5, 0] },
            { tag: "last", current: 2, tones: [2, 2, 5] },
            { tag: "past the end", current: 3, tones: [2, 2, 2] },
            { tag: "negative", current: -1, tones: [0, 0, 0] },
        ]
    }

    function test_step_tones(data) {
        const bar = createTemporaryObject(stepComponent, testCase, { currentStep: data.current })
        const shown = steps(bar)
        compare(shown.map(s => s.text), ["1 选来源", "2 选版本", "3 选方式"])
        compare(shown.map(s => s.tone), data.tones)
        compare(shown.map(s => s.icon), [false, false, false])
    }

    function test_step_bar_layout_and_changes() {
        const bar = createTemporaryObject(stepComponent, testCase, { currentStep: 0 })
        waitForRendering(bar)
        const first = child(bar, "step0")
        const second = child(bar, "step1")
        compare(first.x, 0)
        compare(second.x, first.width + 8)
        compare(first.height, 22)
        bar.currentStep = 1
        compare(steps(bar).map(s => s.tone), [2, 5, 0])
        bar.stepLabels = ["设备名称", "加密密码"]
        compare(steps(bar).map(s => s.text), ["1 设备名称", "2 加密密码"])
        compare(steps(bar).map(s => s.tone), [2, 5])
        bar.stepLabels = []
        compare(steps(bar).length, 0)
    }
}
