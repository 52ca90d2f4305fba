#include "platform/console_output.h"
#include "platform/console_window.h"
#include "platform/replacement_file.h"
#include "platform/standard_descriptors.h"
#include "propsmover/props_mover.h"

int main(int argc, char** argv) {
    // Before any file is opened: none may become standard output.
    if (!platform::OpenStandardDescriptors()) return -1;
    // First made, last ended: a double-clicked KESTRAM waits for Enter only
    // once everything else is done. "/?" is one argument, so it gets the
    // usage text like any other wrong call.
    platform::ConsoleWindowHold window;
    platform::Utf8ConsoleOutput console;
    platform::InstallReplacementSignalCleanup();
    return propsmover::RunKestram(argc, argv);
}
