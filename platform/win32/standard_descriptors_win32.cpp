// Nothing can take a standard stream's place on Windows (standard_descriptors.h).
#include "platform/standard_descriptors.h"

namespace platform {

bool OpenStandardDescriptors() { return true; }

}  // namespace platform
