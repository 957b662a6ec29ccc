#include "EventWait.h"
#include "uApplication.h"
#include "uEmulatedHidController.h"
#include "ufMain.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QIcon>
#include <QImage>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <QWindow>

namespace tessaro::test {
namespace {

const QColor kDarkGreen(0x00, 0x87, 0x5A);
const QColor kLightGreen(0xD8, 0xEC, 0xE0);

// How many pixels of the picture are (nearly) the colour.
int PixelsOf(const QImage& image, const QColor& colour)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            if (pixel.alpha() > 250 && std::abs(pixel.red() - colour.red()) < 8
                && std::abs(pixel.green() - colour.green()) < 8 && std::abs(pixel.blue() - colour.blue()) < 8) {
                ++count;
            }
        }
    }
    return count;
}

class ApplicationTest : public ::testing::Test {
protected:
    void SetUp() override { SetUpApplication(); }
};

// The icon comes from raster renderings in the program itself: if one were
// missing or empty, the window would show the desktop's generic icon.
TEST_F(ApplicationTest, WindowIconRendersAtEverySize)
{
    const QIcon icon = ApplicationIcon();
    for (const int size : {16, 48, 256}) {
        SCOPED_TRACE(size);
        EXPECT_TRUE(icon.availableSizes().contains(QSize(size, size)));
        const QImage image = icon.pixmap(QSize(size, size), 1.0).toImage();
        ASSERT_EQ(image.size(), QSize(size, size));
        // Drawn in the About window's greens: the module and arcs dark on the light tile.
        EXPECT_GT(PixelsOf(image, kDarkGreen), size * size / 16);
        EXPECT_GT(PixelsOf(image, kLightGreen), size * size / 8);
        // The corners stay transparent around the rounded tile.
        EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0);
    }
    EXPECT_EQ(QGuiApplication::desktopFileName(), QStringLiteral("com.example.Tessaro"));
    EXPECT_EQ(QCoreApplication::applicationName(), QStringLiteral("Tessaro"));
}

// Both windows carry the icon: the main window from just after its first
// frame, the About window from its start.
TEST_F(ApplicationTest, BothWindowsShowTheIcon)
{
    const QImage expected = ApplicationIcon().pixmap(QSize(48, 48), 1.0).toImage();
    TfrmMain window([](QObject* owner) { return new TEmulatedHidController(owner); });
    window.SetMessageSink([](TMessageKind, const QString&) {});
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_TRUE(test::RunEventsUntil([&window] { return !window.windowHandle()->icon().isNull(); }));
    EXPECT_EQ(window.windowIcon().pixmap(QSize(48, 48), 1.0).toImage(), expected);

    QImage about;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            about = modal->windowIcon().pixmap(QSize(48, 48), 1.0).toImage();
            modal->close();
        }
    });
    poll.start(10);
    QTest::mouseClick(window.findChild<QPushButton*>(QStringLiteral("btnAbout")), Qt::LeftButton);
    poll.stop();
    EXPECT_EQ(about, expected);
}

// Under X11 a window's icon is every size of it, each decoded from its PNG
// when the icon is set: set before the first frame, that delayed it.
TEST(ApplicationIconTest, ArrivesOnlyAfterTheFirstFrame)
{
    QGuiApplication::setWindowIcon(QIcon());
    SetUpApplication();
    QWidget window;
    window.resize(200, 100);
    window.winId();
    struct TFirstFrameWatch : QObject {
        bool Seen = false;
        bool IconThen = false;
        bool eventFilter(QObject* watched, QEvent* event) override
        {
            if (event->type() == QEvent::Expose && !Seen) {
                Seen = true;
                IconThen = !static_cast<QWindow*>(watched)->icon().isNull() || !QGuiApplication::windowIcon().isNull();
            }
            return false;
        }
    } watch;
    window.windowHandle()->installEventFilter(&watch);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_TRUE(watch.Seen);
    EXPECT_FALSE(watch.IconThen);
    EXPECT_TRUE(test::RunEventsUntil([&window] { return !window.windowHandle()->icon().isNull(); }));
    EXPECT_EQ(window.windowIcon().pixmap(QSize(16, 16), 1.0).toImage(),
              ApplicationIcon().pixmap(QSize(16, 16), 1.0).toImage());
}

} // namespace
} // namespace tessaro::test
