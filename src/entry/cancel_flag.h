// The process-wide cancel flag and the SIGTERM handler that sets it.
#pragma once

namespace entry {

// 0 at start; set to 1 by handlerCancelJob and never cleared. The sync job reads it at each check.
extern volatile unsigned char g_CancelFlag;

// The SIGTERM handler: stores 1 into g_CancelFlag and does nothing else.
void handlerCancelJob(int signal);

}  // namespace entry
