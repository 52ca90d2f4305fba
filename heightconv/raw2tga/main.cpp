#include "heightconv/raw2tga/raw2tga_command.h"
#include "heightconv/system/console_window.h"
#include "heightconv/system/replacement_file.h"
#include "heightconv/system/standard_descriptors.h"

int main(int argc, char** argv) {
    // Before any file is opened: none may become standard output.
    if (!heightconv::system::OpenStandardDescriptors()) return 1;
    heightconv::system::ConsoleWindowHold window;
    // An interrupted run removes what it made and ends as the signal ends it.
    heightconv::system::InstallReplacementSignalCleanup();
    // "/?" asks for the usage the Windows way, as --help does.
    char help[] = "--help";
    if (argc == 2 && heightconv::system::IsWindowsHelpSwitch(argv[1])) argv[1] = help;
    return heightconv::RunRaw2Tga(argc, argv);
}
