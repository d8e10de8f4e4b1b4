// SPDX-License-Identifier: MIT
// The window as a screen reader meets it: through the accessibility tree
// (AT-SPI over D-Bus) of Prism running on an X server, read by
// tests/oracles/accessibility_tree.py with pyatspi. The offscreen platform has
// no accessibility bridge, so the test starts an X screen of its own
// (tools/with-window-manager, which lets Xvfb pick a free display, so that
// tests running side by side never share one) and a D-Bus session; without
// those programs it is skipped. The file name selected with
// the pointer is read back from the primary selection with xclip.
#include "fixtures.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <gtest/gtest.h>

namespace {

QString MissingTool()
{
    for (const char* tool : {"/usr/bin/Xvfb", "/usr/bin/openbox", "/usr/bin/xprop", "/usr/bin/dbus-run-session",
                             "/usr/libexec/at-spi-bus-launcher", "/usr/bin/xclip"})
        if (!QFileInfo(tool).isExecutable())
            return tool;
    QProcess python;
    python.start(PYTHON_PROGRAM, {"-c", "import pyatspi"});
    if (!python.waitForFinished(30000) || python.exitCode() != 0)
        return "python3-pyatspi";
    return {};
}

TEST(AccessibilityTree, AScreenReaderHearsTheValuesThatArePointedAt)
{
    if (SANITIZED_BUILD)
        GTEST_SKIP() << "on xcb, libxkbcommon-x11 reads past its own buffer under AddressSanitizer";
    if (const QString missing = MissingTool(); !missing.isEmpty())
        GTEST_SKIP() << "needs " << missing.toStdString();
    QTemporaryDir dir;
    QImage flat(100, 50, QImage::Format_RGB32);
    flat.fill(qRgb(3, 17, 250));
    const QString path = WritePng(dir, "flat.png", flat);

    QProcess reader;
    reader.setProcessChannelMode(QProcess::SeparateChannels);
    reader.start(WITH_WINDOW_MANAGER, {"1366x768", "/usr/bin/dbus-run-session", "--", PYTHON_PROGRAM,
                                       ACCESSIBILITY_TREE_READER, PRISM_PROGRAM, path});
    ASSERT_TRUE(reader.waitForFinished(300000)) << "the reader did not finish";
    const QByteArray errors = reader.readAllStandardError();
    if (reader.exitCode() == 77)
        GTEST_SKIP() << errors.toStdString();
    ASSERT_EQ(reader.exitCode(), 0) << errors.toStdString();
    // The reader's line is the last: the accessibility registry says it has started before.
    const QByteArray output = reader.readAllStandardOutput().trimmed();
    const QJsonObject tree = QJsonDocument::fromJson(output.mid(output.lastIndexOf('\n') + 1)).object();
    ASSERT_FALSE(tree.isEmpty()) << output.toStdString() << errors.toStdString();

    // The nine panes are images, described as the window describes them.
    const QJsonObject panes = tree["panes"].toObject();
    ASSERT_EQ(panes.size(), 9);
    for (const QString& name : panes.keys()) {
        SCOPED_TRACE(name.toStdString());
        const QJsonObject pane = panes[name].toObject();
        EXPECT_EQ(pane["role"].toString(), "image");
        EXPECT_FALSE(pane["description"].toString().isEmpty());
        EXPECT_FALSE(pane["description"].toString().startsWith("x ")) << "no readout before it has the focus";
    }

    // After the arrow keys, what the keyboard cursor is on leads the description.
    const QJsonObject after = tree["after_keys"].toObject();
    const QString working = after["Working image"]["description"].toString();
    EXPECT_TRUE(working.startsWith("x 2, y 1: red 3, green 17, blue 250. The source picture")) << working.toStdString();
    const QJsonObject plot = after["Red levels"].toObject();
    EXPECT_EQ(plot["role"].toString(), "image");
    EXPECT_TRUE(plot["description"].toString().startsWith("Red level 3: 5,000 pixels (100%). "))
        << plot["description"].toString().toStdString();
    // The readout line is heard by what it says now.
    EXPECT_EQ(tree["readout"]["name"].toString(), "Red level 3: 5,000 pixels (100%)");

    // Each figure is a label heard with its channel, its row and its column.
    QStringList figures;
    for (const QJsonValue figure : tree["figures"].toArray())
        figures << figure.toString();
    EXPECT_EQ(figures.size(), 3 * 7 * 2);
    for (const char* expected :
         {"Red mean, picture: 3.00", "Green mean, working: 17.00", "Blue range, picture: 250–250",
          "Red clipped at 0, picture: 0%", "Blue clipped at 255, working: 0%", "Green deviation, picture: 0.00"})
        EXPECT_TRUE(figures.contains(expected)) << expected << " in\n" << figures.join('\n').toStdString();

    // Every text holds the file's name as it is, with nothing put into it.
    bool named = false;
    for (const QJsonValue text : tree["texts"].toArray()) {
        EXPECT_FALSE(text.toString().contains(QChar(0x200B))) << text.toString().toStdString();
        named |= text.toString().startsWith(path);
    }
    EXPECT_TRUE(named) << "the panel's text names the file";
    // Selected with the pointer, it is the name as it is, for a shell to use.
    EXPECT_EQ(tree["primary_selection"].toString(), path);
}

} // namespace
