// The start-up probes of the filter process.
#include "entry/start_up.h"

#include "entry/system_version.h"
#include "entry/tick_clock.h"

// Fills the OS version cache and the tick clock's base, in this order; results are discarded.
void InitializePatchCarbonCore() {
  (void)OSVersion();
  (void)XTickCount();
  InitializeDeprecatedCoreFoundation();
}

// Nothing is left to set up here; the call stays part of the start-up order.
void InitializeDeprecatedCoreFoundation() {}
