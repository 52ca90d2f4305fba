#include "heightconv/raw2tga/raw2tga_command.h"

int main(int argc, char** argv) { return heightconv::RunRaw2Tga(argc, argv); }
