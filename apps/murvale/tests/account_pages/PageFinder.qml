import QtQuick

// Looks up items of a page by objectName through the visual tree (loaded blocks, repeated rows).
QtObject {
    function find(item, name) {
        if (!item) return null
        if (item.objectName === name) return item
        const kids = item.children
        for (let i = 0; kids && i < kids.length; ++i) {
            const hit = find(kids[i], name)
            if (hit) return hit
        }
        if (item.contentItem && item.contentItem !== item && item.contentItem.parent !== item) {
            const hit = find(item.contentItem, name)
            if (hit) return hit
        }
        return null
    }

    // Ids present among `names`, in the order given.
    function present(item, names) {
        return names.filter(n => find(item, n) !== null)
    }
}
