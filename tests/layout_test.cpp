// SPDX-License-Identifier: MIT
// The source tree keeps its layers: dependencies point one way (app ->
// analysis -> platform, controls -> graphics; in app, the engine of "each" ->
// prism-batch's steps -> the window), and no two modules (a header with its
// source file) include each other, directly or through others; no header gives
// a name internal linkage.
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <gtest/gtest.h>
#include <algorithm>
#include <iterator>
#include <map>
#include <set>

namespace {

// Module ("platform/controls/form") -> the modules it includes.
using IncludeGraph = std::map<QString, std::set<QString>>;

// The folders of the program, lowest layer first. A program's entry
// (app/FOLDER/main.cpp) puts its program together and stands above them all.
const char* const kLayers[] = {"platform/graphics/", "platform/controls/", "analysis/",
                               "app/window/",        "app/batch/",         "app/each/"};

IncludeGraph ProgramIncludes()
{
    const QDir root(QStringLiteral(SOURCE_FOLDER));
    const QRegularExpression include(QStringLiteral("^#include \"((?:platform|analysis|app)/[^\"]+)\\.h\""),
                                     QRegularExpression::MultilineOption);
    IncludeGraph graph;
    for (const char* folder : {"platform", "analysis", "app"}) {
        QDirIterator files(root.filePath(QLatin1String(folder)), {QStringLiteral("*.h"), QStringLiteral("*.cpp")},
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
    }
    return graph;
}

// The layer of a module: its index in kLayers.
int LayerOf(const QString& module)
{
    static const QRegularExpression entry(QStringLiteral("^app/[^/]+/main$"));
    if (entry.match(module).hasMatch())
        return int(std::size(kLayers));
    for (int layer = 0; layer < int(std::size(kLayers)); layer++)
        if (module.startsWith(QLatin1String(kLayers[layer])))
            return layer;
    return -1;
}

// A cycle of modules through `module`, as "a -> b -> a", or empty.
QString CycleFrom(const IncludeGraph& graph, const QString& module, QStringList& path, std::set<QString>& done)
{
    if (path.contains(module))
        return (path.mid(path.indexOf(module)) << module).join(QStringLiteral(" -> "));
    if (done.count(module))
        return {};
    path << module;
    if (auto found = graph.find(module); found != graph.end()) {
        for (const QString& included : found->second) {
            if (QString cycle = CycleFrom(graph, included, path, done); !cycle.isEmpty())
                return cycle;
        }
    }
    path.removeLast();
    done.insert(module);
    return {};
}

} // namespace

// Graphics never includes controls, the platform never includes analysis or
// the application, analysis never includes the application; the window never
// includes prism-batch, whose steps never include the engine of "each".
TEST(Layout, NoLayerIncludesALayerAboveIt)
{
    const IncludeGraph graph = ProgramIncludes();
    ASSERT_TRUE(graph.count(QStringLiteral("platform/graphics/bitmap")));
    ASSERT_TRUE(graph.count(QStringLiteral("platform/controls/form")));
    ASSERT_TRUE(graph.count(QStringLiteral("analysis/load_command")));
    ASSERT_TRUE(graph.count(QStringLiteral("app/window/form1")));
    ASSERT_TRUE(graph.count(QStringLiteral("app/batch/batch_steps")));
    ASSERT_TRUE(graph.count(QStringLiteral("app/each/batch_each")));
    for (const auto& [module, includes] : graph) {
        ASSERT_GE(LayerOf(module), 0) << module.toStdString();
        for (const QString& included : includes)
            EXPECT_LE(LayerOf(included), LayerOf(module))
                << module.toStdString() << " includes " << included.toStdString();
    }
}

// The engine of "each" runs pictures through the picture job's runners
// (app/batch/picture_job.h): it reaches the window through them alone.
TEST(Layout, TheEngineIncludesNothingOfTheWindow)
{
    const IncludeGraph graph = ProgramIncludes();
    for (const auto& [module, includes] : graph) {
        if (!module.startsWith(QLatin1String("app/each/")))
            continue;
        for (const QString& included : includes)
            EXPECT_FALSE(included.startsWith(QLatin1String("app/window/")))
                << module.toStdString() << " includes " << included.toStdString();
    }
}

TEST(Layout, NoModuleIncludesItselfThroughOthers)
{
    const IncludeGraph graph = ProgramIncludes();
    std::set<QString> done;
    std::set<QString> cycles; // each once, from its first module in name order
    for (const auto& entry : graph) {
        QStringList path;
        const QString cycle = CycleFrom(graph, entry.first, path, done);
        if (cycle.isEmpty())
            continue;
        QStringList modules = cycle.split(QStringLiteral(" -> "));
        modules.removeLast();
        const auto first = std::min_element(modules.begin(), modules.end());
        std::rotate(modules.begin(), first, modules.end());
        cycles.insert((modules << modules.first()).join(QStringLiteral(" -> ")));
    }
    for (const QString& cycle : cycles)
        ADD_FAILURE() << cycle.toStdString();
}

// An inline function or a class in a header that names something of internal
// linkage means something else in every file that includes it: a breach of the
// one-definition rule, which no compiler or linker reports. So no header opens
// an unnamed namespace or declares a static at namespace scope. (A constexpr
// constant is internal too, but only its value is used, which the rule allows.)
TEST(Layout, NoHeaderGivesANameInternalLinkage)
{
    const QDir root(QStringLiteral(SOURCE_FOLDER));
    const QRegularExpression internal(QStringLiteral("^(?:namespace\\s*\\{|(?:inline\\s+)?static\\s)"),
                                      QRegularExpression::MultilineOption);
    int headers = 0;
    for (const char* folder : {"platform", "analysis", "app", "tests", "bench", "fuzz"}) {
        QDirIterator files(root.filePath(QLatin1String(folder)), {QStringLiteral("*.h")}, QDir::Files,
                           QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString path = files.next();
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
            const QString text = QString::fromUtf8(file.readAll());
            ++headers;
            for (const QRegularExpressionMatch& match : internal.globalMatch(text))
                ADD_FAILURE() << root.relativeFilePath(path).toStdString() << " line "
                              << text.left(match.capturedStart()).count(QLatin1Char('\n')) + 1 << ": "
                              << match.captured().toStdString();
        }
    }
    EXPECT_GT(headers, 50);
}
