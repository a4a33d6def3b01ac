// A broken state file kept aside and replaced, as 'faxbook register' repairs one.
//
// A state file that no reader can use (empty, or not a property-list dictionary: what a write cut
// short by a kill or a full disk leaves) makes every operation of the filter and the tools fail,
// so no queue could sync again. The repair, under the state file's lock: the file is opened and
// read again and must still be broken (another repair may have come first); it is renamed to
// NAME.broken-YYYYMMDDTHHMMSSZ beside it, never over an earlier one (a "-2", "-3" ... is appended
// when that name is taken), and a new file made from the empty state {"QueueArray": []} by the
// caller's edit is created in its place, mode 0666. When the new file cannot be made, the broken
// one is put back.
#pragma once

#include <ctime>
#include <string>

#include "faxbook/companion_state.h"

namespace faxbook {

enum class RepairOutcome {
  kRepaired,   // the broken file is kept under kept_as, the new one is in place
  kNotBroken,  // the file is missing or readable now: nothing was done
  kFailed,     // nothing was changed (the reason in *error)
};

struct StateRepair {
  RepairOutcome outcome = RepairOutcome::kFailed;
  std::string kept_as;  // the broken file's new path (kRepaired only)
};

// The name a state file broken at moment is first kept under: state_file + ".broken-" and the
// moment in UTC ("commandFilter.xml.broken-20261223T190000Z").
std::string BrokenFileName(const std::string& state_file, std::time_t moment);

// Repairs the broken state file at where as above; fill makes the new file's content from the
// empty state (false: no repair, its reason in *error).
StateRepair RepairBrokenStateFile(const state::StateFileLocation& where, const StateEdit& fill,
                                  std::time_t moment, std::string* error);

}  // namespace faxbook
