// The three image files the converter writes, each from the same rows.
//   TGA: the 18-byte header of an uncompressed 8-bit grayscale image, then
//        the rows bottom-up (the format's lower-left origin).
//   PGM: binary "P5", maxval 255 or 65535, rows top-down.
//   PNG: grayscale at 8 or 16 bits, each block of rows with the filter that
//        deflates it best, deflated.
#pragma once

#include <string>

#include "heightconv/convert/gray_rows.h"
#include "heightconv/convert/image_sink.h"

namespace heightconv {

enum class ImageFormat { kTga, kPgm, kPng };

// By the name's extension, letter case ignored; false for any other name.
bool ImageFormatOfName(const std::string& name, ImageFormat& format);
bool ImageFormatOfText(const std::string& text, ImageFormat& format);  // "tga", "pgm", "png"

// The TGA takes 8-bit rows of at most 65535 x 65535 pixels. False only when
// memory for a row runs out.
bool WriteTgaImage(const GrayRows& rows, ImageSink& sink);
bool WritePgmImage(const GrayRows& rows, ImageSink& sink);
// False when memory for the compressor runs out. On every usable core, or
// on up to `threads`; the bytes are the same for any number.
bool WritePngImage(const GrayRows& rows, ImageSink& sink);
bool WritePngImage(const GrayRows& rows, ImageSink& sink, unsigned threads);

}  // namespace heightconv
