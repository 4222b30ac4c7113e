pragma Singleton
import QtQuick

// The 36 line icons of the program: Lucide 1.48.0 (lucide-static, ISC licence, ui/icons/LICENSE),
// embedded as SVG resources. Each draws with stroke="currentColor", so a LineIcon tints it whole:
//     LineIcon { source: Icons.pencil; color: Theme.textSecondary }
// Property names are the icon names in camelCase (more-horizontal -> moreHorizontal).
QtObject {
    id: icons

    readonly property url appWindow: Qt.resolvedUrl("ui/icons/app-window.svg")
    readonly property url ban: Qt.resolvedUrl("ui/icons/ban.svg")
    readonly property url check: Qt.resolvedUrl("ui/icons/check.svg")
    readonly property url chevronDown: Qt.resolvedUrl("ui/icons/chevron-down.svg")
    readonly property url chevronRight: Qt.resolvedUrl("ui/icons/chevron-right.svg")
    readonly property url x: Qt.resolvedUrl("ui/icons/x.svg")
    readonly property url command: Qt.resolvedUrl("ui/icons/command.svg")
    readonly property url copy: Qt.resolvedUrl("ui/icons/copy.svg")
    readonly property url download: Qt.resolvedUrl("ui/icons/download.svg")
    readonly property url pencil: Qt.resolvedUrl("ui/icons/pencil.svg")
    readonly property url circleAlert: Qt.resolvedUrl("ui/icons/circle-alert.svg")
    readonly property url file: Qt.resolvedUrl("ui/icons/file.svg")
    readonly property url filter: Qt.resolvedUrl("ui/icons/filter.svg")
    readonly property url folder: Qt.resolvedUrl("ui/icons/folder.svg")
    readonly property url folderOpen: Qt.resolvedUrl("ui/icons/folder-open.svg")
    readonly property url globe: Qt.resolvedUrl("ui/icons/globe.svg")
    readonly property url image: Qt.resolvedUrl("ui/icons/image.svg")
    readonly property url info: Qt.resolvedUrl("ui/icons/info.svg")
    readonly property url keyboard: Qt.resolvedUrl("ui/icons/keyboard.svg")
    readonly property url layers: Qt.resolvedUrl("ui/icons/layers.svg")
    readonly property url link: Qt.resolvedUrl("ui/icons/link.svg")
    readonly property url listChecks: Qt.resolvedUrl("ui/icons/list-checks.svg")
    readonly property url moreHorizontal: Qt.resolvedUrl("ui/icons/more-horizontal.svg")
    readonly property url circleCheck: Qt.resolvedUrl("ui/icons/circle-check.svg")
    readonly property url plus: Qt.resolvedUrl("ui/icons/plus.svg")
    readonly property url rotateCcw: Qt.resolvedUrl("ui/icons/rotate-ccw.svg")
    readonly property url search: Qt.resolvedUrl("ui/icons/search.svg")
    readonly property url settings: Qt.resolvedUrl("ui/icons/settings.svg")
    readonly property url volume2: Qt.resolvedUrl("ui/icons/volume-2.svg")
    readonly property url sparkles: Qt.resolvedUrl("ui/icons/sparkles.svg")
    readonly property url squareTerminal: Qt.resolvedUrl("ui/icons/square-terminal.svg")
    readonly property url trash2: Qt.resolvedUrl("ui/icons/trash-2.svg")
    readonly property url undo2: Qt.resolvedUrl("ui/icons/undo-2.svg")
    readonly property url upload: Qt.resolvedUrl("ui/icons/upload.svg")
    readonly property url circleUser: Qt.resolvedUrl("ui/icons/circle-user.svg")
    readonly property url triangleAlert: Qt.resolvedUrl("ui/icons/triangle-alert.svg")

    // The source of an icon by its Lucide name ("circle-check"); an empty url for an unknown name.
    function byName(name: string): url {
        const key = name.replace(/-([a-z0-9])/g, (m, c) => c.toUpperCase())
        return names.indexOf(name) >= 0 ? icons[key] : ""
    }

    readonly property var names: ["app-window", "ban", "check", "chevron-down", "chevron-right", "x", "command", "copy", "download", "pencil", "circle-alert", "file", "filter", "folder", "folder-open", "globe", "image", "info", "keyboard", "layers", "link", "list-checks", "more-horizontal", "circle-check", "plus", "rotate-ccw", "search", "settings", "volume-2", "sparkles", "square-terminal", "trash-2", "undo-2", "upload", "circle-user", "triangle-alert"]
}
