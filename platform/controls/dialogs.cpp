// SPDX-License-Identifier: MIT
#include "platform/controls/dialogs.h"

#include "platform/graphics/file_system.h"
#include "platform/graphics/picture_formats.h"
#include "platform/graphics/picture_preview.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QFutureWatcher>
#include <QTimer>
#include <QtConcurrent>
#include <atomic>
#include <memory>

namespace {

// The selected file's picture, fitted into the box with its aspect kept; a file
// that cannot be read shows an empty box and no message. The picture is made on
// a worker thread (PicturePreviewOf, which touches no widget) and arrives
// through the event loop, so the dialog never waits for it; one worker at a
// time, and a newer selection stops the older one's work and takes its place.
class PicturePreview : public QLabel {
public:
    explicit PicturePreview(QWidget* parent) : QLabel(parent)
    {
        setObjectName(QStringLiteral("picturePreview"));
        setAlignment(Qt::AlignCenter);
        setFrameShape(QFrame::StyledPanel);
        setFixedSize(kBox + 2 * frameWidth(), kBox + 2 * frameWidth());
        // Waits for the selection to settle, so that running through a folder of
        // large photos does not start a preview of every one of them on the way.
        settle_.setSingleShot(true);
        settle_.setInterval(120);
        connect(&settle_, &QTimer::timeout, this, [this] { startPreview(); });
        connect(&worker_, &QFutureWatcher<QImage>::finished, this, [this] { previewMade(); });
    }

    ~PicturePreview() override
    {
        // The worker finishes on its own, on its own copies, unwatched.
        if (cancel_)
            cancel_->store(true);
    }

    void select(const QString& path)
    {
        path_ = path;
        ++selection_;
        clear();
        if (cancel_)
            cancel_->store(true);
        settle_.start();
    }

private:
    static constexpr int kBox = 200;

    void startPreview()
    {
        if (worker_.isRunning())
            return; // previewMade starts the newest selection
        workingOn_ = selection_;
        cancel_ = std::make_shared<std::atomic<bool>>(false);
        worker_.setFuture(QtConcurrent::run([path = path_, cancel = cancel_] {
            return PicturePreviewOf(path, QSize(kBox, kBox), cancel.get());
        }));
    }

    void previewMade()
    {
        const QImage image = worker_.result();
        if (workingOn_ != selection_) {
            if (!settle_.isActive())
                startPreview();
            return;
        }
        if (!image.isNull())
            setPixmap(QPixmap::fromImage(image));
    }

    QString path_;              // the selected file
    unsigned selection_ = 0;    // counts selections, so a repeated one is new too
    unsigned workingOn_ = 0;    // the selection the worker works on
    std::shared_ptr<std::atomic<bool>> cancel_;
    QTimer settle_;
    QFutureWatcher<QImage> worker_;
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
        preview->select(FileNameFromQt(path));
    });
    if (!fileName.isEmpty())
        dialog.selectFile(FileNameText(fileName));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return false;
    fileName = FileNameFromQt(dialog.selectedFiles().constFirst());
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
