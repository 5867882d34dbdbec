// The text of one record: prefix, message, source suffix and CR LF, all kept
// inside the record's fixed buffer.
#pragma once

#include <cstddef>

#include "log/joblog.h"

namespace corvus {
namespace joblog {

constexpr int LOG_LEVEL_COUNT = 7;
// INFO and WARN carry a trailing blank in the text but are printed without it,
// so their names are 8 characters and the others 9.
extern const char* const LOG_STRING[LOG_LEVEL_COUNT];
extern const int LOG_STRING_LEN[LOG_LEVEL_COUNT];

// Largest record on disk: the buffer minus its terminating zero.
constexpr int LOG_MAX_RECORD = LOG_CONTENT_SIZE - 1;

// Bounded writer over a record's buffer; it never writes past capacity and
// keeps *length up to date.
class JobLogStream {
 public:
  JobLogStream(char* buffer, int capacity, int* length);
  explicit JobLogStream(LogData* data) : JobLogStream(data->content, LOG_CONTENT_SIZE, &data->contentLength) {}

  // Written only while at least 2 bytes remain.
  JobLogStream& writeChar(char c);
  // Cut to the remaining room.
  JobLogStream& writeString(const char* text);
  JobLogStream& writeString(const char* text, size_t size);
  // Numbers are written only while more than 64 bytes remain; minWidth pads
  // with leading zeros, wider values are written in full.
  JobLogStream& writeULongLong(unsigned long long value, int minWidth = 0);
  JobLogStream& writeLongLong(long long value);

 private:
  int room() const { return capacity_ - *length_; }

  char* buffer_;
  int capacity_;
  int* length_;
};

// Printed name of a level; levels outside the table print as the nearest
// named level instead of reading past it.
const char* LevelName(int level, int* nameLength);

// Writes "YYYY-MM-DD hh:mm:ss.mmm [tid] LEVELNAME " from the record's time,
// milliseconds, threadId and level, replacing any text in the record.
void WriteRecordPrefix(LogData* data);

// Text after the last '/' or '\'; the whole text when it has neither.
const char* SourceBaseName(const char* file);

// " base:line" through the bounded writer; nothing for a null file.
void AppendSourceSuffix(LogData* data, const char* file, int line);

// Ends the text with CR LF and a zero byte; a text that filled the buffer
// loses its last characters to them so that the record is 8191 bytes.
void TerminateRecord(LogData* data);

// Kernel id of the calling thread.
unsigned int CurrentThreadId();

}  // namespace joblog
}  // namespace corvus
