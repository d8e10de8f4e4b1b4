// SPDX-License-Identifier: MIT
#include "app/batch/channel_export.h"

#include "analysis/picture_statistics.h"
#include "app/batch/made_folders.h"
#include "platform/graphics/file_writing.h"

#include <QDir>

// Writes one grey PNG per channel of a colour space, as a set. The picture and region are checked
// before any folder is made; each channel is then encoded and added to the FileWriteSet, and the
// files are committed together after the loop. An exception on the way skips both Commit and Keep.
void WriteChannels(TGraphic* picture, ColourSpace space, const QString& folder, const std::optional<QRect>& region)
{
    if (!picture || !picture->Levels())
        throw Exception(QStringLiteral("Cannot write the channels: %1.").arg(NoStatisticsReason(picture)));
    const QImage decoded = picture->DecodedImage();
    if (region)
        RequireRegionInside(*region, decoded.width(), decoded.height(), picture->FileName());
    const QRect rectangle = region.value_or(WholeOf(decoded));
    MadeFolders made(folder, QStringLiteral("write the channels"));
    FileWriteSet files;
    const ColourSpaceDescription& description = DescriptionOf(space);
    // One channel's picture at a time: only its PNG is kept, in the set's
    // temporary file, until all are written.
    for (std::size_t channel = 0; channel < description.channels.size(); ++channel) {
        const QString fileName = QDir(folder).filePath(ChannelFileName(space, channel));
        const QImage image = ChannelImage(decoded, rectangle, space, channel);
        if (image.isNull())
            throw Exception(QStringLiteral("Cannot write \"%1\": there is no memory for its picture.").arg(fileName));
        files.Add(fileName, EncodePng(image, fileName));
    }
    // Commit comes before Keep, so the folder is kept only once the files are in place.
    files.Commit();
    made.Keep();
}
