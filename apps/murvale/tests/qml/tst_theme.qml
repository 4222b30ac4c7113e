import QtQuick
import QtTest
import Murvale

StrictTestCase {
    id: testCase
    name: "Theme"

    Component {
        id: boundRect
        Rectangle {
            width: 10; height: 10
            color: Theme.surface
            border.color: Theme.toneForegroundColor(ToneKind.Danger)
        }
    }

    SignalSpy { id: darkSpy; target: Theme; signalName: "darkChanged" }

    function test_tone_colours_data() {
        return [
            { tag: "neutral", tone: ToneKind.Neutral, lightBg: "#f0f2f5", lightFg: "#4a5463", darkBg: "#262a33", darkFg: "#b4bcc9" },
            { tag: "info", tone: ToneKind.Info, lightBg: "#e7f1ff", lightFg: "#1d64c8", darkBg: "#1c2c44", darkFg: "#79b8ff" },
            { tag: "success", tone: ToneKind.Success, lightBg: "#e6f6ec", lightFg: "#177a45", darkBg: "#173527", darkFg: "#6fd39a" },
            { tag: "warning", tone: ToneKind.Warning, lightBg: "#fff4dc", lightFg: "#9a5b00", darkBg: "#3a2f15", darkFg: "#f2c35b" },
            { tag: "danger", tone: ToneKind.Danger, lightBg: "#fdecea", lightFg: "#c4321f", darkBg: "#43201d", darkFg: "#ff8a80" },
            { tag: "accent", tone: ToneKind.Accent, lightBg: "#e8efff", lightFg: "#2f6bff", darkBg: "#22325a", darkFg: "#7aa7ff" },
            { tag: "above five", tone: 6, lightBg: "#f0f2f5", lightFg: "#4a5463", darkBg: "#262a33", darkFg: "#b4bcc9" },
            { tag: "byte 255", tone: 255, lightBg: "#f0f2f5", lightFg: "#4a5463", darkBg: "#262a33", darkFg: "#b4bcc9" },
            { tag: "negative", tone: -1, lightBg: "#f0f2f5", lightFg: "#4a5463", darkBg: "#262a33", darkFg: "#b4bcc9" },
        ]
    }

    function test_tone_colours(data) {
        compare(String(Theme.toneBackgroundColors(data.tone)), data.lightBg)
        compare(String(Theme.toneForegroundColor(data.tone)), data.lightFg)
        Theme.dark = true
        compare(String(Theme.toneBackgroundColors(data.tone)), data.darkBg)
        compare(String(Theme.toneForegroundColor(data.tone)), data.darkFg)
    }

    // Tokens whose values other windows rely on, checked in both schemes.
    function test_scheme_tokens_data() {
        return [
            { tag: "accent", token: "accent", light: "#2f6bff", dark: "#7aa7ff" },
            { tag: "accentSolid", token: "accentSolid", light: "#2f6bff", dark: "#3d74ff" },
            { tag: "accentHover", token: "accentHover", light: "#1f56e0", dark: "#5a8bff" },
            { tag: "windowBackground", token: "windowBackground", light: "#f6f7f9", dark: "#15171c" },
            { tag: "surface", token: "surface", light: "#ffffff", dark: "#1e2128" },
            { tag: "surfaceStrong", token: "surfaceStrong", light: "#e6e9ee", dark: "#2f343f" },
            { tag: "text", token: "text", light: "#151a22", dark: "#eef1f6" },
            { tag: "textMuted", token: "textMuted", light: "#6f7887", dark: "#8a93a3" },
            { tag: "textOnSolid", token: "textOnSolid", light: "#ffffff", dark: "#ffffff" },
            { tag: "dangerSolid", token: "dangerSolid", light: "#d93a28", dark: "#e5483a" },
            { tag: "dangerHover", token: "dangerHover", light: "#b92e1e", dark: "#f2604f" },
            { tag: "successSolid", token: "successSolid", light: "#1f8a50", dark: "#239a5a" },
            { tag: "warningSolid", token: "warningSolid", light: "#d48806", dark: "#d99a1e" },
            { tag: "borderStrong", token: "borderStrong", light: "#c3c9d2", dark: "#4a5262" },
        ]
    }

    function test_scheme_tokens(data) {
        compare(String(Theme[data.token]), data.light)
        Theme.dark = true
        compare(String(Theme[data.token]), data.dark)
    }

    function test_focus_ring_follows_accent() {
        compare(Theme.focusRing, Theme.accent)
        Theme.dark = true
        compare(Theme.focusRing, Theme.accent)
    }

    function test_overlay_is_the_only_translucent_colour() {
        fuzzyCompare(Theme.overlay.a * 255, 102, 0.5)
        compare(Math.round(Theme.overlay.r * 255), 0x0f)
        compare(Math.round(Theme.overlay.b * 255), 0x2a)
        Theme.dark = true
        fuzzyCompare(Theme.overlay.a * 255, 160, 0.5)
        compare(Math.round(Theme.overlay.r * 255), 0)
        compare(Theme.surface.a, 1)
    }

    function test_surface_against_window_background() {
        // Dark: the card is lighter than the window; light: a white card on a grey window.
        Theme.dark = true
        verify(Theme.surface.hslLightness > Theme.windowBackground.hslLightness)
        Theme.dark = false
        compare(String(Theme.surface), "#ffffff")
        verify(Theme.surface.hslLightness > Theme.windowBackground.hslLightness)
    }

    function test_constant_tokens() {
        compare(Theme.fontFamily, "Microsoft YaHei UI")
        compare([Theme.fontSizeCaption, Theme.fontSizeSmall, Theme.fontSizeBody, Theme.fontSizeLarge,
                 Theme.fontSizeTitle, Theme.fontSizeDisplay], [11, 12, 13, 15, 20, 26])
        compare([Theme.space1, Theme.space2, Theme.space3, Theme.space4, Theme.space5, Theme.space6],
                [4, 8, 12, 16, 20, 24])
        compare([Theme.radiusSmall, Theme.radiusMedium, Theme.radiusLarge, Theme.radiusXlarge], [6, 8, 12, 16])
        compare([Theme.controlHeight, Theme.controlHeightLarge, Theme.rowHeight], [34, 52, 52])
        compare([Theme.durationFast, Theme.durationNormal, Theme.durationSlow], [120, 200, 320])
        compare([Theme.fontWeightRegular, Theme.fontWeightMedium, Theme.fontWeightSemibold, Theme.fontWeightBold],
                [400, 500, 600, 700])
    }

    function test_switch_recolours_bound_elements_at_once() {
        const rect = createTemporaryObject(boundRect, testCase)
        compare(String(rect.color), "#ffffff")
        compare(String(rect.border.color), "#c4321f")
        Theme.dark = true
        compare(String(rect.color), "#1e2128")
        compare(String(rect.border.color), "#ff8a80")
    }

    function test_writing_the_same_value_notifies_nothing() {
        darkSpy.clear()
        Theme.dark = false
        compare(darkSpy.count, 0)
        Theme.dark = true
        compare(darkSpy.count, 1)
    }
}
