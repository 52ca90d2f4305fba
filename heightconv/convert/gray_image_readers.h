// The readers of img2raw: a grayscale heightmap out of a PNG, PGM or TGA
// file, one row of samples at a time, top row first.
//
//   PNG: every color type and bit depth, interlaced or not, over zlib (no
//        libpng). Grayscale with or without alpha is read as it is; RGB, RGB
//        with alpha and palette images only where every pixel is gray
//        (R = G = B). Sub-byte grays become 8-bit levels as PNG defines them
//        (v x 255 / (2^depth - 1)). Every chunk's CRC and the zlib stream's
//        Adler-32 are checked, and the chunks up to IEND.
//   PGM: binary (P5) and plain (P2), maxval from 1 to 65535: 8-bit samples up
//        to maxval 255, 16-bit above; a maxval other than 255 or 65535 is
//        stretched to the full range, round(v x top / maxval).
//   TGA: uncompressed and RLE, grayscale (8 bits, or 16 with alpha) and true
//        color (15, 16, 24 and 32 bits) where R = G = B, either origin.
//
// Alpha carries no height: it is ignored, and the first pixel that is not
// opaque is told (Transparent) so that the caller can warn.
//
// Hostile input costs bounded memory and time: a declared size that the
// file's bytes cannot hold is refused before anything is allocated for it
// (raw samples must be there; deflate packs at most 1032 bytes into one, RLE
// 128 pixels into a packet). A non-interlaced PNG and a TGA or PGM whose rows
// can be reached in order need two rows of memory; an interlaced PNG is held
// whole, and a bottom-up RLE TGA keeps a small index of where its rows start.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "heightconv/convert/byte_source.h"

namespace heightconv {

enum class GrayImageType { kPng, kPgm, kTga };

struct GrayImageInfo {
    std::int32_t width = 0;
    std::int32_t height = 0;
    int depth = 8;     // the samples' bits as delivered: 8 or 16
    std::string what;  // for texts: "a 16-bit grayscale PNG", "an RLE true-color TGA"
};

class GrayImageReader {
  public:
    virtual ~GrayImageReader() = default;

    // Reads and checks the header: false with Error() set.
    virtual bool Start(GrayImageInfo& info) = 0;
    // The next row's `width` samples, from the top row down.
    virtual bool NextRow(std::uint16_t* samples) = 0;
    // After the last row: what follows it in the file is checked (PNG: the
    // end of the zlib stream, its Adler-32, the chunks up to IEND).
    virtual bool Finish() { return true; }

    // Texts start with a verb for the file's name to precede: "is a damaged
    // PNG: the CRC of its IDAT chunk at byte 41 is wrong".
    const std::string& Error() const { return error_; }
    // The first pixel (from the top, then the left) that is not opaque.
    bool Transparent(std::int64_t& x, std::int64_t& y) const {
        x = transparentX_;
        y = transparentY_;
        return transparentX_ >= 0;
    }

  protected:
    bool Fail(std::string text) {
        if (error_.empty()) error_ = std::move(text);
        return false;
    }
    void NoteTransparent(std::int64_t x, std::int64_t y) {
        if (transparentX_ < 0 || y < transparentY_ || (y == transparentY_ && x < transparentX_)) {
            transparentX_ = x;
            transparentY_ = y;
        }
    }

  private:
    std::string error_;
    std::int64_t transparentX_ = -1;
    std::int64_t transparentY_ = -1;
};

// Which reader takes the file: its first bytes decide (the PNG signature,
// "P5" or "P2"); a file with neither is taken for a TGA when its header is
// one. A name that ends in .png or .pgm whose bytes are no such image fails
// with the signature's text. False with `error` set ("is no PNG, PGM or TGA
// image").
bool IdentifyGrayImage(ByteReader& bytes, const std::string& name, GrayImageType& type,
                       std::string& error);

std::unique_ptr<GrayImageReader> MakePngReader(ByteReader& bytes);
std::unique_ptr<GrayImageReader> MakePgmReader(ByteReader& bytes);
std::unique_ptr<GrayImageReader> MakeTgaReader(ByteReader& bytes);
std::unique_ptr<GrayImageReader> MakeGrayImageReader(GrayImageType type, ByteReader& bytes);

// "at byte 1234", the place in a text.
std::string AtByte(std::uint64_t offset);
// "1 byte", "2 bytes".
std::string ByteCount(std::uint64_t count);

}  // namespace heightconv
