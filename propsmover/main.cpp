#include "platform/console_output.h"
#include "propsmover/props_mover.h"

int main(int argc, char** argv) {
    platform::Utf8ConsoleOutput console;
    return propsmover::RunKestram(argc, argv);
}
