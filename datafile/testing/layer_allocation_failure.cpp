#include "datafile/testing/layer_allocation_failure.h"

#include <cstddef>

#include "datafile/image_memory.h"
#include "platform/testing/nothrow_new_failure.h"

namespace datafile::testing {
namespace {

int g_allocations = 0;
int g_refuseFrom = 0;
bool g_persistent = false;
int g_refused = 0;

bool Permit(std::size_t) {
    int nth = ++g_allocations;
    bool refuse =
        g_refuseFrom != 0 && (nth == g_refuseFrom || (g_persistent && nth > g_refuseFrom));
    if (refuse) ++g_refused;
    return !refuse;
}

}  // namespace

LayerAllocationFailure::LayerAllocationFailure() {
    g_allocations = g_refuseFrom = g_refused = 0;
    g_persistent = false;
    datafile::SetAllocationFilter(Permit);
    platform::testing::SetNothrowNewFilter(Permit);
}

LayerAllocationFailure::~LayerAllocationFailure() {
    datafile::SetAllocationFilter(nullptr);
    platform::testing::SetNothrowNewFilter(nullptr);
}

void LayerAllocationFailure::Refuse(int nth, bool persistent) {
    g_refuseFrom = nth;
    g_persistent = persistent;
}

int LayerAllocationFailure::Allocations() const { return g_allocations; }
int LayerAllocationFailure::Refused() const { return g_refused; }

}  // namespace datafile::testing
