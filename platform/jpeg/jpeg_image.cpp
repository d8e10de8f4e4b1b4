/*
 * Passes file loading to TGraphic and hands out image_ as it stands, without decoding.
 */
#include "platform/jpeg/jpeg_image.h"

// Placeholder until the libjpeg-turbo decoder lands.
namespace {
// Shared by the whole process; 24 until SetDisplayBitsPerPixel stores another value.
int displayBitsPerPixel = 24;
}

TJPEGImage::TJPEGImage() = default;
TJPEGImage::~TJPEGImage() = default;
void TJPEGImage::LoadFromFile(const String& fileName) { TGraphic::LoadFromFile(fileName); }
const QImage& TJPEGImage::DecodedImage() { return image_; }
void TJPEGImage::SetDisplayBitsPerPixel(int bits) { displayBitsPerPixel = bits; }
int TJPEGImage::DisplayBitsPerPixel() { return displayBitsPerPixel; }
