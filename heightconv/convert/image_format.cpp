/*
 * Finds the image format from a text such as "png" or from the extension of a file name; `format`
 * is left as it was when neither matches.
 */
#include <algorithm>
#include <cctype>

#include "heightconv/convert/image_writers.h"

namespace heightconv {

bool ImageFormatOfText(const std::string& text, ImageFormat& format) {
    std::string lower = text;
    // Taking unsigned char matters: std::tolower is undefined for negative values other than EOF.
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (lower == "tga") {
        format = ImageFormat::kTga;
    } else if (lower == "pgm") {
        format = ImageFormat::kPgm;
    } else if (lower == "png") {
        format = ImageFormat::kPng;
    } else {
        return false;
    }
    return true;
}

bool ImageFormatOfName(const std::string& name, ImageFormat& format) {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos) return false;
    // "map.v2.PNG" gives "PNG"; a name ending in a dot gives an empty text, which matches no
    // format.
    const std::string extension = name.substr(dot + 1);
    // A dot in a folder's name is no extension.
    if (extension.find_first_of("/\\") != std::string::npos) return false;
    return ImageFormatOfText(extension, format);
}

}  // namespace heightconv
