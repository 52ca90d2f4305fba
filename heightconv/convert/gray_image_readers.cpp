/*
 * Decides which format an image file has and makes the reader for it. IdentifyGrayImage looks at
 * up to 18 leading bytes, trying the firm signatures first, then the name's extension, then the
 * looser TGA header test. It rewinds the ByteReader, so the reader that MakeGrayImageReader builds
 * on it starts at byte 0.
 */
#include "heightconv/convert/gray_image_readers.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "heightconv/convert/heightmap_conversion.h"

namespace heightconv {
namespace {

std::string LowerExtension(const std::string& name) {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos) return std::string();
    std::string extension = name.substr(dot + 1);
    // The last dot may belong to a folder: "maps.v2/height" yields "v2/height", which is no
    // extension.
    if (extension.find_first_of("/\\") != std::string::npos) return std::string();
    // The lambda takes unsigned char because tolower is undefined for negative values other than
    // EOF.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension;
}

// A TGA has no signature: only a header whose fields all make sense is one.
bool LooksLikeTga(const unsigned char* h, std::size_t size) {
    if (size < 18) return false;
    const int type = h[2];
    const bool typeKnown = type == 1 || type == 2 || type == 3 || type == 9 || type == 10 ||
                           type == 11 || type == 32 || type == 33;
    const int depth = h[16];
    const bool depthKnown = depth == 8 || depth == 15 || depth == 16 || depth == 24 || depth == 32;
    // Width and height are two bytes each, so one nonzero byte in either pair makes that dimension
    // nonzero.
    const bool sized = (h[12] | h[13]) != 0 && (h[14] | h[15]) != 0;
    return h[1] <= 1 && typeKnown && depthKnown && sized && (h[17] & 0xC0) == 0;
}

}  // namespace

std::string AtByte(std::uint64_t offset) { return "at byte " + std::to_string(offset); }

std::string ByteCount(std::uint64_t count) {
    return std::to_string(count) + (count == 1 ? " byte" : " bytes");
}

bool IdentifyGrayImage(ByteReader& bytes, const std::string& name, GrayImageType& type,
                       std::string& error) {
    unsigned char head[18] = {};
    // Never more than the file holds, so Take fails here only on a read error; for an empty file
    // it takes 0 bytes and succeeds.
    const std::size_t size = static_cast<std::size_t>(std::min<std::uint64_t>(18, bytes.Size()));
    bytes.SeekTo(0);
    const bool read = bytes.Take(head, size);
    bytes.SeekTo(0);
    if (!read && bytes.Failed()) {
        error = "could not be read" + Because(bytes.Error());
        return false;
    }
    static const unsigned char kPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // Content outranks the name: a PNG called "a.tga" is still read as a PNG.
    if (size >= 8 && std::memcmp(head, kPng, 8) == 0) {
        type = GrayImageType::kPng;
        return true;
    }
    // The PGM reader names the other netpbm formats.
    if (size >= 2 && head[0] == 'P' && head[1] >= '1' && head[1] <= '7') {
        type = GrayImageType::kPgm;
        return true;
    }
    const std::string extension = LowerExtension(name);
    // These two names are refused before the TGA test, so that a damaged PNG or PGM is not taken
    // for a TGA by chance.
    if (extension == "png") {
        error = "is no PNG image: it does not begin with the PNG signature";
        return false;
    }
    if (extension == "pgm") {
        error = "is no PGM image: it does not begin with P5 or P2";
        return false;
    }
    // The name alone is enough here, even for an empty file; checking the header is then left to
    // the TGA reader.
    if (LooksLikeTga(head, size) || extension == "tga") {
        type = GrayImageType::kTga;
        return true;
    }
    error = size == 0 ? "is empty: no PNG, PGM or TGA image" : "is no PNG, PGM or TGA image";
    return false;
}

std::unique_ptr<GrayImageReader> MakeGrayImageReader(GrayImageType type, ByteReader& bytes) {
    switch (type) {
        case GrayImageType::kPng:
            return MakePngReader(bytes);
        case GrayImageType::kPgm:
            return MakePgmReader(bytes);
        case GrayImageType::kTga:
            return MakeTgaReader(bytes);
    }
    // Reached only by a value outside the enumeration.
    return nullptr;
}

}  // namespace heightconv
