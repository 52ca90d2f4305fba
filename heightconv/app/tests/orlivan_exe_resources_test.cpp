// The resources compiled into ORLIVAN.EXE, read back from the program file as
// the system reads them: dialog templates, the About entry's string, the icon
// group, the version information and the application manifest.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "heightconv/app/tests/captions.h"
#include "heightconv/dialogkit/windows_api.h"
#include "heightconv/resources/resource.h"

namespace heightconv::testing {
namespace {

// The test executable's own path is cut after its last backslash, so ORLIVAN.EXE must lie in the
// same folder: C:\out\tests.exe gives C:\out\ORLIVAN.EXE. With no backslash, npos + 1 wraps to 0
// and the bare name is left.
std::string ProgramPath() {
    char self[MAX_PATH] = {};
    ::GetModuleFileNameA(nullptr, self, MAX_PATH);
    std::string path = self;
    return path.substr(0, path.find_last_of('\\') + 1) + "ORLIVAN.EXE";
}

// Walks a resource's bytes the way the dialog manager does.
class Reader {
  public:
    // Borrows the bytes and copies nothing, so the data must outlive the reader. A null pointer
    // with size 0 makes an empty reader.
    Reader(const void* data, std::size_t size)
        : at_(static_cast<const std::uint8_t*>(data)), end_(at_ + size) {}

    // Stopping exactly at the end still counts as good. Since at_ only moves forward, one overrun
    // keeps this false, and a test can check once after many reads.
    bool Good() const { return at_ <= end_; }
    std::uint8_t Byte() { return Take<std::uint8_t>(); }
    std::uint16_t Word() { return Take<std::uint16_t>(); }
    std::uint32_t Dword() { return Take<std::uint32_t>(); }
    // A zero-terminated UTF-16 string, as ASCII.
    std::string Text() {
        std::string text;
        // A read past the end yields 0, which ends the loop even when the terminator is missing.
        // The cast keeps only the low byte of each unit, so the result is right for ASCII text
        // only.
        for (std::uint16_t c = Word(); c != 0 && Good(); c = Word()) text += static_cast<char>(c);
        return text;
    }

  private:
    template <class T>
    T Take() {
        T value{};
        // Copied with memcpy because fields need not be aligned: the first icon entry's byte
        // count, for instance, sits at offset 14. A read that does not fit returns 0 but still
        // advances, which is what makes Good() fail.
        if (at_ + sizeof(T) <= end_) std::memcpy(&value, at_, sizeof(T));
        at_ += sizeof(T);
        return value;
    }

    const std::uint8_t* at_;
    const std::uint8_t* end_;
};

class OrlivanExeResources : public ::testing::Test {
  protected:
    void SetUp() override {
        // Mapped as data, the program can be searched for resources without any of its code
        // running.
        module = ::LoadLibraryExA(ProgramPath().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
        ASSERT_NE(module, nullptr) << ProgramPath();
    }
    void TearDown() override {
        // TearDown also runs after the assertion in SetUp has failed, when there is no module to
        // free.
        if (module != nullptr) ::FreeLibrary(module);
    }

    // The returned reader points into the loaded module and is valid only until TearDown frees it.
    // A missing resource gives an empty reader, whose first read makes Good() false.
    Reader Resource(LPCSTR type, int id) {
        HRSRC found = ::FindResourceA(module, MAKEINTRESOURCEA(id), type);
        if (found == nullptr) return Reader(nullptr, 0);
        return Reader(::LockResource(::LoadResource(module, found)),
                      ::SizeofResource(module, found));
    }

    HMODULE module = nullptr;
};

struct DialogHeader {
    std::uint32_t style = 0;
    std::uint32_t exStyle = 0;
    int items = 0;
    int cx = 0;
    int cy = 0;
    std::string caption;
    int pointSize = 0;
    std::string font;
};

// Menu, class, caption and font of a template whose fixed header was read.
void ReadDialogTail(Reader& in, DialogHeader& header, bool extended) {
    // A zero word means the field is absent. Any other value would start a name or an ordinal, and
    // the reads after it would be out of step.
    EXPECT_EQ(in.Word(), 0) << "no menu";
    EXPECT_EQ(in.Word(), 0) << "the standard dialog class";
    header.caption = in.Text();
    // Size and font are stored only when the style has DS_SETFONT, which both callers check in the
    // style they read.
    header.pointSize = in.Word();
    if (extended) {
        in.Word();  // weight
        in.Byte();  // italic
        in.Byte();  // character set
    }
    header.font = in.Text();
}

TEST_F(OrlivanExeResources, MainDialogIsAnExtendedTemplate) {
    Reader in = Resource(RT_DIALOG, IDD_ORLIVAN_DIALOG);
    // These two words tell an extended template from a classic one, which has its style here. The
    // layouts differ from this point on, so a mismatch ends the test.
    ASSERT_EQ(in.Word(), 1) << "version of an extended template";
    ASSERT_EQ(in.Word(), 0xFFFF);
    in.Dword();  // help id
    DialogHeader dialog;
    // The extended layout puts the extended style before the style; the classic one has them the
    // other way round.
    dialog.exStyle = in.Dword();
    dialog.style = in.Dword();
    dialog.items = in.Word();
    in.Word();  // x
    in.Word();  // y
    dialog.cx = in.Word();
    dialog.cy = in.Word();
    ReadDialogTail(in, dialog, true);
    ASSERT_TRUE(in.Good());
    EXPECT_EQ(dialog.style, static_cast<std::uint32_t>(DS_MODALFRAME | WS_POPUP | WS_VISIBLE |
                                                       WS_CAPTION | WS_SYSMENU | DS_SETFONT));
    EXPECT_EQ(dialog.exStyle, static_cast<std::uint32_t>(WS_EX_APPWINDOW));
    EXPECT_EQ(dialog.items, 12);
    EXPECT_EQ(dialog.cx, 255);
    EXPECT_EQ(dialog.cy, 170);
    EXPECT_EQ(dialog.caption, kMainCaption);
    EXPECT_EQ(dialog.pointSize, 8);
    EXPECT_EQ(dialog.font, "MS Sans Serif");
}

TEST_F(OrlivanExeResources, AboutBoxIsAClassicTemplate) {
    Reader in = Resource(RT_DIALOG, IDD_ABOUTBOX);
    DialogHeader dialog;
    // A classic template has no version, signature or help id: the style is its very first field.
    dialog.style = in.Dword();
    dialog.exStyle = in.Dword();
    dialog.items = in.Word();
    in.Word();  // x
    in.Word();  // y
    dialog.cx = in.Word();
    dialog.cy = in.Word();
    ReadDialogTail(in, dialog, false);
    ASSERT_TRUE(in.Good());
    EXPECT_EQ(dialog.style, static_cast<std::uint32_t>(DS_MODALFRAME | WS_POPUP | WS_CAPTION |
                                                       WS_SYSMENU | DS_SETFONT));
    EXPECT_EQ(dialog.items, 3);
    EXPECT_EQ(dialog.cx, 235);
    EXPECT_EQ(dialog.cy, 74);
    EXPECT_EQ(dialog.caption, kAboutCaption);
    EXPECT_EQ(dialog.pointSize, 8);
    EXPECT_EQ(dialog.font, "MS Sans Serif");
}

TEST_F(OrlivanExeResources, StringAndIconGroup) {
    char text[64] = {};
    // LoadStringA returns the number of characters copied, and 0 when the string does not exist.
    ASSERT_GT(::LoadStringA(module, IDS_ABOUTBOX, text, sizeof text), 0);
    EXPECT_STREQ(text, "&About ORLIVAN");

    Reader in = Resource(RT_GROUP_ICON, IDR_MAINFRAME);
    EXPECT_EQ(in.Word(), 0);
    EXPECT_EQ(in.Word(), 1) << "an icon, not a cursor";
    // The loop below reads exactly two entries, so another count must stop the test here.
    ASSERT_EQ(in.Word(), 2);
    // The order of the entries matters: 32 x 32 first, then 16 x 16. Each takes 14 bytes after the
    // 6-byte header, so the reads end at byte 34.
    for (int size : {32, 16}) {
        EXPECT_EQ(in.Byte(), size);
        EXPECT_EQ(in.Byte(), size);
        EXPECT_EQ(in.Byte(), 16) << "colours";
        in.Byte();
        in.Word();  // planes
        EXPECT_EQ(in.Word(), 4) << "bits per pixel";
        in.Dword();  // bytes
        in.Word();   // image id
    }
    EXPECT_TRUE(in.Good());
}

TEST_F(OrlivanExeResources, VersionInformation) {
    const std::string path = ProgramPath();
    DWORD ignored = 0;
    // The version calls take the file's path, not the module handle, and the size is 0 when there
    // is no version information.
    const DWORD size = ::GetFileVersionInfoSizeA(path.c_str(), &ignored);
    ASSERT_GT(size, 0u);
    std::vector<char> info(size);
    ASSERT_TRUE(::GetFileVersionInfoA(path.c_str(), 0, size, info.data()));

    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    // The root query returns a pointer into info rather than a copy, so the buffer must stay alive
    // and unchanged while fixed is used.
    ASSERT_TRUE(::VerQueryValueA(info.data(), "\\", reinterpret_cast<void**>(&fixed), &length));
    EXPECT_EQ(fixed->dwFileVersionMS, 0x00010000u);
    EXPECT_EQ(fixed->dwFileVersionLS, 0x00000001u);
    EXPECT_EQ(fixed->dwProductVersionMS, 0x00010000u);
    EXPECT_EQ(fixed->dwProductVersionLS, 0x00000001u);
    EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));
    EXPECT_EQ(fixed->dwFileOS, static_cast<DWORD>(VOS__WINDOWS32));

    const struct {
        const char* name;
        const char* value;
    } strings[] = {
        {"FileDescription", "ORLIVAN MFC Application"},
        {"FileVersion", "1, 0, 0, 1"},
        {"InternalName", "ORLIVAN"},
        {"OriginalFilename", "ORLIVAN.EXE"},
        {"ProductName", "ORLIVAN Application"},
        {"ProductVersion", "1, 0, 0, 1"},
        {"CompanyName", ""},
        {"Comments", ""},
    };
    for (const auto& expected : strings) {
        // Strings are grouped in blocks named by language and code page in hex, and the query
        // looks in this one block only.
        const std::string query = std::string("\\StringFileInfo\\040904b0\\") + expected.name;
        char* value = nullptr;
        // A missing name ends the test before the comparison, where value would still be null.
        ASSERT_TRUE(
            ::VerQueryValueA(info.data(), query.c_str(), reinterpret_cast<void**>(&value), &length))
            << expected.name;
        EXPECT_STREQ(value, expected.value) << expected.name;
    }
}

TEST_F(OrlivanExeResources, ManifestAsksForCurrentControlsSystemDpiUtf8AndLongPaths) {
    HRSRC found = ::FindResourceA(module, MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(24));
    ASSERT_NE(found, nullptr) << "no application manifest";
    // The length comes from the resource's size, since a resource need not end with a zero.
    const std::string manifest(
        static_cast<const char*>(::LockResource(::LoadResource(module, found))),
        ::SizeofResource(module, found));
    for (const char* wanted :
         {"name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\"",
          "publicKeyToken=\"6595b64144ccf1df\"",
          "<dpiAware "
          "xmlns=\"http://schemas.microsoft.com/SMI/2005/WindowsSettings\">true</dpiAware>",
          "<activeCodePage xmlns=\"http://schemas.microsoft.com/SMI/2019/WindowsSettings\">UTF-8"
          "</activeCodePage>",
          "<longPathAware xmlns=\"http://schemas.microsoft.com/SMI/2016/WindowsSettings\">true"
          "</longPathAware>"}) {
        // The search is for exact text, so attribute order, spacing and quotes in the manifest
        // matter too. Every missing piece is reported, not just the first.
        EXPECT_NE(manifest.find(wanted), std::string::npos) << wanted;
    }
}

}  // namespace
}  // namespace heightconv::testing
