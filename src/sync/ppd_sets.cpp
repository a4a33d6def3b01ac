// The queue's PPD through libcups: fetching and parsing it, reading values, each set's sequence.
#include "sync/ppd_sets.h"

#include <cups/cups.h>
#include <unistd.h>

#include "platform/utf8.h"

// cupsGetPPD leaves a temporary copy (or a link) that the parse no longer needs.
ppd_file_t* OpenPPDFileWithQueueName(const char* queueName) {
  if (queueName == nullptr || queueName[0] == '\0') return nullptr;
  const char* path = cupsGetPPD(queueName);
  if (path == nullptr || path[0] == '\0') return nullptr;
  ppd_file_t* ppd = ppdOpenFile(path);
  unlink(path);
  return ppd;
}

// ppdFindAttr with no option name gives the first attribute of that keyword, whatever its option.
std::optional<std::string> PPDValueWithKey(ppd_file_t* ppd, const char* keyword) {
  if (ppd == nullptr || keyword == nullptr) return std::nullopt;
  ppd_attr_t* attr = ppdFindAttr(ppd, keyword, nullptr);
  if (attr == nullptr || attr->value == nullptr || attr->value[0] == '\0') return std::nullopt;
  std::string value(attr->value);
  if (!platform::IsValidUtf8(value)) return std::nullopt;
  return value;
}

int32_t SetSequence(ppd_file_t* ppd, int set) {
  return ValidSequence(PPDValueWithKey(ppd, AddrBookKeyword(AddrBookKey::kSequenceTop, set)),
                       PPDValueWithKey(ppd, AddrBookKeyword(AddrBookKey::kSequenceEnd, set)));
}

int OlderSetNumber(ppd_file_t* ppd, int32_t* nextSequence) {
  const SetChoice choice = OlderSetChoice(SetSequence(ppd, 0), SetSequence(ppd, 1));
  if (nextSequence != nullptr) *nextSequence = choice.next_sequence;
  return choice.set;
}
