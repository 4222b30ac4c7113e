// Text from data is drawn as text: a name carrying markup is shown character for character in
// every window and dialog, and an image tag in it never makes the program fetch anything.

#include "support/data_windows.h"

#include <QDirIterator>
#include <QFile>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <algorithm>

namespace murvale::app {
namespace {

using testing::spin_until;
using testing::show_filled;
using testing::windows;

// A local web server that only notes which paths were asked for and answers 404.
class BeaconServer {
public:
    BeaconServer() {
        EXPECT_TRUE(server_.listen(QHostAddress::LocalHost, 0)) << server_.errorString().toStdString();
        QObject::connect(&server_, &QTcpServer::newConnection, &server_, [this] {
            while (QTcpSocket* socket = server_.nextPendingConnection()) {
                ++accepted_;
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { read(socket); });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, [this, socket] {
                    // Closed without a request: nothing more will come from it.
                    if (!socket->property("answered").toBool()) ++answered_;
                    socket->setProperty("answered", true);
                    socket->deleteLater();
                });
                read(socket);
            }
        });
    }
    ~BeaconServer() { server_.close(); }

    quint16 port() const { return server_.serverPort(); }
    const std::vector<std::string>& paths() const { return paths_; }
    // Whether `path` was asked for as the request numbered `from` or later.
    bool asked_for(const std::string& path, std::size_t from = 0) const {
        return std::find(paths_.begin() + static_cast<std::ptrdiff_t>(std::min(from, paths_.size())), paths_.end(),
                         path) != paths_.end();
    }
    // Every connection opened so far has sent its first request.
    bool settled() const { return answered_ == accepted_; }

private:
    // One request after another on the same connection: the request line names the path, the
    // empty line ends the headers and gets the answer. The connection stays open (a reply closed
    // at once is reported twice by the toolkit).
    void read(QTcpSocket* socket) {
        while (socket->canReadLine()) {
            const QByteArray line = socket->readLine().trimmed();
            if (line.isEmpty()) {
                socket->write("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n");
                socket->setProperty("inHeaders", false);
                continue;
            }
            if (socket->property("inHeaders").toBool()) continue;
            const QList<QByteArray> request = line.split(' ');
            paths_.push_back(request.size() > 1 ? request[1].toStdString() : std::string());
            socket->setProperty("inHeaders", true);
            if (!socket->property("answered").toBool()) ++answered_;
            socket->setProperty("answered", true);
        }
    }

    QTcpServer server_;
    std::vector<std::string> paths_;
    int accepted_ = 0;
    int answered_ = 0;
};

// The shown text of every text item under `item` (popups and dialogs included) with its format.
struct ShownText {
    QString where;
    QString text;
    int format = 0;
};
void collect_texts(QQuickItem* item, std::vector<ShownText>& out) {
    if (!item) return;
    if (item->inherits("QQuickText") || item->inherits("QQuickTextEdit")) {
        QString where = QString::fromLatin1(item->metaObject()->className());
        for (QQuickItem* up = item; up; up = up->parentItem())
            if (!up->objectName().isEmpty()) {
                where += QLatin1String(" in ") + up->objectName();
                break;
            }
        out.push_back({where, item->property("text").toString(), item->property("textFormat").toInt()});
    }
    for (QQuickItem* child : item->childItems()) collect_texts(child, out);
}

class MarkupText : public ::testing::Test {
protected:
    // Asks the engine's image loading for a probe image of its own and waits until the server has
    // seen it and every request opened before it: after that, a fetch of the name's image would
    // have arrived.
    void drain(QQmlEngine& engine, QQuickItem* parent, const std::string& probe) {
        QQmlComponent component(&engine);
        component.setData(QStringLiteral("import QtQuick\nText { textFormat: Text.RichText; text: '<img src=\"http://"
                                         "127.0.0.1:%1%2\" width=4 height=4>' }")
                              .arg(server_.port())
                              .arg(QString::fromStdString(probe))
                              .toUtf8(),
                          QUrl());
        std::unique_ptr<QObject> made(component.create());
        ASSERT_NE(made, nullptr) << component.errorString().toStdString();
        if (auto* item = qobject_cast<QQuickItem*>(made.get())) item->setParentItem(parent);
        EXPECT_TRUE(spin_until([&] { return server_.asked_for(probe) && server_.settled(); }, 30'000)) << probe;
    }

    BeaconServer server_;
};

TEST_F(MarkupText, ANameIsShownLiterallyAndFetchesNothingInEveryWindow) {
    const QString image = QStringLiteral("/x.png");
    const QString name = QStringLiteral("图<img src=\"http://127.0.0.1:%1%2\" width=40 height=40><b>粗</b>")
                             .arg(server_.port())
                             .arg(image);
    int probe = 0;
    for (const auto& [label, fill_window] : windows()) {
        SCOPED_TRACE(label);
        QQmlEngine engine;
        const std::size_t asked_before = server_.paths().size();
        auto filled = fill_window(engine, name);
        ASSERT_TRUE(filled.ok()) << filled.message();
        QQuickWindow* window = nullptr;
        ASSERT_NO_FATAL_FAILURE(show_filled(*filled, window));

        std::vector<ShownText> texts;
        collect_texts(window->contentItem(), texts);
        int shown = 0;
        for (const ShownText& t : texts) {
            if (!t.text.contains(QStringLiteral("<b>粗</b>"))) continue;
            ++shown;
            EXPECT_EQ(t.format, 0) << t.where.toStdString() << " draws as markup: " << t.text.toStdString();
        }
        EXPECT_GT(shown, 0) << "the name is shown nowhere";

        ASSERT_NO_FATAL_FAILURE(drain(engine, window->contentItem(), "/probe" + std::to_string(++probe) + ".png"));
        EXPECT_FALSE(server_.asked_for(image.toStdString(), asked_before)) << "the name's image was fetched";
        window->hide();
    }
}

// Every text element in the markup says how it draws its text, and only the program's own fixed
// strings may be markup: a new element showing data cannot slip in as automatic rich text.
TEST(MarkupTextSources, EveryTextElementIsPlainText) {
    // Files whose text elements may be rich text: the program writes their markup itself, from
    // fixed strings. None at present.
    const std::set<QString> allowed_rich;
    const QRegularExpression element(QStringLiteral(R"(^\s*(?:[\w.]+\s*:\s*)?(Text|Label)\s*\{)"));
    int checked = 0;
    QDirIterator files(QStringLiteral(MURVALE_SOURCE_DIR "/apps/murvale/ui"), {QStringLiteral("*.qml")}, QDir::Files,
                       QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
        const QString name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
        const QString source = QString::fromUtf8(file.readAll());
        const QStringList lines = source.split(QLatin1Char('\n'));
        qsizetype line_start = 0;
        for (qsizetype i = 0; i < lines.size(); line_start += lines[i].size() + 1, ++i) {
            const QRegularExpressionMatch m = element.match(lines[i]);
            if (!m.hasMatch()) continue;
            // The element's own properties: what stands at its first level of braces.
            QString own;
            int depth = 0;
            for (qsizetype at = line_start + m.capturedEnd() - 1; at < source.size(); ++at) {
                const QChar c = source[at];
                if (c == QLatin1Char('{')) ++depth;
                if (depth == 1) own += c;
                if (c == QLatin1Char('}') && --depth == 0) break;
            }
            ++checked;
            if (!own.contains(QLatin1String("textFormat: Text.PlainText")) && !allowed_rich.count(name))
                ADD_FAILURE() << path.mid(path.indexOf(QLatin1String("/ui/")) + 4).toStdString() << ":" << i + 1
                              << " draws its text without textFormat: Text.PlainText";
        }
    }
    EXPECT_GT(checked, 100);
}

}  // namespace
}  // namespace murvale::app
