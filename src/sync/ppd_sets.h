// The queue's PPD through libcups: fetching and parsing it, reading values, each set's sequence.
#pragma once

#include <cups/ppd.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "sync/ppd_format.h"

// Owner of a PPD handle; closes it with ppdClose.
struct PpdCloser {
  void operator()(ppd_file_t* ppd) const { ppdClose(ppd); }
};
using PpdHandle = std::unique_ptr<ppd_file_t, PpdCloser>;

// The queue's PPD, fetched with cupsGetPPD and parsed with ppdOpenFile; the temporary copy is
// unlinked whatever the parse gave. nullptr for a missing or empty name, no path, or no parse.
// The caller owns the handle (ppdClose).
ppd_file_t* OpenPPDFileWithQueueName(const char* queueName);

// The value of keyword (its first attribute, whatever option it belongs to), or nullopt when the
// handle or keyword is missing, there is no such attribute or its value is missing, empty or not
// UTF-8.
std::optional<std::string> PPDValueWithKey(ppd_file_t* ppd, const char* keyword);

// The sequence number of set (0 or 1) in ppd: ValidSequence of its SequenceTop and SequenceEnd
// values, 0 when the set is not whole or the handle is missing.
int32_t SetSequence(ppd_file_t* ppd, int set);

// The set a writer overwrites in ppd (0 or 1), by OlderSetChoice of the two sets' sequence
// numbers; stores the next sequence number in *nextSequence when given. A missing handle counts
// as a PPD with no whole set.
int OlderSetNumber(ppd_file_t* ppd, int32_t* nextSequence);
