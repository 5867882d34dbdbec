/*
 * Builds each record's text inside the fixed content buffer of LogData, in a set order.
 * WriteRecordPrefix resets the length and writes time, thread and level. AppendFormat adds the
 * message through vsnprintf, AppendSourceSuffix adds the source base name and line, and
 * TerminateRecord ends the text with CR LF and a zero. All of them track contentLength, and the
 * JobLogStream writer stays within LOG_CONTENT_SIZE. Local time is cached per thread for each
 * second, and the thread id is fetched once per thread.
 */
#include "log/log_record.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>

#include <sys/syscall.h>
#include <unistd.h>

namespace corvus {
namespace joblog {

const char* const LOG_STRING[LOG_LEVEL_COUNT] = {"LOG_TRACE", "LOG_DEBUG", "LOG_INFO ", "LOG_WARN ",
                                                 "LOG_ERROR", "LOG_ALARM", "LOG_FATAL"};
const int LOG_STRING_LEN[LOG_LEVEL_COUNT] = {9, 9, 8, 8, 9, 9, 9};

namespace {

// Numbers are only written with this much room left, which leaves space for
// any 64-bit value with padding.
constexpr int kNumberReserve = 64;

// Broken-down local time of the last second this thread formatted. Records
// come many per second, and localtime_r is the costly part of a prefix.
struct LocalSecondCache {
  time_t second = static_cast<time_t>(-1);
  tm local{};
  bool valid = false;
};

const tm& LocalTimeOf(time_t when) {
  thread_local LocalSecondCache cache;
  // The valid flag, not the -1 second, marks the cache as empty, so a record stamped exactly -1 is
  // still converted.
  if (!cache.valid || cache.second != when) {
    // A failed conversion prints as all-zero fields instead of leftovers from an earlier second.
    if (localtime_r(&when, &cache.local) == nullptr) cache.local = tm{};
    cache.second = when;
    cache.valid = true;
  }
  return cache.local;
}

}  // namespace

JobLogStream::JobLogStream(char* buffer, int capacity, int* length)
    : buffer_(buffer), capacity_(capacity), length_(length) {
  // Clamping the incoming length keeps room() between 0 and capacity.
  if (*length_ < 0) *length_ = 0;
  if (*length_ > capacity_) *length_ = capacity_;
}

JobLogStream& JobLogStream::writeChar(char c) {
  // Two bytes are needed: one for the character and one for the zero after it.
  if (room() >= 2) {
    buffer_[(*length_)++] = c;
    buffer_[*length_] = '\0';
  }
  return *this;
}

JobLogStream& JobLogStream::writeString(const char* text) {
  if (text == nullptr) return *this;
  return writeString(text, std::strlen(text));
}

JobLogStream& JobLogStream::writeString(const char* text, size_t size) {
  if (text == nullptr) return *this;
  const size_t fit = size < static_cast<size_t>(room()) ? size : static_cast<size_t>(room());
  std::memcpy(buffer_ + *length_, text, fit);
  *length_ += static_cast<int>(fit);
  // When the text fills the buffer, no zero follows it; TerminateRecord adds one later.
  if (room() > 0) buffer_[*length_] = '\0';
  return *this;
}

JobLogStream& JobLogStream::writeULongLong(unsigned long long value, int minWidth) {
  // With more than 64 bytes left, at most 32 padding zeros, 20 digits and the zero all fit, so the
  // loops below need no bounds checks.
  if (room() <= kNumberReserve) return *this;
  char digits[24];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  // For example, value 7 with minWidth 3 writes "007", and 12345 with minWidth 2 writes "12345".
  if (minWidth > 32) minWidth = 32;
  for (int i = count; i < minWidth; ++i) buffer_[(*length_)++] = '0';
  while (count > 0) buffer_[(*length_)++] = digits[--count];
  buffer_[*length_] = '\0';
  return *this;
}

JobLogStream& JobLogStream::writeLongLong(long long value) {
  if (room() <= kNumberReserve) return *this;
  if (value < 0) {
    writeChar('-');
    // Negating in unsigned arithmetic also handles LLONG_MIN, whose magnitude does not fit in a
    // long long.
    return writeULongLong(0ULL - static_cast<unsigned long long>(value));
  }
  return writeULongLong(static_cast<unsigned long long>(value));
}

const char* LevelName(int level, int* nameLength) {
  // For example, level -2 prints as LOG_TRACE and level 9 as LOG_FATAL.
  if (level < 0) level = 0;
  if (level >= LOG_LEVEL_COUNT) level = LOG_LEVEL_COUNT - 1;
  if (nameLength != nullptr) *nameLength = LOG_STRING_LEN[level];
  return LOG_STRING[level];
}

void WriteRecordPrefix(LogData* data) {
  // The clock fields come from the local time of this very second rather than
  // from an offset to a cached midnight, so a daylight-saving change never
  // prints an hour of 24 or the previous day's date.
  const tm& local = LocalTimeOf(data->time);
  data->contentLength = 0;
  JobLogStream out(data);
  out.writeULongLong(static_cast<unsigned long long>(local.tm_year + 1900), 4).writeChar('-');
  out.writeULongLong(static_cast<unsigned long long>(local.tm_mon + 1), 2).writeChar('-');
  out.writeULongLong(static_cast<unsigned long long>(local.tm_mday), 2).writeChar(' ');
  out.writeULongLong(static_cast<unsigned long long>(local.tm_hour), 2).writeChar(':');
  out.writeULongLong(static_cast<unsigned long long>(local.tm_min), 2).writeChar(':');
  out.writeULongLong(static_cast<unsigned long long>(local.tm_sec), 2).writeChar('.');
  out.writeULongLong(data->milliseconds, 3).writeString(" [");
  // Thread id 42 prints as "0042"; ids wider than four digits print in full.
  out.writeULongLong(data->threadId, 4).writeString("] ");
  int nameLength = 0;
  const char* name = LevelName(data->level, &nameLength);
  out.writeString(name, static_cast<size_t>(nameLength)).writeChar(' ');
}

const char* SourceBaseName(const char* file) {
  const char* base = file;
  for (const char* p = file; *p != '\0'; ++p) {
    // For example, "src/a\\b.cpp" gives "b.cpp", and a name ending in a separator gives an empty
    // text.
    if (*p == '/' || *p == '\\') base = p + 1;
  }
  return base;
}

void AppendSourceSuffix(LogData* data, const char* file, int line) {
  if (file == nullptr) return;
  JobLogStream(data).writeChar(' ').writeString(SourceBaseName(file)).writeChar(':').writeLongLong(line);
}

void TerminateRecord(LogData* data) {
  int length = data->contentLength;
  if (length < 0) length = 0;
  // Text of up to LOG_CONTENT_SIZE - 3 bytes leaves room for CR, LF and the zero. Anything longer
  // is cut to LOG_MAX_RECORD, with CR LF over its last two bytes. Text of exactly LOG_CONTENT_SIZE
  // - 3 bytes ends at the same length either way.
  if (length <= LOG_CONTENT_SIZE - 3) {
    data->content[length] = '\r';
    data->content[length + 1] = '\n';
    length += 2;
  } else {
    length = LOG_MAX_RECORD;
    data->content[length - 2] = '\r';
    data->content[length - 1] = '\n';
  }
  data->content[length] = '\0';
  data->contentLength = length;
}

unsigned int CurrentThreadId() {
  // The id is computed once per thread on the first call, so later calls skip the system call.
  thread_local const unsigned int id = static_cast<unsigned int>(syscall(SYS_gettid));
  return id;
}

void AppendFormat(LogData* data, const char* format, ...) {
  if (data == nullptr || format == nullptr) return;
  if (data->contentLength < 0) data->contentLength = 0;
  if (data->contentLength > LOG_CONTENT_SIZE) data->contentLength = LOG_CONTENT_SIZE;
  const int room = LOG_CONTENT_SIZE - data->contentLength;
  va_list args;
  va_start(args, format);
  // vsnprintf writes at most room - 1 characters plus a zero, but returns the untruncated length.
  int written = std::vsnprintf(data->content + data->contentLength, static_cast<size_t>(room), format, args);
  va_end(args);
  if (written < 0) written = 0;
  // Clamping makes truncated output count as filling the buffer, which sends TerminateRecord down
  // its cutting branch.
  if (written > room) written = room;
  data->contentLength += written;
}

}  // namespace joblog
}  // namespace corvus
