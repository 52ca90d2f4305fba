/*
 * Image memory asks the same counter as nothrow new while the object lives; the destructor leaves
 * no filter set.
 */
#include "datafile/testing/layer_allocation_failure.h"

#include "datafile/image_memory.h"

namespace datafile::testing {

LayerAllocationFailure::LayerAllocationFailure() {
    SetAllocationFilter(platform::testing::NothrowNewFailure::Permit);
}

LayerAllocationFailure::~LayerAllocationFailure() { SetAllocationFilter(nullptr); }

}  // namespace datafile::testing
