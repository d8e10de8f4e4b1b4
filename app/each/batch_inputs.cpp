// SPDX-License-Identifier: MIT
#include "app/each/batch_inputs.h"

#include "platform/graphics/file_system.h"
#include "platform/graphics/picture_formats.h"

#include <algorithm>
#include <dirent.h>
#include <set>
#include <sys/stat.h>

namespace {

bool IsPictureName(const QString& name)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot > 0 && PictureFormats::Instance().Find(name.mid(dot + 1)) != nullptr;
}

// Adds the relative paths (as bytes) of the pictures below `folder` to `found`.
// Names are read as bytes, so that a name that is not UTF-8 still names its
// file; links are followed to files but not to folders.
void WalkFolder(const QByteArray& folder, const QByteArray& relative, std::vector<QByteArray>& found)
{
    DIR* listing = ::opendir(folder.constData());
    if (!listing)
        return;
    std::vector<QByteArray> names;
    while (const dirent* entry = ::readdir(listing)) {
        if (entry->d_name[0] != '.') // hidden ones, and "." and ".."
            names.emplace_back(entry->d_name);
    }
    ::closedir(listing);
    for (const QByteArray& name : names) {
        const QByteArray path = folder + '/' + name;
        const QByteArray below = relative.isEmpty() ? name : relative + '/' + name;
        struct stat entry = {};
        if (::lstat(path.constData(), &entry) != 0)
            continue;
        if (S_ISDIR(entry.st_mode)) {
            WalkFolder(path, below, found);
            continue;
        }
        struct stat target = {};
        if (::stat(path.constData(), &target) == 0 && S_ISREG(target.st_mode) &&
            IsPictureName(FileNameFromBytes(name)))
            found.push_back(below);
    }
}

// The pictures below the folder, relative to it, sorted by their bytes so that
// the order does not depend on the locale.
QStringList PicturesBelow(const QString& folder)
{
    std::vector<QByteArray> found;
    QByteArray root = FileNameBytes(folder);
    while (root.size() > 1 && root.endsWith('/'))
        root.chop(1);
    WalkFolder(root, {}, found);
    std::sort(found.begin(), found.end());
    QStringList relative;
    for (const QByteArray& name : found)
        relative << FileNameFromBytes(name);
    return relative;
}

// The last part of the name, by its text alone (QFileInfo would lose bytes that
// are not UTF-8).
QString BaseName(const QString& path)
{
    QString name = path;
    while (name.size() > 1 && name.endsWith(QLatin1Char('/')))
        name.chop(1);
    const qsizetype slash = name.lastIndexOf(QLatin1Char('/'));
    const QString base = slash < 0 ? name : name.mid(slash + 1);
    return base.isEmpty() || base == QLatin1String("..") || base == QLatin1String(".") ? path : base;
}

} // namespace

std::vector<BatchInput> FindBatchInputs(const QStringList& arguments)
{
    std::vector<BatchInput> inputs;
    for (const QString& argument : arguments) {
        if (TargetKindOf(argument) != PathEntryKind::Folder) {
            inputs.push_back({argument, BaseName(argument)});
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
        if (!name.isEmpty())
            names << FileNameFromBytes(name);
    }
    return names;
}

void SeparatePlacements(std::vector<BatchInput>& inputs)
{
    std::set<QString> taken;     // every placement given
    std::set<QString> enclosing; // every folder above a placement given
    // The first "-2", "-3"... after `name` that `free` accepts.
    const auto suffixed = [](const QString& name, const auto& free) {
        for (int suffix = 2;; ++suffix) {
            const QString candidate = name + QStringLiteral("-%1").arg(suffix);
            if (free(candidate))
                return candidate;
        }
    };
    for (BatchInput& input : inputs) {
        QString placement = input.placement;
        // A folder of the placement that another input has as its own
        // placement gets the suffix itself: put at the end, it would leave the
        // taken folder in the name. Each pass goes one folder deeper.
        for (qsizetype slash = placement.indexOf(QLatin1Char('/')); slash > 0;
             slash = placement.indexOf(QLatin1Char('/'), slash + 1)) {
            const QString folder = placement.left(slash);
            if (!taken.count(folder))
                continue;
            const QString renamed = suffixed(folder, [&](const QString& name) { return !taken.count(name); });
            placement = renamed + placement.mid(slash);
            slash = renamed.size();
        }
        if (taken.count(placement) || enclosing.count(placement)) {
            placement = suffixed(placement, [&](const QString& name) {
                return !taken.count(name) && !enclosing.count(name);
            });
        }
        input.placement = placement;
        taken.insert(placement);
        for (qsizetype slash = placement.indexOf(QLatin1Char('/')); slash > 0;
             slash = placement.indexOf(QLatin1Char('/'), slash + 1))
            enclosing.insert(placement.left(slash));
    }
}
