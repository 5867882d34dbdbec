// The printer's answers to ~HQES and ~HS: what each condition becomes in
// IPP, and replies no printer sends (garbled, cut short, endless, absent)
// giving an unknown status within the wait, never a guess or a hang.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "app/printer_status.h"

namespace {

// An answer to ~HQES as a printer frames it.
std::string ErrorStatus(const char* errors, const char* warnings) {
  // Each answer sits between an STX (0x02) and an ETX (0x03) byte, with CRLF line ends. Errors and
  // warnings each go in as a flag and two 8-digit hex groups, for example "1 00000000 00000001".
  return std::string("\x02\r\n  PRINTER STATUS\r\n   ERRORS:         ") + errors + " \r\n   WARNINGS:       " + warnings +
         " \r\n\x03\r\n";
}

// The three strings of an answer to ~HS: paper out, paused, label length,
// over temperature; head up, ribbon out, thermal transfer.
std::string HostStatus(int paperOut, int paused, int length, int hot, int headUp, int ribbonOut, int transfer) {
  // Each of the three ~HS strings sits between STX and ETX. The label length is zero-padded to
  // four digits, so 812 is sent as 0812, and the other values go in as written.
  char text[256];
  std::snprintf(text, sizeof text,
                "\x02" "030,%d,%d,%04d,000,0,0,0,000,0,0,%d\x03\r\n"
                "\x02" "001,0,%d,%d,%d,2,6,0,00000000,1,000\x03\r\n"
                "\x02" "1234,0\x03\r\n",
                paperOut, paused, length, hot, headUp, ribbonOut, transfer);
  return text;
}

// A ~HQES answer with flag 0 and no bits set in both errors and warnings.
const std::string kHealthy = ErrorStatus("0 00000000 00000000", "0 00000000 00000000");
// A ~HS answer with no condition set, a 1218-dot label and thermal transfer on.
const std::string kHostHealthy = HostStatus(0, 0, 1218, 0, 0, 0, 1);

// Tells ScanStatusReply which answers to wait for. Going by the cases below, the first flag stands
// for the ~HQES answer and the second for the ~HS answer.
const AnswersExpected kBoth{true, true};
const AnswersExpected kErrorsOnly{true, false};
const AnswersExpected kHostOnly{false, true};

// Names the reported reason bits in a fixed order, separated by spaces, so that expectations
// compare as strings. Bits not in the table go unnamed, and an empty set reads "none".
std::string Reasons(pappl_preason_t r) {
  static const struct {
    pappl_preason_t bit;
    const char* name;
  } kNames[] = {{PAPPL_PREASON_OTHER, "other"},           {PAPPL_PREASON_COVER_OPEN, "cover-open"},
                {PAPPL_PREASON_MARKER_SUPPLY_EMPTY, "marker-supply-empty"},
                {PAPPL_PREASON_MEDIA_EMPTY, "media-empty"}, {PAPPL_PREASON_MEDIA_JAM, "media-jam"},
                {PAPPL_PREASON_MEDIA_LOW, "media-low"}};
  std::string text;
  for (const auto& n : kNames)
    if (r & n.bit) text += std::string(text.empty() ? "" : " ") + n.name;
  return text.empty() ? "none" : text;
}

// Whole answers: each condition becomes its IPP reason and its words; the
// printer stops printing on errors and a pause, not on warnings.
TEST(PrinterStatus, ConditionsBecomeReasons) {
  // One reply, with the reasons, words and stop decision it must give. In "lower-case hex",
  // 0000000a is 0x08 | 0x02, the cutter-fault and ribbon-out bits of the cases above it. In "both
  // answers add up", the reasons and words of the two answers are joined.
  struct Case {
    const char* name;
    std::string reply;
    AnswersExpected expected;
    const char* reasons;
    const char* words;
    bool stops;
  } const cases[] = {
      {"healthy", kHealthy + kHostHealthy, kBoth, "none", "", false},
      {"media out", ErrorStatus("1 00000000 00000001", "0 00000000 00000000"), kErrorsOnly, "media-empty",
       "out of labels", true},
      {"head open and ribbon out", ErrorStatus("1 00000000 00000006", "0 00000000 00000000"), kErrorsOnly,
       "cover-open marker-supply-empty", "out of ribbon, print head open", true},
      {"cutter fault", ErrorStatus("1 00000000 00000008", "0 00000000 00000000"), kErrorsOnly, "other",
       "cutter fault", true},
      {"head too hot", ErrorStatus("1 00000000 00000010", "0 00000000 00000000"), kErrorsOnly, "other",
       "print head too hot", true},
      {"feed error", ErrorStatus("1 00000000 00004000", "0 00000000 00000000"), kErrorsOnly, "media-jam",
       "label feed error", true},
      {"lower-case hex", ErrorStatus("1 00000000 0000000a", "0 00000000 00000000"), kErrorsOnly,
       "other marker-supply-empty", "out of ribbon, cutter fault", true},
      {"labels low is a warning", ErrorStatus("0 00000000 00000000", "1 00000000 00000008"), kErrorsOnly,
       "media-low", "labels low", false},
      {"head needs cleaning", ErrorStatus("0 00000000 00000000", "1 00000000 00000002"), kErrorsOnly, "other",
       "print head needs cleaning", false},
      {"sensor states are not conditions", ErrorStatus("0 00000000 00000000", "1 00000000 00000030"), kErrorsOnly,
       "none", "", false},
      {"an error of a later firmware", ErrorStatus("1 00000001 00000000", "0 00000000 00000000"), kErrorsOnly,
       "other", "printer error 0000000100000000", true},
      {"paused at the panel (~HS)", HostStatus(0, 1, 1218, 0, 0, 0, 1), kHostOnly, "other", "paused at the printer",
       true},
      {"~HS paper out", HostStatus(1, 0, 1218, 0, 0, 0, 1), kHostOnly, "media-empty", "out of labels", true},
      {"~HS head up and ribbon out", HostStatus(0, 0, 1218, 0, 1, 1, 1), kHostOnly,
       "cover-open marker-supply-empty", "out of ribbon, print head open", true},
      {"~HS too hot", HostStatus(0, 0, 1218, 1, 0, 0, 0), kHostOnly, "other", "print head too hot", true},
      {"both answers add up", ErrorStatus("1 00000000 00000001", "0 00000000 00000000") + HostStatus(1, 1, 406, 0, 0, 0, 0),
       kBoth, "other media-empty", "out of labels, paused at the printer", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PrinterStatus s;
    // Each reply here holds exactly the answers its case expects, so the scan must call it whole
    // and the status must be known.
    EXPECT_EQ(ScanStatusReply(c.reply.data(), c.reply.size(), c.expected, &s), ReplyScan::kWhole);
    EXPECT_TRUE(s.known());
    EXPECT_EQ(Reasons(ReasonsOf(s)), c.reasons);
    EXPECT_EQ(DescribeConditions(s), c.words);
    EXPECT_EQ(StopsPrinting(s), c.stops);
    // Reasons names only six bits, so this check keeps any stray bit outside kReportedReasons from
    // passing unseen.
    EXPECT_EQ(ReasonsOf(s) & ~kReportedReasons, 0u);
  }
}

// ~HS also tells the label length the printer measured and whether it
// prints through a ribbon.
TEST(PrinterStatus, HostStatusTellsLengthAndRibbon) {
  PrinterStatus s;
  const std::string reply = HostStatus(0, 0, 812, 0, 0, 0, 0);
  ASSERT_EQ(ScanStatusReply(reply.data(), reply.size(), kHostOnly, &s), ReplyScan::kWhole);
  // The zero-padded field 0812 reads as 812 and transfer 0 as 0; with kHostOnly the ~HQES part
  // stays unknown.
  EXPECT_EQ(s.labelLengthDots, 812);
  EXPECT_EQ(s.thermalTransfer, 0);
  EXPECT_TRUE(s.hostKnown);
  EXPECT_FALSE(s.errorsKnown);
}

// Replies no printer sends mean nothing: garbled ones are refused at once,
// cut-short ones wait for more; neither is read as a condition.
TEST(PrinterStatus, MalformedRepliesAreUnknown) {
  // The healthy ~HQES answer cut off before its ETX.
  const std::string cut = kHealthy.substr(0, 40);
  struct Case {
    const char* name;
    std::string reply;
    // From the test's own comment: garbled replies are refused at once, while incomplete ones wait
    // for more bytes.
    ReplyScan scan;
  } const cases[] = {
      {"absent", "", ReplyScan::kIncomplete},
      {"only line ends", "\r\n\r\n", ReplyScan::kIncomplete},
      {"cut short", cut, ReplyScan::kIncomplete},
      {"one answer of two", kHealthy, ReplyScan::kIncomplete},
      {"~HS cut after two strings", kHostHealthy.substr(0, kHostHealthy.rfind('\x02')), ReplyScan::kIncomplete},
      {"text", "hello printer\r\n", ReplyScan::kGarbled},
      {"end without start", "PRINTER STATUS\x03", ReplyScan::kGarbled},
      {"noise after an answer", kHealthy + "\x7f\x00garbage" + kHostHealthy, ReplyScan::kGarbled},
      {"flag says none but bits are set", ErrorStatus("0 00000000 00000001", "0 00000000 00000000") + kHostHealthy,
       ReplyScan::kGarbled},
      {"flag says some but no bits", ErrorStatus("1 00000000 00000000", "0 00000000 00000000") + kHostHealthy,
       ReplyScan::kGarbled},
      {"flag not 0 or 1", ErrorStatus("7 00000000 00000001", "0 00000000 00000000") + kHostHealthy,
       ReplyScan::kGarbled},
      {"not hex", ErrorStatus("1 00000000 0000000G", "0 00000000 00000000") + kHostHealthy, ReplyScan::kGarbled},
      {"short group", ErrorStatus("1 0 1", "0 00000000 00000000") + kHostHealthy, ReplyScan::kGarbled},
      {"long group", ErrorStatus("1 00000000 000000001", "0 00000000 00000000") + kHostHealthy, ReplyScan::kGarbled},
      {"warnings missing", "\x02 PRINTER STATUS ERRORS: 0 00000000 00000000 \x03" + kHostHealthy,
       ReplyScan::kGarbled},
      {"two error answers", kHealthy + kHealthy + kHostHealthy, ReplyScan::kGarbled},
      {"~HS too few fields", "\x02" "030,0,0\x03" + kHostHealthy, ReplyScan::kGarbled},
      {"~HS not a number", "\x02" "030,0,x,1218,000,0,0,0,000,0,0,0\x03" + kHostHealthy, ReplyScan::kGarbled},
      {"~HS flag not 0 or 1", HostStatus(0, 3, 1218, 0, 0, 0, 1), ReplyScan::kGarbled},
      {"~HS field too long", "\x02" "030,0,0,123456789,000,0,0,0,000,0,0,0\x03" + kHostHealthy, ReplyScan::kGarbled},
      {"a fourth ~HS string", kHealthy + kHostHealthy + "\x02" "1,2\x03", ReplyScan::kGarbled},
      {"oversized block", "\x02" + std::string(1000, 'A'), ReplyScan::kGarbled},
      {"oversized answer", "\x02" + std::string(300, '1') + "\x03", ReplyScan::kGarbled},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PrinterStatus s;
    // Every case is scanned expecting both answers, so a healthy ~HQES answer on its own is still
    // incomplete.
    EXPECT_EQ(ScanStatusReply(c.reply.data(), c.reply.size(), kBoth, &s), c.scan);
    // A refused reply must leave the status as it was made: unknown, with no reasons and no stop.
    if (c.scan == ReplyScan::kGarbled) {
      EXPECT_FALSE(s.known());
      EXPECT_EQ(ReasonsOf(s), 0u);
      EXPECT_FALSE(StopsPrinting(s));
    }
  }
}

// Reading from a printer over a connection: a whole answer ends the wait
// at once; silence, an endless trickle, a flood or a closed connection end
// it within the wait, with whatever whole answer came.
TEST(PrinterStatus, ReadingEndsWithinTheWait) {
  // The whole budget for one read, in milliseconds; the timing bounds below are measured against
  // it.
  constexpr int kWaitMs = 400;
  struct Case {
    const char* name;
    std::string sent;  // sent at once
    bool trickle;      // then one byte every 5 ms until the end
    bool close;        // then the connection closes
    bool known;
    // A whole answer, a closed connection and a flood must end the read within half the wait.
    // Cases that can only end when the wait runs out get 200 ms past it for scheduling.
    long long atMostMs;
  } const cases[] = {
      {"whole answer", kHealthy + kHostHealthy, false, false, true, kWaitMs / 2},
      {"only ~HS answers", kHostHealthy, false, false, true, kWaitMs + 200},
      {"silent", "", false, false, false, kWaitMs + 200},
      {"closed at once", "", false, true, false, kWaitMs / 2},
      {"cut short then closed", kHealthy.substr(0, 30), false, true, false, kWaitMs / 2},
      {"endless trickle", "\x02", true, false, false, kWaitMs + 200},
      {"flood", std::string(100000, 'A'), false, false, false, kWaitMs / 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int fds[2];
    // fds[0] is the reading side and fds[1] the printer's side.
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    // Set once the read is over, so the printer thread stops sending and can be joined.
    std::atomic<bool> done{false};
    std::thread printer([&] {
      size_t off = 0;
      while (off < c.sent.size() && !done) {
        // With MSG_DONTWAIT the flood cannot leave the thread stuck in send once the reader stops
        // draining the socket; the loop instead sleeps 1 ms and retries until done. MSG_NOSIGNAL
        // keeps a failing send from raising SIGPIPE.
        const ssize_t n = send(fds[1], c.sent.data() + off, c.sent.size() - off, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) off += static_cast<size_t>(n);
        else usleep(1000);
      }
      // Shutting down the printer's side makes the reader's recv return 0.
      if (c.close) shutdown(fds[1], SHUT_RDWR);
      // After the initial bytes, a trickle keeps one byte arriving every 5 ms, so the reply grows
      // without ever becoming whole until done is set.
      while (c.trickle && !done) {
        send(fds[1], "1", 1, MSG_NOSIGNAL);
        usleep(5000);
      }
    });
    const auto start = std::chrono::steady_clock::now();
    const PrinterStatus s = ReadStatusReply(
        [&](char* buffer, size_t bytes, int waitMs) -> ssize_t {
          pollfd p{fds[0], POLLIN, 0};
          if (poll(&p, 1, waitMs) <= 0) return 0;
          const ssize_t n = recv(fds[0], buffer, bytes, 0);
          return n == 0 ? -1 : n;
        },
        kBoth, kWaitMs);
    const long long ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    // done is set only after timing stops, and both ends are closed only after the join, so the
    // thread never sends on a closed descriptor.
    done = true;
    printer.join();
    close(fds[0]);
    close(fds[1]);
    // The status is known only when a whole answer arrived before the read ended.
    EXPECT_EQ(s.known(), c.known);
    EXPECT_LE(ms, c.atMostMs);
  }
}

}  // namespace
