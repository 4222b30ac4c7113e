// Drags over the real manager window with its controller and its own drop hook, offscreen: a drag
// whose source went away sends neither a drop nor a leave, and what it left must neither keep the
// overlay up nor reach the next drop.
#include "real_manager_window.h"
#include "services/drop_entry.h"
#include "services/ui_state.h"
#include "view_fakes.h"

#include <QDropEvent>
#include <QHoverEvent>
#include <QMimeData>
#include <QUrl>

namespace murvale::app {
namespace {

using testing::spin_until;

// Records the lists the manager hands over for checking.
using RecordingReview = testing::FakeReviewFlow;

class ManagerWindowDropsTest : public testing::RealManagerWindowTest {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(open(5));
        review_ = std::make_shared<RecordingReview>();
        set_review_flow(review_);
    }
    void TearDown() override {
        set_review_flow(nullptr);
        RealManagerWindowTest::TearDown();
    }

    static std::unique_ptr<QMimeData> files(std::initializer_list<const char*> paths) {
        auto data = std::make_unique<QMimeData>();
        QList<QUrl> urls;
        for (const char* p : paths) urls.push_back(QUrl::fromLocalFile(QString::fromUtf8(p)));
        data->setUrls(urls);
        return data;
    }
    // As the window system delivers a drag to the window: through the window's own event hooks.
    void enter(const QMimeData& data) {
        QDragEnterEvent e(QPoint(500, 400), Qt::CopyAction, &data, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(q_, &e);
        settle();
    }
    void drop(const QMimeData& data) {
        QDropEvent e(QPointF(500, 400), Qt::CopyAction, &data, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(q_, &e);
        settle();
    }
    QQuickItem* overlay() const { return find(QStringLiteral("manager.drop-overlay")); }
    QString overlay_text() const {
        QQuickItem* o = overlay();
        return o ? o->property("Accessible.name").toString() : QString();
    }
    bool overlay_gone() {
        return spin_until([&] {
            settle();
            return !w_->drop_hover() && overlay() == nullptr;
        });
    }

    std::shared_ptr<RecordingReview> review_;
};

// A drag that never ended, then a second one entering: the overlay counts the second drag's
// files alone, and its drop hands over those files alone.
TEST_F(ManagerWindowDropsTest, AnEnterWithoutALeaveStartsANewList) {
    const auto vanished = files({"/tmp/a.txt", "/tmp/b.txt", "/tmp/c.txt"});
    enter(*vanished);
    ASSERT_TRUE(w_->drop_hover());
    EXPECT_EQ(w_->drop_count(), 3);
    ASSERT_NE(overlay(), nullptr);

    const auto dragged = files({"/tmp/d.txt"});
    enter(*dragged);
    EXPECT_TRUE(w_->drop_hover());
    EXPECT_EQ(w_->drop_count(), 1);
    drop(*dragged);
    ASSERT_TRUE(spin_until([&] { return !review_->checked.empty(); }));
    EXPECT_EQ(review_->checked, (std::vector<std::vector<std::string>>{{"/tmp/d.txt"}}));
    EXPECT_TRUE(overlay_gone());
}

// Pointer events that no drag is behind end the hover: the overlay goes at once, and the next
// drop holds only its own files.
TEST_F(ManagerWindowDropsTest, PointerEventsWithoutADragEndTheHover) {
    const std::vector<std::function<void()>> pointer = {
        [&] { QTest::mouseMove(q_, QPoint(520, 420)); },
        [&] {
            QTest::mousePress(q_, Qt::LeftButton, Qt::NoModifier, QPoint(3, 3));
            QTest::mouseRelease(q_, Qt::LeftButton, Qt::NoModifier, QPoint(3, 3));
        },
        [&] {
            QHoverEvent e(QEvent::HoverMove, QPointF(530, 430), q_->mapToGlobal(QPointF(530, 430)), QPointF(520, 420));
            QCoreApplication::sendEvent(q_, &e);
        },
    };
    for (std::size_t i = 0; i < pointer.size(); ++i) {
        SCOPED_TRACE(i);
        review_->checked.clear();
        const auto vanished = files({"/tmp/a.txt", "/tmp/b.txt", "/tmp/c.txt"});
        enter(*vanished);
        ASSERT_TRUE(w_->drop_hover());
        ASSERT_NE(overlay(), nullptr);
        pointer[i]();
        EXPECT_TRUE(overlay_gone());

        // A drop that comes without its own enter (the window system lost it) holds its files only.
        const auto dragged = files({"/tmp/d.txt"});
        drop(*dragged);
        ASSERT_TRUE(spin_until([&] { return !review_->checked.empty(); }));
        EXPECT_EQ(review_->checked, (std::vector<std::vector<std::string>>{{"/tmp/d.txt"}}));
        EXPECT_TRUE(overlay_gone());
    }
}

}  // namespace
}  // namespace murvale::app
