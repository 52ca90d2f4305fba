/*
 * Copies the screen into a memory bitmap through GDI, reads its pixels back as 24-bit rows and
 * writes them behind two headers as a BMP file. The same info header first tells GetDIBits which
 * layout to produce and then goes into the file, so the two agree.
 */
#include "heightconv/app/tests/screen_capture_win32.h"

#include <filesystem>
#include <string>

#include "heightconv/dialogkit/windows_api.h"
#include "platform/testing/whole_file.h"

namespace heightconv::testing {

namespace fs = std::filesystem;

bool SaveScreenBitmap(const char* name) {
    char self[MAX_PATH] = {};
    ::GetModuleFileNameA(nullptr, self, MAX_PATH);
    // Drops the program's name and then its folder, so the file lands one level above the
    // executable's directory.
    const fs::path path = fs::path(self).parent_path().parent_path() / name;
    const int width = ::GetSystemMetrics(SM_CXSCREEN);
    const int height = ::GetSystemMetrics(SM_CYSCREEN);
    HDC screen = ::GetDC(nullptr);
    HDC memory = ::CreateCompatibleDC(screen);
    HBITMAP bitmap = ::CreateCompatibleBitmap(screen, width, height);
    HGDIOBJ previous = ::SelectObject(memory, bitmap);
    ::BitBlt(memory, 0, 0, width, height, screen, 0, 0, SRCCOPY);
    ::SelectObject(memory, previous);
    BITMAPINFOHEADER info{};
    info.biSize = sizeof info;
    info.biWidth = width;
    info.biHeight = height;
    info.biPlanes = 1;
    info.biBitCount = 24;
    // BMP rows are padded to 4 bytes: a width of 1366 gives 4098 bytes, rounded up to 4100.
    const DWORD stride = (static_cast<DWORD>(width) * 3 + 3) & ~3u;
    std::string pixels(stride * static_cast<DWORD>(height), '\0');
    // GetDIBits needs the bitmap out of any device context, hence the SelectObject of the previous
    // one before it.
    const int rows = ::GetDIBits(memory, bitmap, 0, static_cast<UINT>(height), pixels.data(),
                                 reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS);
    ::DeleteObject(bitmap);
    ::DeleteDC(memory);
    ::ReleaseDC(nullptr, screen);
    BITMAPFILEHEADER file{};
    file.bfType = 0x4D42;
    file.bfOffBits = sizeof file + sizeof info;
    file.bfSize = file.bfOffBits + static_cast<DWORD>(pixels.size());
    std::string bytes(reinterpret_cast<const char*>(&file), sizeof file);
    bytes.append(reinterpret_cast<const char*>(&info), sizeof info);
    platform::testing::WriteFileBytes(path, bytes + pixels);
    return rows == height;
}

}  // namespace heightconv::testing
