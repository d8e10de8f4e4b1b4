// SPDX-License-Identifier: MIT
#include "platform/controls/dialogs.h"

#include "platform/graphics/file_system.h"
#include "platform/graphics/picture_formats.h"
#include "platform/graphics/picture_preview.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QScreen>
#include <QTreeView>
#include <QVBoxLayout>
#include <QFutureWatcher>
#include <QTimer>
#include <QtConcurrent>
#include <atomic>
#include <memory>

namespace {

// The selected file's picture, fitted into the box with its aspect kept, and
// below it the picture's size and kind ("640 × 480 pixels", "JPEG, YCbCr 4:2:0,
// baseline"); a file that cannot be read shows an empty box, no size and no
// message. The picture is made on
// a worker thread (PicturePreviewOf, which touches no widget) and arrives
// through the event loop, so the dialog never waits for it; one worker at a
// time, and a newer selection stops the older one's work and takes its place.
class PicturePreview : public QLabel {
public:
    PicturePreview(QWidget* parent, QLabel* facts) : QLabel(parent), facts_(facts)
    {
        setObjectName(QStringLiteral("picturePreview"));
        setAlignment(Qt::AlignCenter);
        setFrameShape(QFrame::StyledPanel);
        setFixedSize(kBox + 2 * frameWidth(), kBox + 2 * frameWidth());
        facts_->setObjectName(QStringLiteral("picturePreviewFacts"));
        facts_->setWordWrap(true);
        facts_->setFixedWidth(width());
        facts_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        facts_->setTextFormat(Qt::PlainText);
        // Waits for the selection to settle, so that running through a folder of
        // large photos does not start a preview of every one of them on the way.
        settle_.setSingleShot(true);
        settle_.setInterval(120);
        connect(&settle_, &QTimer::timeout, this, [this] { startPreview(); });
        connect(&worker_, &QFutureWatcher<PictureFilePreview>::finished, this, [this] { previewMade(); });
    }

    ~PicturePreview() override
    {
        // The worker finishes on its own, on its own copies, unwatched.
        if (cancel_)
            cancel_->store(true);
    }

    QLabel* Facts() const { return facts_; }

    void select(const QString& path)
    {
        path_ = path;
        ++selection_;
        clear();
        facts_->clear();
        if (cancel_)
            cancel_->store(true);
        settle_.start();
    }

private:
    static constexpr int kBox = 200;

    static QString FactsText(const PictureFacts& facts)
    {
        if (facts.size.isEmpty())
            return {};
        const QString size = QStringLiteral("%1 × %2 pixels").arg(facts.size.width()).arg(facts.size.height());
        return facts.kind.description.isEmpty() ? size : size + QLatin1Char('\n') + facts.kind.description;
    }

    void startPreview()
    {
        if (worker_.isRunning())
            return; // previewMade starts the newest selection
        workingOn_ = selection_;
        cancel_ = std::make_shared<std::atomic<bool>>(false);
        worker_.setFuture(QtConcurrent::run(
            [path = path_, cancel = cancel_] { return PreviewPictureFile(path, QSize(kBox, kBox), cancel.get()); }));
    }

    void previewMade()
    {
        const PictureFilePreview preview = worker_.result();
        if (workingOn_ != selection_) {
            if (!settle_.isActive())
                startPreview();
            return;
        }
        if (!preview.image.isNull())
            setPixmap(QPixmap::fromImage(preview.image));
        facts_->setText(FactsText(preview.facts));
    }

    QString path_;           // the selected file
    unsigned selection_ = 0; // counts selections, so a repeated one is new too
    unsigned workingOn_ = 0; // the selection the worker works on
    std::shared_ptr<std::atomic<bool>> cancel_;
    QTimer settle_;
    QFutureWatcher<PictureFilePreview> worker_;
    QLabel* facts_; // the size and kind, below the picture
};

// The active window, else the window that owns the dialog, so that the dialog
// opens over it.
QWidget* DialogParent(const TComponent& dialog)
{
    if (QWidget* active = QApplication::activeWindow())
        return active;
    return dynamic_cast<QWidget*>(dialog.GetOwner());
}

// The detail view's columns after the name (size, kind, date) as wide as what
// they show, the name taking what is left; and room enough for all of them
// beside the preview where the screen has it. Qt's own widths cut the sizes
// short ("1.1(") once the preview stands beside the list.
void ShowWholeColumns(QFileDialog& dialog)
{
    if (auto* details = dialog.findChild<QTreeView*>(QStringLiteral("treeView"))) {
        QHeaderView* header = details->header();
        header->setStretchLastSection(false);
        header->setSectionResizeMode(0, QHeaderView::Stretch);
        for (int column = 1; column < header->count(); ++column)
            header->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    }
    QSize size = dialog.sizeHint().expandedTo(QSize(960, 540));
    if (const QScreen* screen = dialog.screen())
        size = size.boundedTo(screen->availableGeometry().size() * 9 / 10);
    dialog.resize(size);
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

    // Beside the file list: the preview, and the picture's size and kind below it.
    auto* side = new QWidget(&dialog);
    auto* sideLayout = new QVBoxLayout(side);
    sideLayout->setContentsMargins(0, 0, 0, 0);
    auto* preview = new PicturePreview(side, new QLabel(side));
    sideLayout->addWidget(preview);
    sideLayout->addWidget(preview->Facts());
    sideLayout->addStretch();
    if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout()))
        grid->addWidget(side, 1, grid->columnCount(), Qt::AlignTop);
    ShowWholeColumns(dialog);
    QObject::connect(&dialog, &QFileDialog::currentChanged, preview,
                     [preview](const QString& path) { preview->select(FileNameFromQt(path)); });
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
