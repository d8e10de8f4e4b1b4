// SPDX-License-Identifier: MIT
// The main window on screens of several sizes: kept as its form description
// places it where it fits, moved and shrunk into the screen where it does not,
// with every control reachable by scrolling the client area. The suite runs this
// on virtual screens of 1366 x 768, of 1920 x 1080 at twice the scale, and of
// 1920 x 1080, and on X screens of 1366 x 768, 1280 x 720 and 1920 x 1080 at
// twice the scale whose window manager frames the window (tests/CMakeLists.txt).
#include "app/window/form1.h"
#include "platform/controls/screen_fit.h"

#include <QApplication>
#include <QScreen>
#include <QProcess>
#include <QRegularExpression>
#include <QWindow>
#include <algorithm>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <gtest/gtest.h>

TEST(ScreenFit, AWindowIsMovedAndShrunkOnlyWhereItDoesNotFit)
{
    const QRect screen(0, 0, 1366, 740); // less a panel at the bottom
    const struct {
        const char* what;
        QRect frame;
        QRect fitted;
    } cases[] = {
        {"fits", QRect(182, 106, 1000, 600), QRect(182, 106, 1000, 600)},
        {"fits exactly", QRect(0, 0, 1366, 740), QRect(0, 0, 1366, 740)},
        {"too tall", QRect(182, 106, 1095, 818), QRect(182, 0, 1095, 740)},
        {"off the right edge", QRect(800, 100, 700, 500), QRect(666, 100, 700, 500)},
        {"off the top left", QRect(-50, -20, 300, 200), QRect(0, 0, 300, 200)},
        {"too large both ways", QRect(182, 106, 2000, 1000), QRect(0, 0, 1366, 740)},
        {"one pixel too wide", QRect(0, 0, 1367, 100), QRect(0, 0, 1366, 100)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(FitWindowFrame(c.frame, screen), c.fitted);
    }
    EXPECT_EQ(FitWindowFrame(QRect(5, 5, 10, 10), QRect(100, 50, 800, 600)), QRect(100, 50, 10, 10))
        << "a screen that does not start at the origin";
}

// The frame of an X window in the X server's pixels: the window's place and size
// from xwininfo, widened by the extents the window manager set on it.
static QRect XFrameOf(WId window)
{
    const auto output = [](const QStringList& arguments) {
        QProcess process;
        process.start(arguments.front(), arguments.mid(1));
        process.waitForFinished();
        return QString::fromLocal8Bit(process.readAllStandardOutput());
    };
    const QString id = QString::number(window);
    const QString info = output({"xwininfo", "-id", id});
    const auto field = [&info](const char* name) {
        const QRegularExpressionMatch match =
            QRegularExpression(QStringLiteral("%1:\\s*(-?\\d+)").arg(QLatin1String(name))).match(info);
        return match.hasMatch() ? match.captured(1).toInt() : -1;
    };
    const QRegularExpressionMatch extents = QRegularExpression(QStringLiteral("= (\\d+), (\\d+), (\\d+), (\\d+)"))
                                                .match(output({"xprop", "-id", id, "_NET_FRAME_EXTENTS"}));
    if (!extents.hasMatch())
        return {};
    const int left = extents.captured(1).toInt(), right = extents.captured(2).toInt();
    const int top = extents.captured(3).toInt(), bottom = extents.captured(4).toInt();
    return QRect(field("Absolute upper-left X") - left, field("Absolute upper-left Y") - top,
                 field("Width") + left + right, field("Height") + top + bottom);
}

// Scrolls the least that shows the whole of `area` (in client coordinates) where
// it fits the viewport. Unlike QScrollArea::ensureWidgetVisible it does not stop
// at a text box's cursor.
static void ScrollToShow(QScrollArea& scroller, const QRect& area)
{
    const QSize viewport = scroller.viewport()->size();
    QScrollBar* horizontal = scroller.horizontalScrollBar();
    QScrollBar* vertical = scroller.verticalScrollBar();
    horizontal->setValue(std::clamp(horizontal->value(), area.right() + 1 - viewport.width(), area.left()));
    vertical->setValue(std::clamp(vertical->value(), area.bottom() + 1 - viewport.height(), area.top()));
}

TEST(ScreenFit, EveryControlOfTheMainWindowIsReachableOnThisScreen)
{
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    const QRect available = screen->availableGeometry();
    const QRect asDescribed(182, 106, 1095, 818);
    SCOPED_TRACE(QStringLiteral("screen %1 x %2 at scale %3")
                     .arg(available.width())
                     .arg(available.height())
                     .arg(screen->devicePixelRatio())
                     .toStdString());

    TForm1 form(nullptr);
    form.KeepWithinScreen();
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    // A window manager frames the window after it is shown and tells the
    // frame's extents after that; offscreen windows have no frame.
    const bool framed = QGuiApplication::platformName() == QLatin1String("xcb");
    if (framed) {
        QWindow* window = form.windowHandle();
        EXPECT_TRUE(QTest::qWaitFor([window] { return !window->frameMargins().isNull(); }, 5000))
            << "no frame from the window manager";
        // Whatever else the manager still sends about the window arrives now.
        QTest::qWait(300);
    }
    EXPECT_TRUE(available.contains(form.frameGeometry()))
        << "frame " << form.frameGeometry().x() << "," << form.frameGeometry().y() << " "
        << form.frameGeometry().width() << "x" << form.frameGeometry().height();
    if (framed) {
        // In the screen's own pixels too, as the X server has them: at twice
        // the scale a frame of odd extents does not halve exactly.
        const QRect frame = XFrameOf(form.winId());
        const QSize native = screen->size() * screen->devicePixelRatio();
        EXPECT_TRUE(QRect(QPoint(0, 0), native).contains(frame))
            << "frame in device pixels " << frame.x() << "," << frame.y() << " " << frame.width() << "x"
            << frame.height() << " on " << native.width() << "x" << native.height();
    }
    auto* scroller = form.findChild<QScrollArea*>();
    ASSERT_NE(scroller, nullptr);
    for (QScrollBar* bar : {scroller->horizontalScrollBar(), scroller->verticalScrollBar()}) {
        if (!bar->isVisible())
            continue;
        const QRect onScreen(bar->mapToGlobal(QPoint(0, 0)), bar->size());
        EXPECT_TRUE(available.contains(onScreen))
            << (bar->orientation() == Qt::Vertical ? "vertical" : "horizontal") << " scroll bar at " << onScreen.x()
            << "," << onScreen.y() << " " << onScreen.width() << "x" << onScreen.height();
    }
    if (available.contains(asDescribed)) {
        EXPECT_EQ(form.frameGeometry(), asDescribed) << "kept as described where it fits";
        EXPECT_FALSE(scroller->verticalScrollBar()->isVisible());
        EXPECT_FALSE(scroller->horizontalScrollBar()->isVisible());
    } else {
        EXPECT_NE(form.frameGeometry(), asDescribed);
    }
    EXPECT_EQ(form.windowTitle(), "Form1");

    for (TComponent* component : form.Components()) {
        auto* control = dynamic_cast<TControl*>(component);
        if (!control)
            continue;
        SCOPED_TRACE(control->Name.operator String().toStdString());
        QWidget* widget = control->Widget();
        // A control larger than the viewport is seen a viewport-sized piece at a
        // time; together the pieces cover every pixel of it.
        const QSize piece = widget->size().boundedTo(scroller->viewport()->size());
        for (int top = 0;; top = std::min(top + piece.height(), widget->height() - piece.height())) {
            for (int left = 0;; left = std::min(left + piece.width(), widget->width() - piece.width())) {
                const QRect part(QPoint(left, top), piece);
                ScrollToShow(*scroller, part.translated(widget->pos()));
                QCoreApplication::processEvents();
                const QRect onWindow(widget->mapTo(&form, part.topLeft()), piece);
                EXPECT_TRUE(scroller->viewport()->geometry().contains(onWindow))
                    << "part at " << left << "," << top << " shown at " << onWindow.x() << "," << onWindow.y()
                    << " in a viewport of " << scroller->viewport()->width() << "x" << scroller->viewport()->height();
                const QRect onScreen(widget->mapToGlobal(part.topLeft()), piece);
                EXPECT_TRUE(available.contains(onScreen))
                    << "part at " << left << "," << top << " on the screen at " << onScreen.x() << "," << onScreen.y()
                    << " " << onScreen.width() << "x" << onScreen.height();
                if (left + piece.width() >= widget->width())
                    break;
            }
            if (top + piece.height() >= widget->height())
                break;
        }
        EXPECT_EQ(QRect(control->Left, control->Top, control->Width, control->Height), widget->geometry())
            << "its place in the client area is the described one, scrolled or not";
    }
}
