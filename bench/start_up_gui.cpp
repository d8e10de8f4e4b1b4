// SPDX-License-Identifier: MIT
// The least a Qt program pays to read a JPEG into a QImage: linked with QtGui
// and libjpeg-turbo, no application object, it decodes the file named by its
// argument as Prism's JPEG path does (libjpeg-turbo straight into the QImage's
// rows, full size, float IDCT, block smoothing, fancy upsampling) and prints the
// picture's size. bench/start-up times it beside "prism-batch load F stats".
//
//   start_up_gui FILE            libjpeg-turbo into a QImage
//   start_up_gui --reader FILE   Qt's reader instead (its JPEG image plugin)
#include <QImage>
#include <QImageReader>
#include <QString>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <jpeglib.h>

namespace {

struct ErrorExit {
    jpeg_error_mgr manager;
    std::jmp_buf back;
};

void LeaveOnError(j_common_ptr info)
{
    (*info->err->output_message)(info);
    std::longjmp(reinterpret_cast<ErrorExit*>(info->err)->back, 1);
}

// Reads `file` into `image`. The frame of the setjmp holds nothing with a
// destructor: the error exit longjmps over it.
bool ReadJpeg(FILE* file, QImage& image)
{
    jpeg_decompress_struct info{};
    ErrorExit errors{};
    info.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = LeaveOnError;
    if (setjmp(errors.back) != 0) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_stdio_src(&info, file);
    jpeg_read_header(&info, TRUE);
    info.out_color_space = JCS_RGB;
    info.dct_method = JDCT_FLOAT;
    info.do_block_smoothing = TRUE;
    info.do_fancy_upsampling = TRUE;
    jpeg_start_decompress(&info);
    image = QImage(int(info.output_width), int(info.output_height), QImage::Format_RGB888);
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = image.scanLine(int(info.output_scanline));
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return true;
}

// Null when the file cannot be opened or decoded.
QImage DecodeWithLibjpeg(const char* fileName)
{
    FILE* file = std::fopen(fileName, "rb");
    if (!file)
        return {};
    QImage image;
    const bool read = ReadJpeg(file, image);
    std::fclose(file);
    return read ? image : QImage();
}

} // namespace

int main(int argc, char** argv)
{
    const bool reader = argc == 3 && std::strcmp(argv[1], "--reader") == 0;
    if (argc != (reader ? 3 : 2)) {
        std::fputs("usage: start_up_gui [--reader] FILE\n", stderr);
        return 2;
    }
    const char* fileName = argv[argc - 1];
    const QImage image = reader ? QImageReader(QString::fromLocal8Bit(fileName)).read() : DecodeWithLibjpeg(fileName);
    if (image.isNull()) {
        std::fprintf(stderr, "start_up_gui: cannot decode %s\n", fileName);
        return 1;
    }
    std::printf("%d x %d\n", image.width(), image.height());
    return 0;
}
