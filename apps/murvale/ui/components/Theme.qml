pragma Singleton
import QtQuick

// Design tokens of every window: colours in both schemes, type scale, spacing, radii, control
// heights and durations, plus the two tone functions.
//
// Light and dark: one Theme per QML engine, not one per window. All windows of the program are
// built by one engine, so they read the same `dark`; the C++ theme setters of each window
// (src/ui/window_theme.h, one per window, each holding only a weak handle) write it, and because
// every colour below is a binding on `dark`, one write recolours every open window on the next
// frame without reopening any. The standard widgets follow through MurvaleWindow's palette
// bindings. Theme following always applies one flag to all windows, so nothing is lost by sharing;
// a window opened later starts in the current scheme instead of flashing light first.
//
// Other names for these tokens and components, and the one to use:
//
//   colours
//     accent-bg, accent background          -> accentSoft      (info-bg, success-bg, warning-bg,
//                                                               danger-bg -> infoSoft ... dangerSoft)
//     accent-fill                           -> accentSolid
//     info-text, success-text, warning-text,
//       danger-text                         -> info, success, warning, danger  (text and icon colours)
//     "success", "warning", "danger" meaning
//       filled surfaces                     -> successSolid, warningSolid, dangerHover (#b92e1e/#f2604f)
//     danger-fill                           -> dangerSolid
//     background, window background         -> windowBackground
//     text-primary, text_primary, main text -> text
//     text-tertiary                         -> textMuted
//     on-accent                             -> textOnSolid
//     surface-hover, "neutral hover"        -> surfaceMuted
//     "hover surface"                       -> surfaceStrong
//   type
//     font-size-base, font-size-body        -> fontSizeBody (13)
//     font-size-small where it is 11 px     -> fontSizeCaption (11); fontSizeSmall is 12
//     font-size-heading                     -> fontSizeTitle (20)
//   sizes
//     launcher-bar-height                   -> controlHeightLarge (52)
//     launcher-row-height, row_height       -> rowHeight (52)
//     spacing_xs/sm/md/lg, space-xs/s/m/l,
//       gap_small/gap_medium, spacing-sm/md -> space1 .. space4 (4, 8, 12, 16); padding 20 -> space5
//     radius-6 / radius-8, radius_md        -> radiusSmall / radiusMedium
//     radius-12, radius-lg                  -> radiusLarge
//     radius_medium (12), radius_large (16) -> radiusLarge, radiusXlarge
//     motion_fast, transition_ms,
//       duration-short, duration_short      -> durationFast (120)
//     duration_medium, motion_normal,
//       transition_slow_ms                  -> durationNormal (200)
//     motion-slow                           -> durationSlow (320)
//   scheme
//     dark-scheme, dark_mode                -> dark
//     tone_background_colors, tone-background -> toneBackgroundColors(tone)
//     tone_foreground_color, tone-foreground  -> toneForegroundColor(tone)
//     ToneKind neutral/info/.../accent      -> ToneKind.Neutral, .Info, .Success, .Warning, .Danger,
//                                              .Accent (C++ murvale::app::ToneKind)
//     apply_palette_scheme, apply_theme_scheme -> MurvaleWindow's palette bindings (automatic)
//     set_<window>_window_theme             -> C++ src/ui/window_theme.h; make_window_theme_hook
//                                              gives the hook theme following keeps
//   window globals
//     WindowGlobals, init_window_globals,
//       init_icon_global                    -> MurvaleWindow + the Theme and Icons singletons
//     window adapter, expect_window_adapter,
//       clone_window_globals_handle         -> the QQuickWindow itself; popups share its palette
//     repaint-tick, repaint_count,
//       repaint-serial, theme-tick, ...     -> MurvaleWindow.repaintTick (C++ install_repaint_hook)
//     init_striped_row_background, backdrop,
//       alternating background part         -> RepaintNudge (index -> tick)
//   components
//     Badge, init_row_badge                 -> RowBadge (height -> badgeHeight,
//                                              horizontal-padding -> paddingX, show_tone_icon -> showIcon)
//     StepStrip, StepIndicator              -> StepBar (steps -> stepLabels, current -> currentStep)
//     KeyHint, HintBox, init_hint_box       -> KeyCap
//     init_review_settings_panel,
//       init_choice_panel                   -> SegmentedControl (options -> model,
//                                              current -> currentIndex, accessible id -> idPrefix)
//     ReviewRowEditButton                   -> RowEditButton
//     "已编辑" badge of a review row         -> EditedBadgeCell
//     handling-choice cell                  -> ResolutionChoice (its pick -> selected(index))
//     FieldLabel, init_shared_card          -> SecondaryText
//     LauncherSearchInput text,
//       placeholder-text, focus             -> query, placeholder, focusInput()
//     toast / hover-delay / flash timers    -> ToastTimer, HoverDelayTimer, FlashTimer
//     bind_review_row_record and the three
//       row conditions                      -> ReviewRowBinding (is-edited -> isEdited,
//                                              row-status -> rowStatus, can-edit -> canEdit)
//     the "accessible id" of a part         -> accessibleId, always the part's full id (the row
//                                              appends ".edit", ".more", ".resolution" itself)
QtObject {
    id: theme

    property bool dark: false

    // Colours: the dark value first, then the light one.
    readonly property color accent: dark ? "#7aa7ff" : "#2f6bff"
    readonly property color accentSoft: dark ? "#22325a" : "#e8efff"
    readonly property color accentBorder: dark ? "#2b3f70" : "#d9e4ff"
    readonly property color accentSolid: dark ? "#3d74ff" : "#2f6bff"
    readonly property color accentHover: dark ? "#5a8bff" : "#1f56e0"
    readonly property color focusRing: accent
    readonly property color windowBackground: dark ? "#15171c" : "#f6f7f9"
    readonly property color surface: dark ? "#1e2128" : "#ffffff"
    readonly property color surfaceMuted: dark ? "#262a33" : "#f0f2f5"
    readonly property color surfaceStrong: dark ? "#2f343f" : "#e6e9ee"
    readonly property color border: dark ? "#343a46" : "#dde1e7"
    readonly property color borderStrong: dark ? "#4a5262" : "#c3c9d2"
    readonly property color text: dark ? "#eef1f6" : "#151a22"
    readonly property color textSecondary: dark ? "#b4bcc9" : "#4a5463"
    readonly property color textMuted: dark ? "#8a93a3" : "#6f7887"
    readonly property color textOnSolid: "#ffffff"
    readonly property color info: dark ? "#79b8ff" : "#1d64c8"
    readonly property color infoSoft: dark ? "#1c2c44" : "#e7f1ff"
    readonly property color success: dark ? "#6fd39a" : "#177a45"
    readonly property color successSoft: dark ? "#173527" : "#e6f6ec"
    readonly property color successSolid: dark ? "#239a5a" : "#1f8a50"
    readonly property color warning: dark ? "#f2c35b" : "#9a5b00"
    readonly property color warningSoft: dark ? "#3a2f15" : "#fff4dc"
    readonly property color warningSolid: dark ? "#d99a1e" : "#d48806"
    readonly property color danger: dark ? "#ff8a80" : "#c4321f"
    readonly property color dangerSoft: dark ? "#43201d" : "#fdecea"
    readonly property color dangerSolid: dark ? "#e5483a" : "#d93a28"
    readonly property color dangerHover: dark ? "#f2604f" : "#b92e1e"
    // QML writes alpha first: black at 160 in the dark scheme, slate #0f172a at 102 in the light one.
    readonly property color overlay: dark ? "#a0000000" : "#660f172a"

    // Type.
    readonly property string fontFamily: "Microsoft YaHei UI"
    // The recovery key and its groups, where 0/O and 1/l must read apart and the groups line up:
    // Consolas where it is installed (Windows), else the system's fixed-width face (fontconfig's
    // monospace). A Windows name alone would be resolved by fontconfig to whatever face it likes.
    readonly property string fontFamilyMono: Qt.fontFamilies().indexOf("Consolas") >= 0 ? "Consolas" : "monospace"
    readonly property int fontSizeCaption: 11
    readonly property int fontSizeSmall: 12
    readonly property int fontSizeBody: 13
    readonly property int fontSizeLarge: 15
    readonly property int fontSizeTitle: 20
    readonly property int fontSizeDisplay: 26
    readonly property int fontWeightRegular: 400
    readonly property int fontWeightMedium: 500
    readonly property int fontWeightSemibold: 600
    readonly property int fontWeightBold: 700

    // Sizes.
    readonly property int controlHeight: 34
    readonly property int controlHeightLarge: 52
    readonly property int rowHeight: 52
    readonly property int radiusSmall: 6
    readonly property int radiusMedium: 8
    readonly property int radiusLarge: 12
    readonly property int radiusXlarge: 16
    readonly property int space1: 4
    readonly property int space2: 8
    readonly property int space3: 12
    readonly property int space4: 16
    readonly property int space5: 20
    readonly property int space6: 24

    // Durations in milliseconds.
    readonly property int durationFast: 120
    readonly property int durationNormal: 200
    readonly property int durationSlow: 320

    // Tinted background of a ToneKind; anything outside 1..5 is neutral.
    function toneBackgroundColors(tone: int): color {
        switch (tone) {
        case 1: return infoSoft
        case 2: return successSoft
        case 3: return warningSoft
        case 4: return dangerSoft
        case 5: return accentSoft
        default: return surfaceMuted
        }
    }

    // Text and icon colour of a ToneKind; anything outside 1..5 is neutral.
    function toneForegroundColor(tone: int): color {
        switch (tone) {
        case 1: return info
        case 2: return success
        case 3: return warning
        case 4: return danger
        case 5: return accent
        default: return textSecondary
        }
    }
}
