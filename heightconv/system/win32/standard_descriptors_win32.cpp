// Nothing can take a standard stream's place on Windows (standard_descriptors.h).
#include "heightconv/system/standard_descriptors.h"

namespace heightconv::system {

bool OpenStandardDescriptors() { return true; }

}  // namespace heightconv::system
