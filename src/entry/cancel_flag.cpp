// The process-wide cancel flag and its SIGTERM handler.
#include "entry/cancel_flag.h"

namespace entry {

volatile unsigned char g_CancelFlag = 0;

// A single byte store, safe in a signal handler.
void handlerCancelJob(int /*signal*/) { g_CancelFlag = 1; }

}  // namespace entry
