// The start-up probes run once at process start: the OS version and the tick clock's base.
#pragma once

namespace entry {

// Calls OSVersion, XTickCount and InitializeDeprecatedCoreFoundation in this order.
void InitializePatchCarbonCore();
// Kept for the start-up sequence; it does nothing.
void InitializeDeprecatedCoreFoundation();

}  // namespace entry
