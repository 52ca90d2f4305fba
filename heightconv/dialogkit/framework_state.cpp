/*
 * Holds the installed backend and resources in two globals that ScopedFramework swaps and puts
 * back.
 */
#include "heightconv/dialogkit/framework_state.h"

namespace heightconv::dialogkit {
namespace {

UiBackend* g_backend = nullptr;
const ResourceTable* g_resources = nullptr;

}  // namespace

UiBackend* CurrentBackend() { return g_backend; }
const ResourceTable* CurrentResources() { return g_resources; }

ScopedFramework::ScopedFramework(UiBackend& backend, const ResourceTable& resources)
    : m_previousBackend(g_backend), m_previousResources(g_resources) {
    g_backend = &backend;
    g_resources = &resources;
}

ScopedFramework::~ScopedFramework() {
    // Correct only if nested objects are destroyed in reverse order of creation, as locals are.
    g_backend = m_previousBackend;
    g_resources = m_previousResources;
}

}  // namespace heightconv::dialogkit
