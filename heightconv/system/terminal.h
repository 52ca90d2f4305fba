// Whether standard output is a terminal: the mirror of platform/terminal.h
// (which asks about standard error), for the converters, which write no image
// to a terminal unless told to.
#pragma once

namespace heightconv::system {

bool StandardOutputIsTerminal();

}  // namespace heightconv::system
