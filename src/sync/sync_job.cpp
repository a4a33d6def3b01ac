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
#include <vector>

#include "codec/convert_base64.h"
#include "entry/system_version.h"
#include "platform/bundle.h"
#include "installed/fixed_paths.h"
#include "platform/text.h"
#include "platform/utf8.h"
#include "state/command_filter_info.h"
#include "sync/addr_book_table.h"
#include "sync/data_file.h"
#include "sync/message_writer.h"
#include "sync/ppd_sets.h"
#include "sync/ppd_text.h"
#include "sync/sync_settings.h"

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
      const int32_t os_version = settings.os_version ? settings.os_version() : OSVersion();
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

// The wall clock in whole seconds, through the settings' clock when one is given.
int64_t NowSeconds(const SyncSettings& settings) {
  return settings.clock_seconds ? settings.clock_seconds() : static_cast<int64_t>(std::time(nullptr));
}

// Tells the settings' observer, if any, that a progress save has been made.
void AfterProgressSave(const SyncSettings& settings) {
  if (settings.after_progress_save) {
    settings.after_progress_save();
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

// One job from the data file to the commit (steps after the status line), writing through out.
// Returns 0 when the set was committed, -1 otherwise; counts receives what was written. Every
// buffer it obtains is released before it returns.
int WriteAttributeSet(const char* queueName, const char* jobID, const volatile unsigned char* cancelFlag,
                      const SyncSettings& settings, ppd_file_t* ppd, int32_t previousSet,
                      int32_t previousLineMax, MessageWriter& out, JobCounts& counts) {
  int32_t next_sequence = 0;
  const int set = OlderSetNumber(ppd, &next_sequence);
  const int32_t kept_line_max = (previousSet >= 0 && previousSet == set) ? previousLineMax : 0;

  // The data file; a value that cannot reach the PPD unchanged refuses it too.
  const std::optional<AddressBookData> data = AddressBookData::ReadFile(settings.data_file);
  if (!data) {
    return -1;
  }
  const std::optional<std::string> job_id_value = PpdTextTransportForm(jobID);
  const std::optional<std::string> sync_time_value = PpdTextTransportForm(data->sync_time());
  if (!job_id_value || !sync_time_value) {
    return -1;
  }
  const uint32_t line_size_field = data->line_size();
  if (line_size_field < kMinLineSize || line_size_field > kMaxLineSize) {
    return -1;
  }
  const auto line_size = static_cast<int32_t>(line_size_field);

  // The Base64 text of the payload, sliced in place below.
  const std::span<const uint8_t> payload = data->payload();
  if (payload.empty() || payload.size() > static_cast<size_t>(ConvertBase64::kMaxEncodeSize)) {
    return -1;
  }
  const HeapText base64(
      ConvertBase64::encodeCreateCstring(payload.data(), static_cast<int32_t>(payload.size())));
  if (!base64) {
    return -1;
  }

  // The one line buffer of every blanked and data line.
  const int64_t buffer_size = static_cast<int64_t>(line_size) + 33;
  const std::unique_ptr<char[]> line(new (std::nothrow) char[static_cast<size_t>(buffer_size)]);
  if (!line) {
    return -1;
  }

  // Size, the text's length, follows from the payload's size (the encoder's buffer less its NUL),
  // so the text of up to 2 GB is not measured once more here.
  const int32_t size = ConvertBase64::EncodedBufferSize(static_cast<int32_t>(payload.size())) - 1;
  const int32_t line_count = CalcPPDLineCountWithBase64EncodedString(base64.get(), line_size);
  const int32_t line_max_count = line_count > kept_line_max ? line_count : kept_line_max;
  if (line_max_count > kMaxDataLines) {
    return -1;
  }

  // The header; from its third line on the set is invalid.
  out.AppendLine(KeywordMessage(AddrBookKey::kJobID, set, *job_id_value));
  out.AppendLine(KeywordMessage(AddrBookKey::kVersion, set, static_cast<int32_t>(data->version())));
  out.AppendLine(KeywordMessage(AddrBookKey::kSequenceEnd, set, 0));
  out.AppendLine(KeywordMessage(AddrBookKey::kSequenceTop, set, next_sequence));
  out.AppendLine(KeywordMessage(AddrBookKey::kRaioCount, set, 0));
  out.AppendLine(KeywordMessage(AddrBookKey::kSyncTime, set, *sync_time_value));
  out.AppendLine(KeywordMessage(AddrBookKey::kLineMaxCnt, set, line_max_count));
  out.AppendLine(KeywordMessage(AddrBookKey::kUncompress, set, static_cast<int32_t>(data->uncompress())));
  out.AppendLine(KeywordMessage(AddrBookKey::kSize, set, size));
  out.AppendLine(KeywordMessage(AddrBookKey::kLineSize, set, line_size));
  out.Flush();

  const char* data_line_format = AddrBookMessageFormat(AddrBookKey::kDataLine, set);
  const int header_buffer_size = line_size + 1;
  char* const buffer = line.get();

  // Stale-line pass: blank the listed lines that the set may still hold beyond the new LineCount.
  int64_t next_report = 0;
  {
    // The stale-line list, read into marks over the range, so that the pass costs the range plus
    // the list rather than their product; indices outside the range and repeats have no effect.
    const int32_t range = line_max_count > line_count ? line_max_count - line_count : 0;
    std::vector<bool> listed(static_cast<size_t>(range));
    for (const int32_t stale : loadDeleteLineInfoFromCommandFilterInfo(queueName, settings.state)) {
      if (stale >= line_count && stale < line_max_count) {
        listed[static_cast<size_t>(stale - line_count)] = true;
      }
    }
    counts.lines_written = 0;
    next_report = NowSeconds(settings) + 1;
    for (int32_t k = line_count; k < line_max_count; ++k) {
      if (CancelRequested(cancelFlag)) {
        return -1;
      }
      if (!listed[static_cast<size_t>(k - line_count)]) {
        continue;
      }
      if (counts.lines_written % 50 == 0) {
        out.AppendLine(KeywordMessage(AddrBookKey::kRaioCount, set, k));
        out.Flush();
        const bool cancel =
            saveRatioCountToCommandFilterInfo(queueName, 0, counts.lines_written, false, settings.state);
        AfterProgressSave(settings);
        if (cancel) {
          return -1;
        }
      }
      if (CancelRequested(cancelFlag)) {
        return -1;
      }
      snprintf_DataHeader(buffer, header_buffer_size, data_line_format, k);
      const size_t header_length = std::strlen(buffer);
      buffer[header_length] = '0';
      buffer[header_length + 1] = '\n';
      out.AppendLine(std::string_view(buffer, header_length + 2));
      ++counts.lines_written;
    }
  }

  // Data-line pass: the Base64 text, slice by slice, as data lines 0 .. LineCount - 1.
  snprintf_DataHeader(buffer, header_buffer_size, data_line_format, 0);
  const auto header_length = static_cast<int32_t>(std::strlen(buffer));
  const int32_t capacity = line_size - 1 - header_length;
  const char* slice = base64.get();
  int32_t remaining = size;
  counts.data_line_index = 0;
  while (remaining > 0) {
    if (CancelRequested(cancelFlag)) {
      return -1;
    }
    if (counts.data_line_index % 10 == 0 && NowSeconds(settings) >= next_report) {
      out.AppendLine(KeywordMessage(AddrBookKey::kRaioCount, set, counts.data_line_index));
      out.Flush();
      const bool cancel = saveRatioCountToCommandFilterInfo(queueName, counts.data_line_index,
                                                            counts.lines_written, false, settings.state);
      AfterProgressSave(settings);
      next_report = NowSeconds(settings) + 1;
      if (cancel) {
        return -1;
      }
    }
    if (CancelRequested(cancelFlag)) {
      return -1;
    }
    snprintf_DataHeader(buffer, header_buffer_size, data_line_format, counts.data_line_index);
    const int32_t n = remaining < capacity ? remaining : capacity;
    std::memcpy(buffer + header_length, slice, static_cast<size_t>(n));
    buffer[header_length + n] = '\n';
    out.AppendLine(std::string_view(buffer, static_cast<size_t>(header_length + n + 1)));
    slice += n;
    remaining -= n;
    ++counts.data_line_index;
    ++counts.lines_written;
  }
  if (CancelRequested(cancelFlag)) {
    return -1;
  }

  // Commit: with its last line the set is whole again.
  out.AppendLine(KeywordMessage(AddrBookKey::kRaioCount, set, counts.lines_written));
  out.AppendLine(KeywordMessage(AddrBookKey::kLineCount, set, counts.data_line_index));
  out.AppendLine(KeywordMessage(AddrBookKey::kSequenceEnd, set, next_sequence));
  return 0;
}

}  // namespace

// The settings of the installed filter: fixed paths, standard error, time() and OSVersion().
SyncSettings InstalledSyncSettings() {
  SyncSettings settings;
  settings.data_file = installed::DataFilePath();
  settings.state = InstalledStateFileLocation();
  settings.bundle_dir = installed::BundleDirectoryPath();
  settings.bundle_id = installed::kBundleIdentifier;
  settings.output_fd = 2;
  settings.clock_seconds = [] { return static_cast<int64_t>(std::time(nullptr)); };
  settings.os_version = [] { return OSVersion(); };
  return settings;
}

// Runs the sync job with settings: registration, PPD, status line, the set's lines, wind-up and
// the final progress save. Returns 0 when the set was committed, -1 otherwise.
int RunSyncJob(const char* queueName, const char* jobID, const volatile unsigned char* cancelFlag,
               const SyncSettings& settings) {
  if (queueName == nullptr || queueName[0] == '\0' || jobID == nullptr || jobID[0] == '\0') {
    return -1;
  }
  int32_t previous_set = -1;
  int32_t previous_line_max = 0;
  if (registerJobToCommandFilterInfo(queueName, jobID, &previous_set, &previous_line_max, settings.state) !=
      0) {
    return -1;
  }

  JobCounts counts;
  int result = -1;
  {
    PpdHandle ppd(OpenPPDFileWithQueueName(queueName));
    if (!ppd) {
      saveRatioCountToCommandFilterInfo(queueName, 0, 0, true, settings.state);
      return -1;
    }
    MessageWriter out(settings.output_fd);
    if (const std::optional<std::string> status = BuildStatusLine(settings)) {
      out.AppendLine(*status);
      out.Flush();
    }
    try {
      result = WriteAttributeSet(queueName, jobID, cancelFlag, settings, ppd.get(), previous_set,
                                 previous_line_max, out, counts);
    } catch (const std::exception&) {
      // Only running out of memory can throw here; the job then ends like any other failure.
      result = -1;
    }
    // Wind-up: the pending lines go out, then the PPD is closed.
    out.Flush();
    ppd.reset();
  }
  saveRatioCountToCommandFilterInfo(queueName, counts.data_line_index, counts.lines_written, true,
                                    settings.state);
  return result;
}

// Runs the sync for queueName and jobID with the installed settings; returns 0 when the set was
// committed, -1 otherwise.
int FilterWriteAddressBookToPPD(const char* queueName, const char* jobID,
                                const volatile unsigned char* cancelFlag) {
  return RunSyncJob(queueName, jobID, cancelFlag, InstalledSyncSettings());
}
