// Entry point of the ORLIVAN dialog program.
#include <memory>

#include "heightconv/dialogkit/platform_backend.h"
#include "heightconv/dialogkit/winapp.h"
#include "heightconv/resources/orlivan_resources.h"

int main(int argc, char** argv) {
    std::unique_ptr<heightconv::dialogkit::UiBackend> backend =
        heightconv::dialogkit::CreatePlatformBackend(argc, argv);
    if (!backend) return 1;
    return AfxWinMain(*backend, heightconv::OrlivanResources(), argc, argv);
}
