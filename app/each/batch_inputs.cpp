// SPDX-License-Identifier: MIT
#include "app/each/batch_inputs.h"

#include "platform/graphics/file_system.h"
#include "platform/graphics/picture_formats.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <pthread.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool IsPictureName(const QString& name)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot > 0 && PictureFormats::Instance().Find(name.mid(dot + 1)) != nullptr;
}

// What the walk found below a folder argument: a picture, or an entry it could
// not read, with the reason.
struct Found {
    QByteArray relative; // as bytes, below the folder argument
    QString error;       // empty for a picture
};

// The walk goes from each open folder to the next by openat, so that no path
// it opens grows with the depth: a picture deeper than PATH_MAX is still found
// (and said to be too deep to open by name). Names are read as bytes, so that a
// name that is not UTF-8 still names its file; links are followed to files but
// not to folders. Each folder is read whole before its subfolders, so a
// folder's descriptor is held while those below it are walked; past
// kHeldFolders of them, a folder is let go and opened again from below
// through "..", checked to be the same folder.
class FolderWalk {
public:
    FolderWalk(const QString& argument, const QString& prefix, std::vector<Found>& found)
        : argument_(argument), prefix_(prefix), found_(found)
    {}

    // Walks the folder open as `folder`, which it owns; gives back a
    // descriptor of that same folder, or -1 when it lost it.
    int Walk(int folder, const QByteArray& relative);

    // Deeper than this the walk says so rather than going on: each level is a
    // frame of its own, on a stack of kWalkStackBytes (FoundBelow).
    static constexpr int kDeepest = 20000;

private:
    static constexpr int kHeldFolders = 64;

    void Refuse(const QByteArray& relative, const QString& what, const QString& reason)
    {
        const QString shown = relative.isEmpty() ? argument_ : prefix_ + FileNameFromBytes(relative);
        found_.push_back({relative, QStringLiteral("Cannot read %1\"%2\": %3.").arg(what, VisibleName(shown), reason)});
    }

    QString argument_; // the folder as given
    QString prefix_;   // the same, ending in '/'
    std::vector<Found>& found_;
    int held_ = 0;
    int depth_ = 0; // of the folder being walked, below the argument
};

// Room for kDeepest levels of the walk, with room to spare for the frames a
// sanitized build makes: reserved, and used only as deep as the tree goes.
constexpr std::size_t kWalkStackBytes = std::size_t(512) << 20;

// Runs `work` on a thread of its own with a stack of kWalkStackBytes, waiting
// for it; on this thread when no such thread can be had.
void RunOnDeepStack(const std::function<void()>& work)
{
    pthread_attr_t attributes;
    pthread_t thread;
    const auto run = [](void* argument) -> void* {
        (*static_cast<const std::function<void()>*>(argument))();
        return nullptr;
    };
    if (pthread_attr_init(&attributes) == 0) {
        const bool started = pthread_attr_setstacksize(&attributes, kWalkStackBytes) == 0 &&
                             pthread_create(&thread, &attributes, run, const_cast<std::function<void()>*>(&work)) == 0;
        pthread_attr_destroy(&attributes);
        if (started) {
            pthread_join(thread, nullptr);
            return;
        }
    }
    work();
}

int FolderWalk::Walk(int folder, const QByteArray& relative)
{
    const QString theFolder = QStringLiteral("the folder ");
    std::vector<QByteArray> names;
    const int listingDescriptor = ::dup(folder);
    DIR* listing = listingDescriptor < 0 ? nullptr : ::fdopendir(listingDescriptor);
    if (!listing) {
        Refuse(relative, theFolder, SystemReason(errno));
        if (listingDescriptor >= 0)
            ::close(listingDescriptor);
        return folder;
    }
    errno = 0;
    while (const dirent* entry = ::readdir(listing)) {
        if (entry->d_name[0] != '.') // hidden ones, and "." and ".."
            names.emplace_back(entry->d_name);
    }
    const int listingError = errno;
    ::closedir(listing);
    if (listingError != 0) {
        Refuse(relative, theFolder, SystemReason(listingError));
        return folder;
    }

    std::vector<QByteArray> subfolders;
    for (const QByteArray& name : names) {
        const QByteArray below = relative.isEmpty() ? name : relative + '/' + name;
        struct stat entry = {};
        if (::fstatat(folder, name.constData(), &entry, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == EACCES) { // the folder's own: none of its entries can be examined
                Refuse(relative, theFolder, SystemReason(errno));
                return folder;
            }
            if (errno != ENOENT) // gone since the listing: nothing left out
                Refuse(below, {}, SystemReason(errno));
            continue;
        }
        if (S_ISDIR(entry.st_mode)) {
            subfolders.push_back(name);
            continue;
        }
        struct stat target = {};
        if (IsPictureName(FileNameFromBytes(name)) && ::fstatat(folder, name.constData(), &target, 0) == 0 &&
            S_ISREG(target.st_mode))
            found_.push_back({below, {}});
    }

    for (const QByteArray& name : subfolders) {
        const QByteArray below = relative.isEmpty() ? name : relative + '/' + name;
        if (depth_ >= kDeepest) {
            Refuse(below, theFolder, QStringLiteral("it lies more than %1 folders deep").arg(kDeepest));
            continue;
        }
        const int subfolder =
            ::openat(folder, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
        if (subfolder < 0) {
            // Gone, or swapped for a link or a file, since it was examined:
            // it is not a folder of the walk any more.
            if (errno != ENOENT && errno != ELOOP && errno != ENOTDIR)
                Refuse(below, theFolder, SystemReason(errno));
            continue;
        }
        const struct Deeper {
            int& depth;
            explicit Deeper(int& d) : depth(++d) {}
            ~Deeper() { --depth; }
        } deeper(depth_);
        if (held_ < kHeldFolders) {
            ++held_;
            const int back = Walk(subfolder, below);
            --held_;
            if (back >= 0)
                ::close(back);
            continue;
        }
        struct stat self = {};
        ::fstat(folder, &self);
        ::close(folder);
        const int back = Walk(subfolder, below);
        folder = back < 0 ? -1 : ::openat(back, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY);
        if (back >= 0)
            ::close(back);
        struct stat again = {};
        if (folder < 0 || ::fstat(folder, &again) != 0 || again.st_dev != self.st_dev || again.st_ino != self.st_ino) {
            if (folder >= 0)
                ::close(folder);
            Refuse(relative, theFolder, QStringLiteral("it was moved while it was read"));
            return -1;
        }
    }
    return folder;
}

// What is below the folder argument, relative to it, sorted by the bytes of the
// paths so that the order does not depend on the locale.
std::vector<Found> FoundBelow(const QString& folder, const QString& prefix)
{
    std::vector<Found> found;
    FolderWalk walk(folder, prefix, found);
    const int root = ::open(FileNameBytes(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY);
    if (root < 0) {
        found.push_back(
            {{}, QStringLiteral("Cannot read the folder \"%1\": %2.").arg(VisibleName(folder), SystemReason(errno))});
        return found;
    }
    RunOnDeepStack([&] {
        const int back = walk.Walk(root, {});
        if (back >= 0)
            ::close(back);
    });
    std::stable_sort(found.begin(), found.end(),
                     [](const Found& a, const Found& b) { return a.relative < b.relative; });
    return found;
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

// Why the path cannot be opened by name, or nothing: the system opens no path
// of PATH_MAX bytes or more, wherever a walk found it.
QString TooLongToOpen(const QString& path)
{
    const qsizetype bytes = FileNameBytes(path).size();
    if (bytes < PATH_MAX)
        return {};
    return QStringLiteral(
               "Cannot open \"%1\": its path is %2 bytes long, and the system opens none longer than %3 bytes by name.")
        .arg(VisibleName(path))
        .arg(bytes)
        .arg(PATH_MAX - 1);
}

} // namespace

std::vector<BatchInput> FindBatchInputs(const QStringList& arguments)
{
    std::vector<BatchInput> inputs;
    for (const QString& argument : arguments) {
        const QByteArray bytes = FileNameBytes(argument);
        struct stat target = {};
        if (::stat(bytes.constData(), &target) != 0) {
            const int reason = errno;
            // A name that ends in "/" is a folder's; one without a picture's
            // extension may be either: saying that no reader takes its
            // extension would hide that it is not there at all.
            const bool folder = argument.endsWith(QLatin1Char('/'));
            if (reason != ENAMETOOLONG && (folder || !IsPictureName(BaseName(argument)))) {
                const QString why = reason != ENOENT ? SystemReason(reason)
                                    : folder         ? QStringLiteral("it does not exist")
                                                     : QStringLiteral("there is no file or folder of that name");
                inputs.push_back(
                    {argument, BaseName(argument),
                     QStringLiteral("Cannot read %1\"%2\": %3.")
                         .arg(folder ? QStringLiteral("the folder ") : QString(), VisibleName(argument), why)});
                continue;
            }
        }
        if (!S_ISDIR(target.st_mode)) {
            inputs.push_back({argument, BaseName(argument), TooLongToOpen(argument)});
            continue;
        }
        const QString prefix = argument.endsWith(QLatin1Char('/')) ? argument : argument + QLatin1Char('/');
        for (const Found& found : FoundBelow(argument, prefix)) {
            const QString relative = FileNameFromBytes(found.relative);
            const QString path = relative.isEmpty() ? argument : prefix + relative;
            const QString error = found.error.isEmpty() ? TooLongToOpen(path) : found.error;
            inputs.push_back({path, relative.isEmpty() ? BaseName(argument) : relative, error});
        }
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
        if (!input.error.isEmpty()) // runs nothing, writes nothing
            continue;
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
            placement =
                suffixed(placement, [&](const QString& name) { return !taken.count(name) && !enclosing.count(name); });
        }
        input.placement = placement;
        taken.insert(placement);
        for (qsizetype slash = placement.indexOf(QLatin1Char('/')); slash > 0;
             slash = placement.indexOf(QLatin1Char('/'), slash + 1))
            enclosing.insert(placement.left(slash));
    }
}
