// Input a user gives while a long conversion holds the dialog: real clicks and
// keys from the X server, sent while the busy pointer shows, are dropped and
// do nothing once the conversion ends.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "heightconv/app/tests/converter_gtk_fixture.h"
#include "heightconv/app/tests/x_input.h"
#include "heightconv/system/file_services.h"

namespace heightconv::testing {
namespace {

using system::Access;
using system::Disposition;
using system::FileError;
using system::FileIdentity;
using system::FileServices;
using system::Handle;
using system::PathKind;
using system::ReplaceTarget;
using system::Share;
using system::StandardStream;
using system::TemporaryFile;

// A slow disk under one file: the first read of `held` stops until the test
// lets it go on, with the busy pointer showing, and a thread of the test's own
// gives its input meanwhile. Everything else goes to the native services.
class SlowDiskUnder final : public FileServices {
  public:
    explicit SlowDiskUnder(std::string held) : m_held(std::move(held)) {}

    // Runs `meanwhile` on a thread of its own once the read has stopped, then
    // lets the read go on. False when the read never came.
    bool HoldTheReadWhile(const std::function<void()>& meanwhile) {
        std::unique_lock<std::mutex> lock(m_mutex);
        const bool reached =
            m_changed.wait_for(lock, std::chrono::seconds(30), [this] { return m_reading; });
        lock.unlock();
        if (reached) meanwhile();
        lock.lock();
        m_goOn = true;
        m_changed.notify_all();
        return reached;
    }
    bool BusyWhileHeld() const { return m_busyWhileHeld; }

    bool Open(const char* path, Access access, Share share, Disposition disposition,
              Handle* out) override {
        const bool opened = m_inner.Open(path, access, share, disposition, out);
        if (opened && m_held == path) m_heldHandle = *out;
        return opened;
    }
    bool Close(Handle file) override {
        if (file == m_heldHandle) m_heldHandle = -1;
        return m_inner.Close(file);
    }
    bool Read(Handle file, void* buffer, std::uint32_t count, std::uint32_t* done) override {
        if (file == m_heldHandle && !m_heldOnce) {
            m_heldOnce = true;
            m_busyWhileHeld = gtk_grab_get_current() != nullptr;
            std::unique_lock<std::mutex> lock(m_mutex);
            m_reading = true;
            m_changed.notify_all();
            // Bounded: a test that never lets go still ends.
            m_changed.wait_for(lock, std::chrono::seconds(40), [this] { return m_goOn; });
        }
        return m_inner.Read(file, buffer, count, done);
    }

    bool Size(Handle file, std::uint32_t* size) override { return m_inner.Size(file, size); }
    bool Write(Handle file, const void* buffer, std::uint32_t count, std::uint32_t* done) override {
        return m_inner.Write(file, buffer, count, done);
    }
    bool Seek(Handle file, std::uint32_t offset, std::uint32_t* now) override {
        return m_inner.Seek(file, offset, now);
    }
    bool CreateTemporary(const char* target, ReplaceTarget kind,
                         TemporaryFile* temporary) override {
        return m_inner.CreateTemporary(target, kind, temporary);
    }
    bool Replace(TemporaryFile* temporary, const char* target, ReplaceTarget kind,
                 Handle hold) override {
        return m_inner.Replace(temporary, target, kind, hold);
    }
    bool DiscardTemporary(TemporaryFile* temporary) override {
        return m_inner.DiscardTemporary(temporary);
    }
    bool Inspect(const char* path, PathKind* kind) override { return m_inner.Inspect(path, kind); }
    bool Examine(const char* path, PathKind* kind) override { return m_inner.Examine(path, kind); }
    bool ResolvePath(const char* path, std::string* resolved) override {
        return m_inner.ResolvePath(path, resolved);
    }
    bool AbsolutePath(const char* path, std::string* absolute) override {
        return m_inner.AbsolutePath(path, absolute);
    }
    bool OpenStream(const char* path, Handle* out) override {
        return m_inner.OpenStream(path, out);
    }
    bool IdentifyHandle(Handle file, FileIdentity* identity) override {
        return m_inner.IdentifyHandle(file, identity);
    }
    bool Identify(const char* path, FileIdentity* identity) override {
        return m_inner.Identify(path, identity);
    }
    bool FlushEntry(const char* path) override { return m_inner.FlushEntry(path); }
    bool OpenStandardStream(StandardStream stream, Handle* out) override {
        return m_inner.OpenStandardStream(stream, out);
    }
    FileError LastError() override { return m_inner.LastError(); }

  private:
    FileServices& m_inner = system::NativeFileServices();
    const std::string m_held;
    Handle m_heldHandle = -1;
    bool m_heldOnce = false;
    bool m_busyWhileHeld = false;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_reading = false;
    bool m_goOn = false;
};

// What the user does: the same input, given first while the conversion holds
// the dialog and then once more with the dialog idle.
using UserInput = std::function<void(XInput&)>;

class BusyInputOnGtk : public ConverterOnGtk {
  protected:
    void SetUp() override {
        ConverterOnGtk::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        input = std::make_unique<XInput>(gdk_display_get_default());
        std::string why;
        if (!input->Ready(&why)) GTEST_SKIP() << why;
    }

    // Converts the source to a 3 x 2 crop, the conversion held long on its
    // read of the source while `give` is sent as real input and the server
    // has delivered it.
    void ConvertHeldWhile(GtkWindow* main, const UserInput& give) {
        ChooseSource(main, source);
        SetText(main, IDC_WIDTH, "3");
        SetText(main, IDC_HEIGHT, "2");
        SlowDiskUnder slowDisk(source.string());
        system::ScopedFileServices slow(slowDisk);
        bool held = false;
        std::thread user([&] {
            held = slowDisk.HoldTheReadWhile([&] {
                give(*input);
                input->Sync();
            });
        });
        const bool saved = WhileModal(
            FileChooser(), [&](GtkWindow* chooser) { SaveAs(chooser, dir, "crop.tga"); },
            [&] { Click(Item(main, IDC_CONVERT)); });
        user.join();
        ASSERT_TRUE(saved);
        ASSERT_TRUE(held) << "the conversion never read its source";
        EXPECT_TRUE(slowDisk.BusyWhileHeld()) << "the input came while the dialog took it";
        EXPECT_EQ(TextOf(Item(main, IDC_STATUS)), "Conversion successfully completed!");
        EXPECT_EQ(platform::testing::ReadFileBytes(dir / "crop.tga").substr(18),
                  std::string("\x10\x11\x12\x00\x01\x02", 6));
    }

    // Whether a save dialog opens while whatever the program has been given
    // so far is read and handled; one that does is cancelled.
    static bool ASaveDialogOpens(int timeoutMs) {
        return WhileModal(
            FileChooser(), [](GtkWindow* chooser) { Respond(chooser, GTK_RESPONSE_CANCEL); },
            [] {
                gdk_display_sync(gdk_display_get_default());
                PumpPending();
            },
            timeoutMs);
    }

    static bool TheProgramCloses(int timeoutMs) {
        return PumpUntil([] { return FindWindow(Titled(kMainCaption)) == nullptr; }, timeoutMs);
    }

    std::unique_ptr<XInput> input;
};

TEST_F(BusyInputOnGtk, AClickOnConvertDuringALongConversionOpensNoSecondSaveAs) {
    RunProgram([&](GtkWindow* main) {
        const ScreenPoint convert = CentreOnScreen(Item(main, IDC_CONVERT));
        const UserInput clickConvert = [&](XInput& x) { x.Click(convert); };
        ConvertHeldWhile(main, clickConvert);
        if (HasFatalFailure()) return;
        EXPECT_FALSE(ASaveDialogOpens(1000)) << "the click made while busy acted after";
        // The same click with the dialog idle does open it: the one above
        // reached the button.
        clickConvert(*input);
        input->Sync();
        EXPECT_TRUE(ASaveDialogOpens(10000)) << "the click missed Convert";
    });
}

TEST_F(BusyInputOnGtk, ExitOrEscapeDuringALongConversionDoesNotCloseTheProgram) {
    struct Way {
        const char* name;
        std::function<void(XInput&, ScreenPoint exit)> give;
    };
    const std::vector<Way> ways = {
        {"a click on Exit", [](XInput& x, ScreenPoint exit) { x.Click(exit); }},
        {"Escape", [](XInput& x, ScreenPoint) { x.PressKey(GDK_KEY_Escape); }},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        RunProgram([&](GtkWindow* main) {
            const ScreenPoint exit = CentreOnScreen(Item(main, IDCANCEL));
            const UserInput leave = [&](XInput& x) { way.give(x, exit); };
            ConvertHeldWhile(main, leave);
            if (HasFatalFailure()) return;
            gdk_display_sync(gdk_display_get_default());
            EXPECT_FALSE(TheProgramCloses(1000)) << "the input given while busy acted after";
            leave(*input);
            input->Sync();
            EXPECT_TRUE(TheProgramCloses(10000)) << "the input missed the dialog";
        });
        // The next conversion makes it anew, without a replace prompt.
        std::filesystem::remove(dir / "crop.tga");
    }
}

}  // namespace
}  // namespace heightconv::testing
