// SPDX-License-Identifier: MIT
#include "platform/controls/dialogs.h"

#include "platform/graphics/picture.h"
#include "platform/graphics/picture_formats.h"
#include "platform/graphics/resample.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QTimer>

namespace {

// The selected file's picture, fitted into the box with its aspect kept. Read
// through the same readers as Load, with their bounds on size and memory; a file
// they refuse shows an empty box and no message.
class PicturePreview : public QLabel {
public:
    explicit PicturePreview(QWidget* parent) : QLabel(parent)
    {
        setObjectName(QStringLiteral("picturePreview"));
        setAlignment(Qt::AlignCenter);
        setFrameShape(QFrame::StyledPanel);
        setFixedSize(kBox + 2 * frameWidth(), kBox + 2 * frameWidth());
        // Waits for the selection to settle, so that running through a folder of
        // large photos does not decode every one of them on the way.
        settle_.setSingleShot(true);
        settle_.setInterval(120);
        connect(&settle_, &QTimer::timeout, this, [this] { showPicture(); });
    }

    void select(const QString& path)
    {
        path_ = path;
        clear();
        settle_.start();
    }

private:
    static constexpr int kBox = 200;

    void showPicture()
    {
        clear();
        const QFileInfo info(path_);
        if (!info.isFile())
            return;
        try {
            TPicture picture;
            picture.LoadFromFile(path_);
            TGraphic* graphic = picture.Graphic;
            if (!graphic || graphic->Empty())
                return;
            const QImage& image = graphic->DecodedImageOrNull();
            if (image.isNull())
                return;
            const QSize fitted = image.size().scaled(kBox, kBox, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
            setPixmap(QPixmap::fromImage(ResampleImage(image, fitted)));
        } catch (...) {
            // A file that cannot be read simply has no preview.
        }
    }

    QString path_;
    QTimer settle_;
};

// The active window, else the window that owns the dialog, so that the dialog
// opens over it.
QWidget* DialogParent(const TComponent& dialog)
{
    if (QWidget* active = QApplication::activeWindow())
        return active;
    return dynamic_cast<QWidget*>(dialog.GetOwner());
}

bool RunPictureDialog(QWidget* parent, QFileDialog::AcceptMode mode, String& fileName)
{
    QFileDialog dialog(parent);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(mode);
    if (mode == QFileDialog::AcceptOpen) {
        dialog.setFileMode(QFileDialog::ExistingFile);
    } else {
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.setOption(QFileDialog::DontConfirmOverwrite);
    }
    dialog.setNameFilters(PictureDialogFilters());

    auto* preview = new PicturePreview(&dialog);
    if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout()))
        grid->addWidget(preview, 1, grid->columnCount(), Qt::AlignTop); // beside the file list
    QObject::connect(&dialog, &QFileDialog::currentChanged, preview, [preview](const QString& path) {
        preview->select(path);
    });
    if (!fileName.isEmpty())
        dialog.selectFile(fileName);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return false;
    fileName = dialog.selectedFiles().constFirst();
    return true;
}

} // namespace

TOpenDialog::TOpenDialog(TComponent* Owner) : TComponent(Owner) {}

TOpenDialog::~TOpenDialog() = default;

bool TOpenDialog::Execute()
{
    if (Chooser) {
        String chosen = FileName;
        if (!Chooser(chosen))
            return false;
        FileName = chosen;
        return true;
    }
    return ExecuteModal();
}

bool TOpenPictureDialog::ExecuteModal()
{
    return RunPictureDialog(DialogParent(*this), QFileDialog::AcceptOpen, FileName);
}

bool TSavePictureDialog::ExecuteModal()
{
    return RunPictureDialog(DialogParent(*this), QFileDialog::AcceptSave, FileName);
}

QStringList PictureDialogFilters()
{
    QStringList all;
    QStringList descriptions;
    std::vector<QStringList> patterns;
    for (const PictureFormat& format : PictureFormats::Instance().All()) {
        const QString pattern = QStringLiteral("*.") + format.extension;
        all << pattern;
        const qsizetype at = descriptions.indexOf(format.description);
        if (at < 0) {
            descriptions << format.description;
            patterns.push_back({pattern});
        } else {
            patterns[at] << pattern;
        }
    }
    QStringList filters{QStringLiteral("All pictures (%1)").arg(all.join(QLatin1Char(' ')))};
    for (qsizetype i = 0; i < descriptions.size(); ++i)
        filters << QStringLiteral("%1 (%2)").arg(descriptions[i], patterns[i].join(QLatin1Char(' ')));
    return filters;
}
