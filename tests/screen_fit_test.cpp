// SPDX-License-Identifier: MIT
// The main window on screens of several sizes: kept as its form description
// places it where it fits, moved and shrunk into the screen where it does not,
// with every control reachable by scrolling the client area. The suite runs this
// on virtual screens of 1366 x 768, of 1920 x 1080 at twice the scale, and of
// 1920 x 1080 (tests/CMakeLists.txt).
#include "app/window/form1.h"
#include "platform/controls/screen_fit.h"

#include <QApplication>
#include <QScreen>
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
    EXPECT_TRUE(available.contains(form.frameGeometry()))
        << "frame " << form.frameGeometry().x() << "," << form.frameGeometry().y() << " "
        << form.frameGeometry().width() << "x" << form.frameGeometry().height();
    auto* scroller = form.findChild<QScrollArea*>();
    ASSERT_NE(scroller, nullptr);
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
        scroller->ensureWidgetVisible(widget, 0, 0);
        QCoreApplication::processEvents();
        const QRect onWindow(widget->mapTo(&form, QPoint(0, 0)), widget->size());
        EXPECT_TRUE(scroller->viewport()->geometry().contains(onWindow))
            << "shown at " << onWindow.x() << "," << onWindow.y() << " in a viewport of "
            << scroller->viewport()->width() << "x" << scroller->viewport()->height();
        EXPECT_EQ(QRect(control->Left, control->Top, control->Width, control->Height), widget->geometry())
            << "its place in the client area is the described one, scrolled or not";
    }
}
