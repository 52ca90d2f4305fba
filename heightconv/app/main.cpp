// Entry point of the ORLIVAN dialog program.
#include <cstdio>
#include <memory>

#include "heightconv/app/information_options.h"
#include "heightconv/dialogkit/platform_backend.h"
#include "heightconv/dialogkit/winapp.h"
#include "heightconv/resources/orlivan_resources.h"
#include "heightconv/system/replacement_file.h"
#include "heightconv/system/standard_descriptors.h"

int main(int argc, char** argv) {
    // Before any file or the window system's connection is opened: none may
    // become standard error, where the toolkit writes its warnings.
    if (!heightconv::system::OpenStandardDescriptors()) return 1;
    if (heightconv::AnswerInformationOption(argc, argv, stdout)) return 0;
    // Ended by a signal while it converts, it removes what it made first.
    heightconv::system::InstallReplacementSignalCleanup();
    std::unique_ptr<heightconv::dialogkit::UiBackend> backend =
        heightconv::dialogkit::CreatePlatformBackend(argc, argv);
    if (!backend) return 1;
    return AfxWinMain(*backend, heightconv::OrlivanResources(), argc, argv);
}
