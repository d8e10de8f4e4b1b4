// SPDX-License-Identifier: MIT
// The source tree keeps its layers: the graphics half of the platform never
// includes the controls half, and no two modules (a header with its source
// file) of the controls half include each other, directly or through others.
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <gtest/gtest.h>
#include <map>
#include <set>

namespace {

// Module ("platform/controls/form") -> the modules it includes.
using IncludeGraph = std::map<QString, std::set<QString>>;

IncludeGraph PlatformIncludes()
{
    const QDir root(QStringLiteral(SOURCE_FOLDER));
    const QRegularExpression include(QStringLiteral("^#include \"(platform/[^\"]+)\\.h\""),
                                     QRegularExpression::MultilineOption);
    IncludeGraph graph;
    QDirIterator files(root.filePath(QStringLiteral("platform")), {QStringLiteral("*.h"), QStringLiteral("*.cpp")},
                       QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
        const QString text = QString::fromUtf8(file.readAll());
        QString module = root.relativeFilePath(path);
        module.truncate(module.lastIndexOf(QLatin1Char('.')));
        std::set<QString>& includes = graph[module];
        for (const QRegularExpressionMatch& match : include.globalMatch(text))
            if (match.captured(1) != module)
                includes.insert(match.captured(1));
    }
    return graph;
}

// A cycle of controls modules through `module`, as "a -> b -> a", or empty.
QString CycleFrom(const IncludeGraph& graph, const QString& module, QStringList& path, std::set<QString>& done)
{
    if (path.contains(module))
        return (path.mid(path.indexOf(module)) << module).join(QStringLiteral(" -> "));
    if (done.count(module))
        return {};
    path << module;
    if (auto found = graph.find(module); found != graph.end()) {
        for (const QString& included : found->second) {
            // Graphics never leads back into the controls (the test above).
            if (!included.startsWith(QLatin1String("platform/controls/")))
                continue;
            if (QString cycle = CycleFrom(graph, included, path, done); !cycle.isEmpty())
                return cycle;
        }
    }
    path.removeLast();
    done.insert(module);
    return {};
}

} // namespace

TEST(Layout, GraphicsNeverIncludesControls)
{
    const IncludeGraph graph = PlatformIncludes();
    ASSERT_TRUE(graph.count(QStringLiteral("platform/graphics/bitmap")));
    ASSERT_TRUE(graph.count(QStringLiteral("platform/controls/form")));
    for (const auto& [module, includes] : graph) {
        if (!module.startsWith(QLatin1String("platform/graphics/")))
            continue;
        for (const QString& included : includes)
            EXPECT_FALSE(included.startsWith(QLatin1String("platform/controls/")))
                << module.toStdString() << " includes " << included.toStdString();
    }
}

TEST(Layout, NoModuleOfTheControlsIncludesItselfThroughOthers)
{
    const IncludeGraph graph = PlatformIncludes();
    std::set<QString> done;
    for (const auto& entry : graph) {
        if (!entry.first.startsWith(QLatin1String("platform/controls/")))
            continue;
        QStringList path;
        const QString cycle = CycleFrom(graph, entry.first, path, done);
        EXPECT_TRUE(cycle.isEmpty()) << cycle.toStdString();
    }
}
