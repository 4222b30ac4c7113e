import QtQuick
import QtTest
import Murvale
import "../qml"

// Screenshots of the setup and restore pages for people to look at, light and dark:
// account-<scene>-<scheme>.png in the working folder (the build's artifacts/account-pages).
StrictTestCase {
    id: testCase
    name: "AccountShots"
    width: 760
    height: 560

    Component { id: rootComponent; AccountPagesTestRoot { width: 760; height: 560 } }
    Component { id: setupComponent; SetupPage { x: 20; y: 20; width: 720 } }
    Component { id: restoreComponent; RestorePage { x: 20; y: 20; width: 720; height: 520 } }

    function setupScene(root, scene) {
        root.deviceName = "办公室"
        root.setupPassword = "correct horse"
        root.setupPasswordConfirm = "correct horse"
        root.passwordStrengthText = "中"
        root.passwordStrengthTone = ToneKind.Info
        root.recoveryKey = "7K3M-Q9XA-2B4C-D5EF-G6HJ-K8MN-P0RS-TVWZ"
        root.confirmGroupNumbers = "第 2、4、5、8 组"
        root.confirmGroup1 = "q9xa"
        root.confirmGroup2 = "D5EF"
        root.regeneratingKey = scene.replacing === true
        root.setupStep = scene.step
    }

    function restoreScene(root, scene) {
        root.restoreSources.append({ name: "办公室（本机）", platform: "Windows", lastSync: "最后同步 3 分钟前", count: 42, windows: true })
        root.restoreSources.append({ name: "MacBook", platform: "macOS", lastSync: "最后同步 2 天前", count: 17, windows: false })
        root.restoreVersions.append({ label: "最新状态", count: 17 })
        root.restoreVersions.append({ label: "3 月 5 日", count: 15 })
        root.restoreVersions.append({ label: "3 月 4 日", count: -1 })
        root.restoreSourceIndex = 1
        root.restoreVersionIndex = 0
        root.restoreSourceForeign = true
        root.restoreSourceNote = "其他平台的设备只能浏览并挑选可用的命令，不能整体恢复。"
        root.restoreVersionLabel = "从「MacBook」的最新状态恢复 17 条命令。"
        root.restoreNeedsIdentity = true
        root.localCommandCount = 35
        root.restoreTakeover = false
        root.restoreReplaceAll = false
        root.restoreStep = scene.step
    }

    function test_shots_data() {
        return [
            { tag: "setup-0", setup: true, step: 0 },
            { tag: "setup-1", setup: true, step: 1 },
            { tag: "setup-2", setup: true, step: 2 },
            { tag: "setup-3", setup: true, step: 3 },
            { tag: "setup-replacing-2", setup: true, step: 2, replacing: true },
            { tag: "restore-0-other-platform", setup: false, step: 0 },
            { tag: "restore-1-other-platform", setup: false, step: 1 },
            { tag: "restore-2-other-platform", setup: false, step: 2 },
        ]
    }

    function test_shots(data) {
        const images = []
        for (const dark of [false, true]) {
            Theme.dark = dark
            const root = createTemporaryObject(rootComponent, testCase)
            const page = createTemporaryObject(data.setup ? setupComponent : restoreComponent, root, { account: root })
            if (data.setup) setupScene(root, data)
            else restoreScene(root, data)
            // Shot once the layouts have settled and the 120 ms colour animations ended: two grabs
            // in a row alike.
            let image = null
            tryVerify(() => {
                const next = grabImage(root)
                const still = image !== null && next.equals(image)
                image = next
                return still
            }, 5000)
            compare([image.width, image.height], [760, 560])
            image.save("account-" + data.tag + (dark ? "-dark" : "-light") + ".png")
            images.push(image)
            root.destroy()
        }
        verify(!images[0].equals(images[1]), "light and dark look the same")
    }
}
