// A queue's entry in the state file, added or updated with the plan of its next sync, as
// 'faxbook register' and 'faxbook update' make it.
#pragma once

#include <optional>
#include <string>

#include "faxbook/queue_plan.h"

namespace faxbook {

struct QueueRegistration {
  bool added = false;       // the entry is new (else an existing one was updated)
  std::string repaired_as;  // where a broken state file was kept; "" when none was repaired
  StaleLinePlan plan;       // the plan of the queue's next sync, recorded in the entry
  std::string book_note;    // why there is no usable data file to plan by; "" when there is one
  std::string state_file;   // the state file's path
};

// Checks queue with the scheduler, plans its next sync from its PPD and the data file, and adds the
// queue's entry to the state file (created when missing) or updates it, keeping every other key and
// entry, waiting up to lock_wait seconds for the state file's lock. A state file that no reader can
// use is repaired as state_repair.h says, and the repair is reported in repaired_as. nullopt with
// the reason in *error (unknown queue, no scheduler, a PPD that cannot be planned from, a lock not
// had, a file that cannot be written). The caller has checked the administrator's right.
std::optional<QueueRegistration> RegisterQueue(const std::string& queue, int lock_wait, std::string* error);

}  // namespace faxbook
