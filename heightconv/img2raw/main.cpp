#include "heightconv/img2raw/img2raw_command.h"
#include "heightconv/system/console_window.h"
#include "heightconv/system/replacement_file.h"

int main(int argc, char** argv) {
    heightconv::system::ConsoleWindowHold window;
    // An interrupted run removes what it made and ends as the signal ends it.
    heightconv::system::InstallReplacementSignalCleanup();
    // "/?" asks for the usage the Windows way, as --help does.
    char help[] = "--help";
    if (argc == 2 && heightconv::system::IsWindowsHelpSwitch(argv[1])) argv[1] = help;
    return heightconv::RunImg2Raw(argc, argv);
}
