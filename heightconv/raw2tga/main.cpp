#include "heightconv/raw2tga/raw2tga_command.h"
#include "heightconv/system/replacement_file.h"

int main(int argc, char** argv) {
    // An interrupted run removes what it made and ends as the signal ends it.
    heightconv::system::InstallReplacementSignalCleanup();
    return heightconv::RunRaw2Tga(argc, argv);
}
