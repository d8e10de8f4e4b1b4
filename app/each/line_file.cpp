// SPDX-License-Identifier: MIT
#include "app/each/line_file.h"

#include "app/batch/json_line.h"
#include "platform/graphics/file_system.h"

#include <QFile>

bool IsLineOf(const QByteArray& line, const QString& file, QByteArray* rest)
{
    // Every line begins with its picture's "file" member, followed by the
    // rest of its fields or by the error.
    QByteArray begins = "{";
    AppendNameMembers(begins, "file", FileNameBytes(file));
    if (!line.startsWith(begins))
        return false;
    const QByteArray after = line.mid(begins.size());
    // What follows the name members must be a comma or the closing brace, so a line that merely
    // starts with the same bytes is not taken for this picture's.
    if (!(after.startsWith(',') || after.startsWith('}')))
        return false;
    if (rest)
        *rest = after;
    return true;
}

std::optional<KeptLines> KeepEarlierLines(const QString& path, const QStringList& files, QString& error, size_t most)
{
    QFile file(path);
    // Checked before opening, since ReadWrite would create a missing file; no file simply means
    // nothing is kept.
    if (!file.exists())
        return KeptLines{};
    if (!file.open(QIODevice::ReadWrite)) {
        error = QStringLiteral("cannot resume the lines in \"%1\": %2").arg(path, file.errorString());
        return std::nullopt;
    }
    KeptLines kept;
    qint64 whole = 0; // the bytes of the whole lines
    QByteArray line;
    while (!file.atEnd()) {
        line = file.readLine();
        if (!line.endsWith('\n'))
            break; // cut short: made again
        // This also keeps the index into `files` below in range. It comes before the check of
        // `most`, so with 3 files and `most` at 3, a fourth whole line is an error, not a line to
        // drop.
        if (kept.count >= size_t(files.size())) {
            error = QStringLiteral("cannot resume the lines in \"%1\": it has more lines than there are pictures")
                        .arg(path);
            return std::nullopt;
        }
        if (kept.count >= most)
            break; // made again
        QByteArray rest;
        if (!IsLineOf(line, files[qsizetype(kept.count)], &rest)) {
            error = QStringLiteral("cannot resume the lines in \"%1\": its line %2 is not that of the picture "
                                   "\"%3\": they are the lines of other pictures")
                        .arg(path)
                        .arg(kept.count + 1)
                        .arg(files[qsizetype(kept.count)]);
            return std::nullopt;
        }
        kept.anyFailed = kept.anyFailed || rest.startsWith(",\"error\":");
        whole += line.size();
        ++kept.count;
    }
    // Reached only once the kept lines have matched, so a file refused above keeps its contents.
    // With whole lines of 40 and 50 bytes and a tail of 7, `whole` is 90 and the file shrinks from
    // 97 to 90.
    if (whole < file.size() && !file.resize(whole)) {
        error = QStringLiteral("cannot resume the lines in \"%1\": %2").arg(path, file.errorString());
        return std::nullopt;
    }
    return kept;
}
