// The sync job: copies the address-book data file into the older attribute set of the queue's PPD.
#include "sync/sync_job.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "codec/convert_base64.h"
#include "installed/fixed_paths.h"
#include "platform/bundle.h"
#include "platform/text.h"
#include "platform/utf8.h"
#include "state/command_filter_info.h"
#include "sync/data_file.h"
#include "sync/message_writer.h"
#include "sync/ppd_format.h"
#include "sync/ppd_sets.h"
#include "sync/ppd_text.h"

namespace book_sync {

namespace {

// The OS version from which the status line names the contacts rather than the address book.
constexpr int32_t kContactsNameFromVersion = 100800;
// The scheduler reads at most this many bytes of one message line, its newline included.
constexpr size_t kMaxStatusLineBytes = 2047;

// Frees a buffer of the C heap.
struct FreeDeleter {
  void operator()(char* buffer) const { std::free(buffer); }
};
using HeapText = std::unique_ptr<char, FreeDeleter>;

// The status line as it may go to the scheduler: one message line. Control characters inside the
// text (a newline would start a second message) become spaces, and a line longer than the
// scheduler reads is cut at a character boundary, so no part of it is read as another message.
std::string SafeStatusLine(std::string message) {
  if (!message.empty() && message.back() == '\n') {
    message.pop_back();
  }
  for (char& c : message) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) {
      c = ' ';
    }
  }
  if (message.size() > kMaxStatusLineBytes - 1) {
    size_t cut = kMaxStatusLineBytes - 1;
    while (cut > 0 && (static_cast<unsigned char>(message[cut]) & 0xC0) == 0x80) {
      --cut;
    }
    message.resize(cut);
  }
  message.push_back('\n');
  return message;
}

// The localized status line "INFO: <text>\n" with the address book's name in place of each "%@",
// or nullopt when the bundle is missing or the line cannot be built.
std::optional<std::string> BuildStatusLine(const SyncSettings& settings) {
  try {
    const std::optional<platform::Bundle> bundle =
        platform::Bundle::WithIdentifier(settings.bundle_dir, settings.bundle_id);
    if (!bundle) {
      return std::nullopt;
    }
    const std::string text = bundle->LocalizedString("Str_FaxSyncContacts_Sync", "Str_FaxSyncContacts_Sync");
    std::optional<std::string> message =
        platform::FormatText("INFO: %@\n", {platform::FormatArg::Text(text)});
    if (!message) {
      return std::nullopt;
    }
    if (platform::TextContains(*message, "%@")) {
      const int32_t os_version = settings.os_version();
      const char* name_key = os_version < kContactsNameFromVersion ? "Str_FaxAddressBook" : "Str_FaxContacts";
      const std::string name = bundle->LocalizedString(name_key, name_key);
      *message = platform::ReplaceAll(*message, "%@", name);
    }
    if (!platform::IsValidUtf8(*message)) {
      return std::nullopt;
    }
    return SafeStatusLine(std::move(*message));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// Whether a cancel was requested through the flag.
bool CancelRequested(const volatile unsigned char* cancelFlag) {
  return cancelFlag != nullptr && *cancelFlag != 0;
}

// The counts that the final progress save reports.
struct JobCounts {
  int32_t data_line_index = 0;
  int32_t lines_written = 0;
};

// What the set is made of, read and checked before its first line goes out.
struct SetInput {
  AddressBookData data;
  std::string job_id;     // JobID in its transport form
  std::string sync_time;  // SyncTime in its transport form
  int32_t line_size = 0;  // within kMinLineSize .. kMaxLineSize
  HeapText base64;        // the payload's Base64 text, NUL-ended
  int32_t size = 0;       // its length, the set's Size
};

// The data file and the job ID as the set carries them, or nullopt when the data file cannot be
// read or is refused, or a text cannot reach the PPD unchanged. A data file too large to be sent
// is refused by its size, before it is read.
std::optional<SetInput> ReadSetInput(const SyncSettings& settings, const char* jobID) {
  platform::Result<AddressBookData> data = AddressBookData::ReadSendableFile(settings.data_file);
  if (!data) {  // why is dropped: the filter logs nothing
    return std::nullopt;
  }
  std::optional<std::string> job_id_value = PpdTextTransportForm(jobID);
  std::optional<std::string> sync_time_value = PpdTextTransportForm(data->sync_time());
  if (!job_id_value || !sync_time_value) {
    return std::nullopt;
  }
  const uint32_t line_size_field = data->line_size();
  if (line_size_field < kMinLineSize || line_size_field > kMaxLineSize) {
    return std::nullopt;
  }
  const std::span<const uint8_t> payload = data->payload();
  if (payload.empty() || payload.size() > static_cast<size_t>(codec::ConvertBase64::kMaxEncodeSize)) {
    return std::nullopt;
  }
  HeapText base64(
      codec::ConvertBase64::encodeCreateCstring(payload.data(), static_cast<int32_t>(payload.size())));
  if (!base64) {
    return std::nullopt;
  }
  // Size, the text's length, follows from the payload's size (the encoder's buffer less its NUL),
  // so the text of up to 2 GB is not measured for it.
  const int32_t size = codec::ConvertBase64::EncodedBufferSize(static_cast<int32_t>(payload.size())) - 1;
  return SetInput{.data = std::move(*data),
                  .job_id = std::move(*job_id_value),
                  .sync_time = std::move(*sync_time_value),
                  .line_size = static_cast<int32_t>(line_size_field),
                  .base64 = std::move(base64),
                  .size = size};
}

// One job's state, shared by its steps from the header to the commit.
struct SyncJob {
  const char* queue_name;
  const volatile unsigned char* cancel_flag;
  const SyncSettings& settings;
  MessageWriter& out;
  JobCounts& counts;                 // what was written, for the final progress save
  state::StateDocumentCache& saves;  // the state file as the job's last progress save wrote it
  const PpdDataLines& held;          // the data lines the queue's PPD holds
  int set = 0;                       // the set being overwritten
  int32_t next_sequence = 0;         // the sequence number it is given
  int32_t line_size = 0;             // the data file's LineSize
  int32_t line_count = 0;            // data lines of the new text (its LineCount)
  int32_t line_max_count = 0;        // data-line indices the set may occupy (its LineMaxCnt)
  int64_t next_report = 0;           // when the data-line pass saves its progress next
  char* line = nullptr;              // the one buffer of every blanked and data line (WriteAttributeSet's)
};

// Whether a cancel was requested through the job's flag.
bool Cancelled(const SyncJob& job) { return CancelRequested(job.cancel_flag); }

// A progress save of the line passes: the RaioCount line with raio_count goes out at once, then
// LineIndex and RatioCount go to the state file and the settings' observer is told. True when the
// job must stop: the state file holds a cancel request.
bool SaveProgress(SyncJob& job, int32_t raio_count, int32_t line_index) {
  job.out.AppendLine(KeywordMessage(AddrBookKey::kRaioCount, job.set, raio_count));
  job.out.Flush();
  const bool cancel = state::saveRatioCountToCommandFilterInfo(
      job.queue_name, line_index, job.counts.lines_written, false, job.settings.state, job.saves);
  if (job.settings.after_progress_save) {
    job.settings.after_progress_save();
  }
  return cancel;
}

// Puts the keyword part of data line index ("PPD: TK0DH0000=") at the start of the line buffer;
// its length.
size_t PutDataHeader(SyncJob& job, int32_t index) {
  snprintf_DataHeader(job.line, job.line_size + 1, AddrBookMessageFormat(AddrBookKey::kDataLine, job.set),
                      index);
  return std::strlen(job.line);
}

// The ten header lines, flushed; from the third line on the set is invalid.
void WriteHeader(SyncJob& job, const SetInput& input) {
  const int set = job.set;
  MessageWriter& out = job.out;
  out.AppendLine(KeywordMessage(AddrBookKey::kJobID, set, input.job_id));
  out.AppendLine(KeywordMessage(AddrBookKey::kVersion, set, static_cast<int32_t>(input.data.version())));
  out.AppendLine(KeywordMessage(AddrBookKey::kSequenceEnd, set, 0));
  out.AppendLine(KeywordMessage(AddrBookKey::kSequenceTop, set, job.next_sequence));
  out.AppendLine(KeywordMessage(AddrBookKey::kRaioCount, set, 0));
  out.AppendLine(KeywordMessage(AddrBookKey::kSyncTime, set, input.sync_time));
  out.AppendLine(KeywordMessage(AddrBookKey::kLineMaxCnt, set, job.line_max_count));
  out.AppendLine(
      KeywordMessage(AddrBookKey::kUncompress, set, static_cast<int32_t>(input.data.uncompress())));
  out.AppendLine(KeywordMessage(AddrBookKey::kSize, set, input.size));
  out.AppendLine(KeywordMessage(AddrBookKey::kLineSize, set, job.line_size));
  out.Flush();
}

// The stale-line pass: blanks ("0") each data line in LineCount .. LineMaxCnt - 1 that the state
// file lists and the set holds in the PPD, in ascending order, with a progress save before every
// 50th. False when the job must stop.
bool BlankStaleLines(SyncJob& job) {
  // The list is read into marks over the range, so that the pass costs the range plus the list
  // rather than their product; indices outside the range and repeats have no effect. A listed line
  // the set does not hold is not written: it would only add a keyword to the PPD, for good.
  const int32_t first = job.line_count;
  const int32_t range = job.line_max_count > first ? job.line_max_count - first : 0;
  std::vector<bool> listed(static_cast<size_t>(range));
  for (const int32_t stale :
       state::loadDeleteLineInfoFromCommandFilterInfo(job.queue_name, job.settings.state)) {
    if (stale >= first && stale < job.line_max_count && job.held.Holds(job.set, stale)) {
      listed[static_cast<size_t>(stale - first)] = true;
    }
  }
  job.counts.lines_written = 0;
  job.next_report = job.settings.clock_seconds() + 1;
  for (int32_t k = first; k < job.line_max_count; ++k) {
    if (Cancelled(job)) {
      return false;
    }
    if (!listed[static_cast<size_t>(k - first)]) {
      continue;
    }
    if (job.counts.lines_written % 50 == 0 && SaveProgress(job, k, 0)) {
      return false;
    }
    if (Cancelled(job)) {
      return false;
    }
    const size_t header_length = PutDataHeader(job, k);
    job.line[header_length] = '0';
    job.line[header_length + 1] = '\n';
    job.out.AppendLine(std::string_view(job.line, header_length + 2));
    ++job.counts.lines_written;
  }
  return true;
}

// The data-line pass: the Base64 text, slice by slice, as data lines 0 .. LineCount - 1, with a
// progress save at most once a second (looked at every tenth line). False when the job must stop.
bool WriteDataLines(SyncJob& job, const SetInput& input) {
  const auto header_length = static_cast<int32_t>(PutDataHeader(job, 0));
  const int32_t capacity = job.line_size - 1 - header_length;
  const char* slice = input.base64.get();
  int32_t remaining = input.size;
  JobCounts& counts = job.counts;
  counts.data_line_index = 0;
  while (remaining > 0) {
    if (Cancelled(job)) {
      return false;
    }
    if (counts.data_line_index % 10 == 0 && job.settings.clock_seconds() >= job.next_report) {
      const bool stop = SaveProgress(job, counts.data_line_index, counts.data_line_index);
      job.next_report = job.settings.clock_seconds() + 1;
      if (stop) {
        return false;
      }
    }
    if (Cancelled(job)) {
      return false;
    }
    PutDataHeader(job, counts.data_line_index);
    const int32_t n = remaining < capacity ? remaining : capacity;
    std::memcpy(job.line + header_length, slice, static_cast<size_t>(n));
    job.line[static_cast<size_t>(header_length + n)] = '\n';
    job.out.AppendLine(std::string_view(job.line, static_cast<size_t>(header_length + n + 1)));
    slice += n;
    remaining -= n;
    ++counts.data_line_index;
    ++counts.lines_written;
  }
  return true;
}

// The commit: with its last line, SequenceEnd equal to SequenceTop, the set is whole again.
void WriteCommit(SyncJob& job) {
  job.out.AppendLine(KeywordMessage(AddrBookKey::kRaioCount, job.set, job.counts.lines_written));
  job.out.AppendLine(KeywordMessage(AddrBookKey::kLineCount, job.set, job.counts.data_line_index));
  job.out.AppendLine(KeywordMessage(AddrBookKey::kSequenceEnd, job.set, job.next_sequence));
}

// The job's steps after the status line, from choosing the set to the commit. previousSet and
// previousLineMax are the state file's ABSetNumber and LineMaxCount; the line maximum kept from
// them never reaches past the data lines the set holds (job.held). Returns 0 when the set was
// committed, -1 otherwise; job.counts receives what was written. Every buffer it obtains is
// released before it returns.
int WriteAttributeSet(SyncJob& job, ppd_file_t* ppd, const char* jobID, int32_t previousSet,
                      int32_t previousLineMax) {
  job.set = OlderSetNumber(ppd, &job.next_sequence);
  // The state file's LineMaxCount describes the set its ABSetNumber names, and only that one. Any
  // local user may write it, so it counts only as far as the set's data lines reach in the PPD.
  const int32_t held_extent = job.held.Extent(job.set);
  const int32_t kept_line_max = (previousSet >= 0 && previousSet == job.set)
                                    ? (previousLineMax < held_extent ? previousLineMax : held_extent)
                                    : 0;

  const std::optional<SetInput> input = ReadSetInput(job.settings, jobID);
  if (!input) {
    return -1;
  }
  job.line_size = input->line_size;

  // A line takes at most line_size bytes: the 15-byte keyword part, line_size - 16 Base64
  // characters and the newline (a blanked line takes 17). snprintf_DataHeader is bounded by
  // line_size + 1 but writes only the keyword part and its NUL (16 bytes). The 33 bytes beyond
  // line_size are therefore slack only; nothing is written into them.
  const int64_t buffer_size = static_cast<int64_t>(job.line_size) + 33;
  const std::unique_ptr<char[]> line(new (std::nothrow) char[static_cast<size_t>(buffer_size)]);
  if (!line) {
    return -1;
  }
  job.line = line.get();

  job.line_count = CalcPPDLineCountWithBase64EncodedString(input->base64.get(), job.line_size);
  job.line_max_count = job.line_count > kept_line_max ? job.line_count : kept_line_max;
  if (job.line_max_count > kMaxDataLines) {
    return -1;
  }

  WriteHeader(job, *input);
  if (!BlankStaleLines(job) || !WriteDataLines(job, *input) || Cancelled(job)) {
    return -1;
  }
  WriteCommit(job);
  return 0;
}

}  // namespace

SyncSettings InstalledSyncSettings(std::function<int32_t()> os_version) {
  SyncSettings settings;
  settings.data_file = installed::DataFilePath();
  settings.state = state::InstalledStateFileLocation();
  settings.bundle_dir = installed::BundleDirectoryPath();
  settings.bundle_id = installed::kBundleIdentifier;
  settings.open_ppd = [](const char* queueName) {
    QueuePpd ppd;
    ppd.handle = PpdHandle(OpenPPDFileWithQueueName(queueName, &ppd.data_lines));
    return ppd;
  };
  settings.output_fd = 2;
  settings.clock_seconds = [] { return static_cast<int64_t>(std::time(nullptr)); };
  settings.os_version = std::move(os_version);
  return settings;
}

// Registration, PPD, status line, the set's lines, wind-up and the final progress save.
int RunSyncJob(const char* queueName, const char* jobID, const volatile unsigned char* cancelFlag,
               const SyncSettings& settings) {
  if (queueName == nullptr || queueName[0] == '\0' || jobID == nullptr || jobID[0] == '\0') {
    return -1;
  }
  if (!settings.open_ppd || !settings.clock_seconds || !settings.os_version) {
    return -1;
  }
  int32_t previous_set = -1;
  int32_t previous_line_max = 0;
  if (state::registerJobToCommandFilterInfo(queueName, jobID, &previous_set, &previous_line_max,
                                            settings.state) != 0) {
    return -1;
  }

  JobCounts counts;
  state::StateDocumentCache saves;
  int result = -1;
  {
    QueuePpd ppd = settings.open_ppd(queueName);
    if (!ppd.handle) {
      state::saveRatioCountToCommandFilterInfo(queueName, 0, 0, true, settings.state);
      return -1;
    }
    MessageWriter out(settings.output_fd);
    if (const std::optional<std::string> status = BuildStatusLine(settings)) {
      out.AppendLine(*status);
      out.Flush();
    }
    try {
      SyncJob job{.queue_name = queueName,
                  .cancel_flag = cancelFlag,
                  .settings = settings,
                  .out = out,
                  .counts = counts,
                  .saves = saves,
                  .held = ppd.data_lines};
      result = WriteAttributeSet(job, ppd.handle.get(), jobID, previous_set, previous_line_max);
    } catch (const std::exception&) {
      // Only running out of memory can throw here; the job then ends like any other failure.
      result = -1;
    }
    // Wind-up: the pending lines go out, then the PPD is closed.
    out.Flush();
    ppd.handle.reset();
  }
  state::saveRatioCountToCommandFilterInfo(queueName, counts.data_line_index, counts.lines_written, true,
                                           settings.state, saves);
  return result;
}

}  // namespace book_sync
