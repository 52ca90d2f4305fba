// The process-wide state of the framework: the window system and the
// resources the running program was started with.
#pragma once

#include "heightconv/dialogkit/backend.h"
#include "heightconv/dialogkit/resource_table.h"

namespace heightconv::dialogkit {

// Null until AfxWinMain (or a test) installs them.
UiBackend* CurrentBackend();
const ResourceTable* CurrentResources();

// Installs both for as long as the object lives; restores the previous ones
// afterwards, so tests can nest.
class ScopedFramework {
  public:
    ScopedFramework(UiBackend& backend, const ResourceTable& resources);
    ~ScopedFramework();
    ScopedFramework(const ScopedFramework&) = delete;
    ScopedFramework& operator=(const ScopedFramework&) = delete;

  private:
    UiBackend* m_previousBackend;
    const ResourceTable* m_previousResources;
};

}  // namespace heightconv::dialogkit
