// The schema of the state file shared with the companion application: every key and fixed value
// that the filter and the tools read or write, named once.
//
// The top level is a dictionary with "QueueArray", an array of queue entries (dictionaries), and
// may hold "Cancel". The filter owns "JobID", "pid", "LineIndex", "RatioCount" and "LastReply" of
// its queue's entry; the companion owns the rest. Every other key passes through unchanged.
#pragma once

namespace state_schema {

// Top level.
inline constexpr char kQueueArray[] = "QueueArray";  // array of queue entries
inline constexpr char kCancel[] = "Cancel";          // string; a cancel request when it equals kCancelValue
inline constexpr char kCancelValue[] = "Cancel";     // compared with case ignored

// A queue entry, written by the companion.
inline constexpr char kQueueName[] = "QueueName";            // string: the CUPS queue name, exact match
inline constexpr char kABSetNumber[] = "ABSetNumber";        // integer: the set the stale lines belong to
inline constexpr char kLineMaxCount[] = "LineMaxCount";      // integer: data lines that set occupies
inline constexpr char kDeleteLineInfo[] = "DeleteLineInfo";  // array of integers: stale data lines
// What the companion's last sync job was sent to do, recorded once it was submitted: the job's ID
// and the data lines of its book; the filter's progress counts are read against them.
inline constexpr char kSyncJobID[] = "SyncJobID";          // integer: the job the companion submitted
inline constexpr char kSyncDataLines[] = "SyncDataLines";  // integer: data lines that job writes

// A queue entry, written by the filter.
inline constexpr char kJobID[] = "JobID";            // integer: the job being synced
inline constexpr char kPid[] = "pid";                // integer: the filter's process ID
inline constexpr char kLineIndex[] = "LineIndex";    // decimal string: data lines written
inline constexpr char kRatioCount[] = "RatioCount";  // decimal string: lines written, stale ones too
inline constexpr char kLastReply[] = "LastReply";    // string kLastReplyValue: the job has ended
inline constexpr char kLastReplyValue[] = "LastReply";

}  // namespace state_schema
