#include "propsmover/props_mover.h"

int main(int argc, char** argv) { return propsmover::RunKestram(argc, argv); }
