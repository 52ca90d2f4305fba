// ORLIVAN's conversion as a command, for tests that need a process of their
// own (the power-cut test): the whole program runs on the display-free test
// backend, and a script plays the user who browses to SOURCE, types WIDTH
// and HEIGHT, converts to DEST and closes the dialog.
//
//     orlivan_conversion_driver SOURCE DEST WIDTH HEIGHT
//
// Prints the status line the dialog showed; exit status 0 when it was the
// success text, 1 otherwise, 2 for wrong arguments.
#include <cstdio>
#include <string>

#include "heightconv/app/converter_app.h"
#include "heightconv/dialogkit/fake/fake_backend.h"
#include "heightconv/dialogkit/framework_state.h"
#include "heightconv/resources/orlivan_resources.h"
#include "heightconv/resources/resource.h"

int main(int argc, char** argv) {
    using heightconv::dialogkit::FakeBackend;
    using heightconv::dialogkit::FakeDialog;
    if (argc != 5) {
        std::fputs("Usage: orlivan_conversion_driver SOURCE DEST WIDTH HEIGHT\n", stderr);
        return 2;
    }
    const std::string source = argv[1];
    const std::string dest = argv[2];
    FakeBackend backend;
    heightconv::dialogkit::ScopedFramework framework{backend, heightconv::OrlivanResources()};
    theApp.SetCommandLineArguments({});
    std::string status;
    backend.OnDialog(IDD_ORLIVAN_DIALOG, [&](FakeDialog& dlg) {
        backend.QueueFileAnswer(true, source);
        dlg.Click(IDC_BROWSE);
        dlg.Type(IDC_WIDTH, argv[3]);
        dlg.Type(IDC_HEIGHT, argv[4]);
        backend.QueueFileAnswer(true, dest);
        dlg.Click(IDC_CONVERT);
        status = dlg.Text(IDC_STATUS);
        dlg.Click(IDCANCEL);
    });
    theApp.InitInstance();
    std::printf("%s\n", status.c_str());
    return status == "Conversion successfully completed!" ? 0 : 1;
}
