// The start-up probes of the filter process.
#include "entry/start_up.h"

#include "entry/system_version.h"
#include "entry/tick_clock.h"

namespace entry {

// The calls are made for the caches they fill; their results are not needed here.
void InitializePatchCarbonCore() {
  (void)OSVersion();
  (void)XTickCount();
  InitializeDeprecatedCoreFoundation();
}

// Nothing is left to set up here; the call stays part of the start-up order.
void InitializeDeprecatedCoreFoundation() {}

}  // namespace entry
