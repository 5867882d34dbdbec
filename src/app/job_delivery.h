// What of a job reached the printer (job_delivery.cpp). A job is done when
// the printer has acknowledged every byte of it and can print them, not
// when its bytes went into the connection; the labels counted are those
// the printer took; a printer that stops taking data, closes the
// connection or resets it fails the job with what it took, at once or
// after the time limit of silence.
#pragma once

#include <pappl/pappl.h>

#include <cstddef>
#include <vector>

// Where each label of a job ends in the stream sent to the printer.
class DeliveryLog {
 public:
  // A page's commands were handed to the device: they are flushed and
  // their end is noted, with the labels they print.
  void PageSent(pappl_device_t* device, unsigned labels);
  // Labels whose every byte the printer acknowledged.
  unsigned LabelsTaken(pappl_device_t* device) const;
  bool empty() const { return ends_.empty(); }

 private:
  struct End {
    unsigned long long bytes;
    unsigned labels;
  };
  std::vector<End> ends_;
};

// Ends the sending of a job whose bytes are all handed to the device:
// waits while the printer takes them, then while it reports that it cannot
// print them. The job's reasons, message and impressions completed say
// what the printer took; false when the job failed or was cancelled.
bool FinishDelivery(pappl_job_t* job, pappl_device_t* device, const DeliveryLog& log);

// Marks a job whose printer stopped taking its data: printer-stopped, and
// the printer offline until it answers again. Always false.
bool StopForLostPrinter(pappl_job_t* job, const char* message);

// A job in the printer's own language, sent unchanged once the printer can
// print. False when it failed or was cancelled.
bool SendRawJob(pappl_job_t* job, pappl_device_t* device);

// Ends a job's use of the printer's connection when no other job is about
// to print: PAPPL keeps it open while the printer has any unfinished job,
// and a job held until later would hold the printer's connection, often the
// only one it takes, from every other computer and from status questions.
void LetGoOfPrinter(pappl_job_t* job, pappl_device_t* device);
