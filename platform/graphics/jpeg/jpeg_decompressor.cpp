// SPDX-License-Identifier: MIT
#include "platform/graphics/jpeg/jpeg_decompressor.h"

#include <jerror.h>

#include <algorithm>
#include <climits>

long LibjpegMemoryLimit(const jpeg_decompress_struct& info)
{
    const long width = static_cast<long>(info.image_width) + 32;
    const long height = static_cast<long>(info.image_height) + 32;
    return width * height * (2L * info.num_components + 3) + width * 1024 + (64L << 20);
}

DecodeHeader JpegDecodeHeader(const jpeg_decompress_struct& info, bool multipleScans, bool quantiseColour,
                              qint64 fileBytes)
{
    DecodeHeader header;
    header.format = "jpg";
    header.size = QSize(int(std::min<JDIMENSION>(info.image_width, INT_MAX)),
                        int(std::min<JDIMENSION>(info.image_height, INT_MAX)));
    const bool oneByte = info.num_components == 1 || quantiseColour;
    header.pixels = oneByte ? QImage::Format_Indexed8 : QImage::Format_RGB888;
    header.fileBytes = fileBytes;
    if (multipleScans) {
        // Whole-image coefficient arrays, padded to whole MCU rows.
        for (int c = 0; c < info.num_components; ++c) {
            const jpeg_component_info& component = info.comp_info[c];
            const qint64 rows = (qint64(component.height_in_blocks) + component.v_samp_factor - 1) /
                                std::max(1, component.v_samp_factor) * component.v_samp_factor;
            header.coefficientBytes += qint64(component.width_in_blocks) * rows * qint64(sizeof(JBLOCK));
        }
    }
    if (quantiseColour && info.num_components > 1)
        header.coefficientBytes += qint64(info.image_width) * info.image_height * 3;
    return header;
}

JpegDecompressor::JpegDecompressor(const QByteArray& file, const DecodeCancelToken* cancel)
    : file_(file), cancellation_(cancel)
{
    info_.err = jpeg_std_error(&errors_);
    errors_.error_exit = &errorExit;
    errors_.emit_message = &emitMessage;
    errors_.output_message = &outputMessage;
    info_.client_data = this;
    progress_.progress_monitor = &monitorProgress;
}

JpegDecompressor::~JpegDecompressor()
{
    // Safe on an object never created: its memory manager is still null.
    jpeg_destroy_decompress(&info_);
}

bool JpegDecompressor::ReadHeader(bool keepMetadata)
{
    // Nothing dynamic in the frames below the setjmp: libjpeg longjmps here.
    if (setjmp(jump_))
        return false;
    jpeg_create_decompress(&info_);
    jpeg_mem_src(&info_, reinterpret_cast<const unsigned char*>(file_.constData()),
                 static_cast<unsigned long>(file_.size()));
    if (keepMetadata) {
        jpeg_save_markers(&info_, JPEG_APP0 + 1, 0xFFFF);
        jpeg_save_markers(&info_, JPEG_APP0 + 2, 0xFFFF);
    }
    jpeg_read_header(&info_, TRUE);
    multipleScans_ = jpeg_has_multiple_scans(&info_);
    return true;
}

bool JpegDecompressor::Start(bool quantise, long memoryLimit)
{
    if (setjmp(jump_))
        return false;
    info_.mem->max_memory_to_use = memoryLimit;
    info_.progress = &progress_;
    info_.scale_num = 1;
    info_.scale_denom = 1;
    info_.dct_method = JDCT_FLOAT;
    info_.do_block_smoothing = TRUE;
    info_.do_fancy_upsampling = TRUE;
    info_.buffered_image = FALSE;
    if (info_.jpeg_color_space == JCS_CMYK || info_.jpeg_color_space == JCS_YCCK) {
        info_.out_color_space = JCS_CMYK; // converted to RGB row by row, never quantised
    } else if (quantise) {
        info_.quantize_colors = TRUE;
        info_.desired_number_of_colors = kQuantisedColours;
        info_.dither_mode = JDITHER_FS;
        info_.two_pass_quantize = TRUE;
    }
    jpeg_start_decompress(&info_);
    return true;
}

bool JpegDecompressor::ReadRows(unsigned char* first, qsizetype stride, unsigned char* cmykRow,
                                const std::function<void(int)>& rowsDone, int bandRows)
{
    if (setjmp(jump_))
        return false;
    const bool cmyk = info_.out_color_space == JCS_CMYK;
    while (info_.output_scanline < info_.output_height) {
        const JDIMENSION y = bandRows > 0 ? info_.output_scanline % JDIMENSION(bandRows) : info_.output_scanline;
        unsigned char* row = first + static_cast<qsizetype>(y) * stride;
        JSAMPROW target = cmyk ? cmykRow : row;
        // A memory source never suspends; should a call yield no row all the
        // same, jpeg_finish_decompress reports the rows missing.
        if (jpeg_read_scanlines(&info_, &target, 1) != 1)
            break;
        if (cmyk)
            InvertedCmykToRgb(cmykRow, row, info_.output_width);
        if (rowsDone)
            rowsDone(static_cast<int>(info_.output_scanline));
    }
    jpeg_finish_decompress(&info_);
    return true;
}

void JpegDecompressor::errorExit(j_common_ptr info)
{
    // The message code is already in the error manager; the step that made the
    // failing call returns false from its setjmp.
    std::longjmp(static_cast<JpegDecompressor*>(info->client_data)->jump_, 1);
}

void JpegDecompressor::emitMessage(j_common_ptr info, int level)
{
    // Warnings (damaged scan data, a missing end marker) and traces are never
    // shown: decoding goes on with what the data holds. Warnings are counted,
    // so the picture can tell that it is not whole.
    if (level != -1)
        return;
    auto* self = static_cast<JpegDecompressor*>(info->client_data);
    ++self->warnings_;
    if (info->err->msg_code == JWRN_JPEG_EOF)
        self->dataEndedEarly_ = true;
}

void JpegDecompressor::outputMessage(j_common_ptr) {}

void JpegDecompressor::monitorProgress(j_common_ptr info)
{
    auto* self = static_cast<JpegDecompressor*>(info->client_data);
    if (self->info_.input_scan_number > kMaxJpegScans) {
        self->tooManyScans_ = true;
        std::longjmp(self->jump_, 1);
    }
    // Called for every row and, while a multi-scan file is read, for every row
    // of blocks of every scan: the question itself is asked far less often.
    if (self->cancellation_.Cancelled()) {
        self->cancelled_ = true;
        std::longjmp(self->jump_, 1);
    }
}

void InvertedCmykToRgb(const unsigned char* cmyk, unsigned char* rgb, unsigned width)
{
    for (unsigned x = 0; x < width; ++x, cmyk += 4, rgb += 3) {
        const unsigned k = cmyk[3];
        rgb[0] = static_cast<unsigned char>((cmyk[0] * k + 127) / 255);
        rgb[1] = static_cast<unsigned char>((cmyk[1] * k + 127) / 255);
        rgb[2] = static_cast<unsigned char>((cmyk[2] * k + 127) / 255);
    }
}
