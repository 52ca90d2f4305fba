#include "platform/console_output.h"
#include "platform/replacement_file.h"
#include "propsmover/props_mover.h"

int main(int argc, char** argv) {
    platform::Utf8ConsoleOutput console;
    platform::InstallReplacementSignalCleanup();
    return propsmover::RunKestram(argc, argv);
}
