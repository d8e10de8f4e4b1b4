// SPDX-License-Identifier: MIT
#include "app/batch_inputs.h"

#include "platform/graphics/picture_formats.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <set>

namespace {

// A name that starts with its only dot, such as ".png", has no extension here because the dot must
// stand after position 0. "scan.tar.png" is judged by "png" alone.
bool IsPictureName(const QString& name)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot > 0 && PictureFormats::Instance().Find(name.mid(dot + 1)) != nullptr;
}

// The pictures below the folder, relative to it, sorted by their bytes so that
// the order does not depend on the locale.
QStringList PicturesBelow(const QString& folder)
{
    std::vector<QByteArray> found;
    QDirIterator walk(folder, QDir::Files | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    // Both this root and each found path are made absolute, so the relative path comes out the
    // same whether the folder was given as "pics" or "./pics".
    const QDir root(QFileInfo(folder).absoluteFilePath());
    while (walk.hasNext()) {
        walk.next();
        if (IsPictureName(walk.fileName()))
            found.push_back(QFile::encodeName(root.relativeFilePath(walk.fileInfo().absoluteFilePath())));
    }
    // Byte order puts "B.png" before "a.png".
    std::sort(found.begin(), found.end());
    QStringList relative;
    for (const QByteArray& name : found)
        relative << QFile::decodeName(name);
    return relative;
}

} // namespace

std::vector<BatchInput> FindBatchInputs(const QStringList& arguments)
{
    std::vector<BatchInput> inputs;
    for (const QString& argument : arguments) {
        const QFileInfo info(argument);
        // A name that is no folder goes in without a look at its extension or whether it exists.
        // For the folder "pics", the picture "a/b.png" gets the path "pics/a/b.png" and the
        // placement "a/b.png".
        if (!info.isDir()) {
            inputs.push_back({argument, info.fileName().isEmpty() ? argument : info.fileName()});
            continue;
        }
        const QString prefix = argument.endsWith(QLatin1Char('/')) ? argument : argument + QLatin1Char('/');
        for (const QString& relative : PicturesBelow(argument))
            inputs.push_back({prefix + relative, relative});
    }
    return inputs;
}

QStringList SplitFileList(const QByteArray& list, bool nulSeparated)
{
    QStringList names;
    for (const QByteArray& name : list.split(nulSeparated ? '\0' : '\n')) {
        // The list's final separator leaves an empty last piece, dropped here. Spaces around a
        // name are kept as part of it.
        if (!name.isEmpty())
            names << QFile::decodeName(name);
    }
    return names;
}

// Earlier inputs keep their placements and later ones give way: "a.png" given twice becomes
// "a.png" and "a.png-2".
void SeparatePlacements(std::vector<BatchInput>& inputs)
{
    std::set<QString> taken;     // every placement given
    std::set<QString> enclosing; // every folder above a placement given
    const auto clashes = [&](const QString& placement) {
        if (taken.count(placement) || enclosing.count(placement))
            return true;
        // A placement is a folder to be made, so it may not lie below one already given either:
        // with "x" taken, "x/y.png" clashes, and enclosing finds the reverse order.
        for (qsizetype slash = placement.indexOf(QLatin1Char('/')); slash > 0;
             slash = placement.indexOf(QLatin1Char('/'), slash + 1)) {
            if (taken.count(placement.left(slash)))
                return true;
        }
        return false;
    };
    for (BatchInput& input : inputs) {
        QString placement = input.placement;
        for (int suffix = 2; clashes(placement); ++suffix)
            placement = input.placement + QStringLiteral("-%1").arg(suffix);
        input.placement = placement;
        taken.insert(placement);
        for (qsizetype slash = placement.indexOf(QLatin1Char('/')); slash > 0;
             slash = placement.indexOf(QLatin1Char('/'), slash + 1))
            enclosing.insert(placement.left(slash));
    }
}
