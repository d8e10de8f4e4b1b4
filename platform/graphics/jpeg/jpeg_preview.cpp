// SPDX-License-Identifier: MIT
#include "platform/graphics/jpeg/jpeg_preview.h"

#include "platform/graphics/jpeg/jpeg_decompressor.h"
#include "platform/graphics/jpeg/jpeg_markers.h"
#include "platform/graphics/jpeg/jpeg_metadata.h"
#include "platform/graphics/picture_limits.h"

#include <QSysInfo>
#include <algorithm>
#include <climits>
#include <vector>

namespace {

struct PreviewErrors {
    jpeg_error_mgr manager; // first: libjpeg hands back a pointer to it
    std::jmp_buf jump;
};

struct PreviewProgress {
    jpeg_progress_mgr manager; // first, as above
    const std::atomic<bool>* cancel;
};

[[noreturn]] void ErrorExit(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<PreviewErrors*>(info->err)->jump, 1);
}

void IgnoreMessage(j_common_ptr, int) {}

// Stops a preview nobody waits for any more.
void MonitorProgress(j_common_ptr info)
{
    const auto* progress = reinterpret_cast<PreviewProgress*>(info->progress);
    if (progress->cancel && progress->cancel->load(std::memory_order_relaxed))
        ErrorExit(info);
}

// The smallest numerator over 8 that keeps both sides at least as large as the
// fitted picture.
unsigned ScaleNumerator(unsigned width, unsigned height, QSize box)
{
    const QSize fitted = QSize(static_cast<int>(width), static_cast<int>(height))
                             .scaled(box, Qt::KeepAspectRatio)
                             .expandedTo(QSize(1, 1));
    for (unsigned numerator = 1; numerator < 8; ++numerator)
        if ((width * numerator + 7) / 8 >= unsigned(fitted.width()) &&
            (height * numerator + 7) / 8 >= unsigned(fitted.height()))
            return numerator;
    return 8;
}

// Everything libjpeg does, behind one setjmp; the frame holds only plain data,
// since libjpeg longjmps out of its own calls. The image and row buffer are
// made between the two halves, in ordinary code.
struct Decode {
    jpeg_decompress_struct info{};
    PreviewErrors errors{};
    PreviewProgress progress{};

    bool readHeader(const QByteArray& file)
    {
        info.err = jpeg_std_error(&errors.manager);
        errors.manager.error_exit = &ErrorExit;
        errors.manager.emit_message = &IgnoreMessage;
        if (setjmp(errors.jump))
            return false;
        jpeg_create_decompress(&info);
        jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(file.constData()),
                     static_cast<unsigned long>(file.size()));
        // The markers the picture's kind is told from: EXIF and ICC profiles.
        jpeg_save_markers(&info, JPEG_APP0 + 1, 0xFFFF);
        jpeg_save_markers(&info, JPEG_APP0 + 2, 0xFFFF);
        jpeg_read_header(&info, TRUE);
        return true;
    }

    bool start(QSize box, const std::atomic<bool>* cancel)
    {
        progress.manager.progress_monitor = &MonitorProgress;
        progress.cancel = cancel;
        if (setjmp(errors.jump))
            return false;
        info.mem->max_memory_to_use = kJpegPreviewMemoryLimit;
        info.progress = &progress.manager;
        info.scale_num = ScaleNumerator(info.image_width, info.image_height, box);
        info.scale_denom = 8;
        info.dct_method = JDCT_IFAST;
        info.do_fancy_upsampling = FALSE;
        info.do_block_smoothing = FALSE;
        // Straight into RGB32's words, whose bytes run B, G, R, X on this side.
        info.out_color_space = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK ? JCS_CMYK
                               : QSysInfo::ByteOrder == QSysInfo::LittleEndian                        ? JCS_EXT_BGRX
                                                                                                      : JCS_EXT_XRGB;
        jpeg_start_decompress(&info);
        return true;
    }

    // Rows go straight into the image, or for CMYK through `cmykRow` (4 bytes a
    // pixel) and `rgbRow` (3).
    bool readRows(QImage& image, unsigned char* cmykRow, unsigned char* rgbRow)
    {
        if (setjmp(errors.jump))
            return false;
        const bool cmyk = info.out_color_space == JCS_CMYK;
        while (info.output_scanline < info.output_height) {
            unsigned char* row = image.scanLine(static_cast<int>(info.output_scanline));
            JSAMPROW target = cmyk ? cmykRow : row;
            if (jpeg_read_scanlines(&info, &target, 1) != 1)
                return false;
            if (cmyk) {
                InvertedCmykToRgb(cmykRow, rgbRow, info.output_width);
                auto* pixels = reinterpret_cast<QRgb*>(row);
                for (unsigned x = 0; x < info.output_width; ++x)
                    pixels[x] = qRgb(rgbRow[3 * x], rgbRow[3 * x + 1], rgbRow[3 * x + 2]);
            }
        }
        jpeg_finish_decompress(&info);
        return true;
    }

    ~Decode() { jpeg_destroy_decompress(&info); }
};

} // namespace

QImage DecodeJpegPreview(const QByteArray& file, QSize box, const std::atomic<bool>* cancel, PictureFacts* facts)
{
    if (file.isEmpty() || box.isEmpty())
        return {};
    Decode decode;
    if (!decode.readHeader(file))
        return {};
    if (facts) {
        facts->size = QSize(static_cast<int>(std::min<JDIMENSION>(decode.info.image_width, INT_MAX)),
                            static_cast<int>(std::min<JDIMENSION>(decode.info.image_height, INT_MAX)));
        facts->kind = JpegKind(decode.info);
    }
    // The same bounds as a load: the size, and the decoding work its scans ask for.
    const qint64 width = decode.info.image_width;
    const qint64 height = decode.info.image_height;
    if (width * height > kMaxPicturePixels || !JpegDecodeWorkAllowed(CountJpegScans(file), width, height))
        return {};
    if (!decode.start(box, cancel))
        return {};
    QImage image(static_cast<int>(decode.info.output_width), static_cast<int>(decode.info.output_height),
                 QImage::Format_RGB32);
    if (image.isNull())
        return {};
    const bool cmyk = decode.info.out_color_space == JCS_CMYK;
    std::vector<unsigned char> cmykRow(cmyk ? decode.info.output_width * 4 : 0);
    std::vector<unsigned char> rgbRow(cmyk ? decode.info.output_width * 3 : 0);
    if (!decode.readRows(image, cmykRow.data(), rgbRow.data()))
        return {};
    return image;
}
