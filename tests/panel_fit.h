// SPDX-License-Identifier: MIT
#pragma once
// Whether everything the statistics panel shows fits in it: every label whole
// inside the panel at its width, every plot inside it, the panel inside the
// window, and no text smaller than the window's.

#include "app/window/form1.h"
#include "app/window/statistics_panel.h"
#include "fixtures.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QMouseEvent>
#include <QWidget>
#include <string>

// The pointer moving over a widget to (x, y), as the window system reports it.
inline void PointAt(QWidget* widget, int x, int y)
{
    const QPointF at(x, y);
    QMouseEvent move(QEvent::MouseMove, at, widget->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &move);
}

// Brings the panel to the longest texts it shows at once: a long name without
// spaces, millions of clipped pixels, an early end and warnings, the line
// about an earlier picture in the histogram panes, and a readout.
inline void ShowLongestTexts(TForm1& form, TStatisticsPanel& panel, const QTemporaryDir& dir)
{
    const auto load = [&form](const QString& path) {
        form.OpenPictureDialog1->Chooser = [path](String& name) {
            name = path;
            return true;
        };
        form.Button1->click();
    };
    QImage earlier(30, 20, QImage::Format_RGB32);
    earlier.fill(Qt::gray);
    load(WritePng(dir, QString(70, 'e') + ".png", earlier));
    form.Button3->click();
    QImage photo = SyntheticPhoto(3000, 2000);
    for (int y = 0; y < photo.height(); ++y)
        for (int x = 0; x < 1000; ++x) {
            photo.setPixel(x, y, qRgb(0, 0, 0));
            photo.setPixel(x + 2000, y, qRgb(255, 255, 255));
        }
    QFile file(MakeJpeg(dir, "big.jpg", photo, {"-sample", "2x2"}));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    load(WriteFile(dir, QString(90, 'n') + "-a_rather_long.name.jpg", bytes.left(bytes.size() - 5000)));
    EXPECT_TRUE(panel.SummaryText().contains("Incomplete"));
    EXPECT_TRUE(panel.SummaryText().contains("earlier picture"));
    PointAt(panel.Plot(0), 1, 10);
    EXPECT_TRUE(panel.ReadoutText().contains("Red level 0:"));
    // Each layout asked to lay out again asks the one holding it, an event later.
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

// Empty when all fits; else what does not.
inline std::string PanelMisfits(const TStatisticsPanel& panel, const QWidget& window)
{
    std::string misfits;
    const auto add = [&misfits](const std::string& what) { misfits += what + "\n"; };
    if (!window.rect().contains(panel.geometry()))
        add("the panel reaches out of the window");
    const QRect inside = panel.contentsRect();
    for (const QWidget* child : panel.findChildren<QWidget*>()) {
        if (!child->isVisibleTo(&panel))
            continue;
        const std::string name = child->objectName().isEmpty() ? std::string(child->metaObject()->className())
                                                               : child->objectName().toStdString();
        // Where it stands in the panel, however deep inside it.
        const QRect place(child->mapTo(&panel, QPoint(0, 0)), child->size());
        if (!inside.contains(place))
            add(name + " reaches out of the panel");
        // And inside whatever holds it, which clips it.
        if (child->parentWidget() != &panel && !child->parentWidget()->rect().contains(child->geometry()))
            add(name + " reaches out of what holds it");
        if (const auto* label = qobject_cast<const QLabel*>(child)) {
            const std::string text = label->text().left(60).toStdString();
            if (label->heightForWidth(label->width()) > label->height() ||
                (!label->wordWrap() && label->sizeHint().height() > label->height()))
                add("a label is cut off at the bottom: " + text);
            if (label->minimumSizeHint().width() > label->width())
                add("a label is wider than its place: " + text);
        } else if (child->hasHeightForWidth()) {
            if (child->heightForWidth(child->width()) > child->height())
                add(name + " is cut off at the bottom");
        } else if (child->sizeHint().isValid() &&
                   (child->width() < child->sizeHint().width() || child->height() < child->sizeHint().height())) {
            add(name + " is smaller than it needs");
        }
        const QFontInfo font(child->font());
        if (font.pixelSize() < QFontInfo(window.font()).pixelSize())
            add(name + " has text smaller than the window's");
    }
    return misfits;
}
