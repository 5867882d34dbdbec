/*
 * Checks ReadZpl, which turns a ZPL byte stream into a ReadResult: labels (canvas size, placed
 * fields, a rendered dot image, copy number, cut and pause flags, RFID data), error messages, and
 * a notDrawn list of fields that are listed instead of drawn. Most streams come from the zpltest
 * builders, which encode graphics with zlib and their own base64, so the reader is checked against
 * data it did not encode itself. Rendered images are compared as DotRows text, and faults are
 * matched by a phrase in the joined error text. Further tests apply Limits budgets and feed
 * truncated and randomly damaged streams, which must never crash the reader.
 */
#include "zpl_reader.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "zpl_stream_builder.h"

namespace {

using kyv::zplreader::Label;
using kyv::zplreader::Limits;
using kyv::zplreader::ReadResult;
using kyv::zplreader::ReadZpl;
using zpltest::DotRows;
using zpltest::Download;
using zpltest::kBits;
using zpltest::HexData;
using zpltest::Page;
using zpltest::Z64Data;


// Joins every error with a newline, so a failed assertion prints all of them and the error tables
// can search for a phrase anywhere in the text.
std::string Errors(const ReadResult& r) {
  std::string all;
  for (const auto& e : r.errors) all += e + "\n";
  return all;
}

// Both download forms give the same label, placed at ^FO on a ^PW x ^LL canvas.
TEST(ReadZpl, PlacesGraphicAtFieldOrigin) {
  // Runs once with plain hex data and once with the ":Z64:" zlib-plus-base64 form; both must give
  // the same label down to the dots.
  for (const std::string& data : {HexData(kBits), Z64Data(kBits)}) {
    // Six characters tell the runs apart: hex data begins with "\r\n" and digits, Z64 data with
    // ":Z64:".
    SCOPED_TRACE(data.substr(0, 6));
    // Page builds a size format (^PW20 ^LL6), a ~DG download with 2 bytes per row, a print format
    // that recalls the graphic at ^FO3,2, and a format that deletes it.
    const ReadResult r = ReadZpl(Page(20, 6, Download(kBits, 2, data), 3, 2, "1,0,1,Y"));
    ASSERT_TRUE(r.ok()) << Errors(r);
    ASSERT_EQ(r.labels.size(), 1u);
    const Label& l = r.labels[0];
    EXPECT_EQ(l.width, 20);
    EXPECT_EQ(l.length, 6);
    ASSERT_EQ(l.fields.size(), 1u);
    EXPECT_EQ(l.fields[0].x, 3);
    EXPECT_EQ(l.fields[0].y, 2);
    EXPECT_EQ(l.fields[0].graphic, "R:SSGFX000.GRF");
    EXPECT_EQ(l.fields[0].bitmap->bits, kBits);
    // 2 bytes per row give 16 dots across, and 6 bytes / 2 per row give the 3 rows checked next.
    EXPECT_EQ(l.fields[0].bitmap->width, 16);
    EXPECT_EQ(l.fields[0].bitmap->height, 3);
    // The 16-dot graphic starts at x 3, so it covers columns 3 to 18 and rows 2 to 4.
    const std::vector<std::string> expected = {
        "....................",
        "....................",
        "...################.",  // the canvas is 20 wide: the field's last column is 18
        "...#..............#.",
        "...########.........",
        "....................",
    };
    EXPECT_EQ(DotRows(*l.image), expected);
    EXPECT_EQ(l.format, 1u);  // the size format is format 0
  }
}

TEST(ReadZpl, ClipsAtTheLabelEdgeAndKeepsSizesAcrossFormats) {
  // The size format comes first; the print format relies on it.
  const ReadResult r = ReadZpl(Page(8, 2, Download(kBits, 2, HexData(kBits)), 4, 1, "1"));
  ASSERT_TRUE(r.ok()) << Errors(r);
  ASSERT_EQ(r.labels.size(), 1u);
  // At 4,1 on an 8 x 2 canvas, only the graphic's top row lands (on row 1), and only its columns 0
  // to 3 fit; the rest is clipped without an error.
  EXPECT_EQ(DotRows(*r.labels[0].image), (std::vector<std::string>{"........", "....####"}));
}

TEST(ReadZpl, LabelHomeShiftsFields) {
  // ^LH2,1 is set in its own earlier format and still applies later, so ^FO3,2 lands at 3+2, 2+1 =
  // 5,3.
  const std::string s = "^XA^LH2,1^XZ" + Page(24, 8, Download(kBits, 2, HexData(kBits)), 3, 2, "1");
  const ReadResult r = ReadZpl(s);
  ASSERT_TRUE(r.ok()) << Errors(r);
  EXPECT_EQ(r.labels[0].fields[0].x, 5);
  EXPECT_EQ(r.labels[0].fields[0].y, 3);
  EXPECT_TRUE(r.labels[0].image->Dot(5, 3));
  // Column 4 lies left of the shifted origin, so it stays white.
  EXPECT_FALSE(r.labels[0].image->Dot(4, 3));
}

TEST(ReadZpl, MirrorAndInvertedOrientation) {
  const std::vector<uint8_t> dot = {0x80};  // one dot at the graphic's top left
  struct Case {
    const char* setup;
    int x, y;
  };
  // A one-dot graphic at 1,1 on a 10 x 6 canvas: mirroring moves the dot to 10-1-1 = 8, the
  // inverted orientation also moves it down to 6-1-1 = 4, and both together undo the horizontal
  // move, giving 1,4.
  const Case kCases[] = {{"^PMN^PON", 1, 1}, {"^PMY", 8, 1}, {"^POI", 8, 4}, {"^PMY^POI", 1, 4}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.setup);
    const std::string s = std::string("^XA") + c.setup + "^XZ" + Page(10, 6, Download(dot, 1, HexData(dot)), 1, 1, "1");
    const ReadResult r = ReadZpl(s);
    ASSERT_TRUE(r.ok()) << Errors(r);
    // Exactly one dot proves the transform moves the dot rather than adding a second one.
    EXPECT_EQ(r.labels[0].image->DotCount(), 1u);
    EXPECT_TRUE(r.labels[0].image->Dot(c.x, c.y));
  }
}

// One label per copy that ^PQ asks for, with the cuts and pauses its fields
// call for in cutter mode, and none outside it.
TEST(ReadZpl, QuantityCutsAndPauses) {
  struct Case {
    const char* mode;
    const char* pq;
    const char* cuts;    // one letter per label: c cut, p pause, b both, . neither
  };
  // The first ^PQ field is the label count and the second is the cut interval: "10,5,1,Y" cuts
  // after labels 5 and 10, and 0 never cuts. With N a pause is added (cut and pause in cutter
  // mode, pause alone in tear-off mode "T"). A count of 0 yields no labels, and an empty ^PQ
  // yields one.
  const Case kCases[] = {
      {"C", "3,0,3,Y", "..."},  {"C", "2,1,1,Y", "cc"},  {"C", "3,3,1,Y", "..c"}, {"C", "1,0,1,Y", "."},
      {"C", "4,2,1,N", ".b.b"}, {"C", "1,1,1,N", "b"},  {"T", "2,1,1,Y", ".."},  {"T", "2,1,1,N", "pp"},
      {"C", "10,5,1,Y", "....c....c"}, {"C", "0,0,1,Y", ""}, {"C", "", "."},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.mode) + " " + c.pq);
    // The "\r\n" between formats must be skipped as white space.
    const std::string s = std::string("^XA^MM") + c.mode + "\r\n^XZ\r\n" +
                          Page(16, 3, Download(kBits, 2, Z64Data(kBits)), 0, 0, c.pq);
    const ReadResult r = ReadZpl(s);
    ASSERT_TRUE(r.ok()) << Errors(r);
    std::string got;
    for (size_t i = 0; i < r.labels.size(); ++i) {
      const Label& l = r.labels[i];
      // Folds both flags into one letter, so the whole sequence is checked against one string.
      got.push_back(l.cut && l.pause ? 'b' : l.cut ? 'c' : l.pause ? 'p' : '.');
      EXPECT_EQ(l.copy, static_cast<long>(i + 1));
      // Compares the image handles themselves, so every copy must point at the first label's image
      // rather than hold a redrawn one.
      EXPECT_EQ(l.image, r.labels[0].image);  // copies share one picture
      EXPECT_EQ(l.printMode, c.mode[0]);
    }
    EXPECT_EQ(got, c.cuts);
  }
}

TEST(ReadZpl, PagesInSequence) {
  const std::vector<uint8_t> other = {0x0F, 0xF0, 0x00, 0x00, 0x00, 0x01};
  // The ^MMC setup governs both pages. The second page downloads under the same name, replacing
  // the first graphic, so label 2 recalls the first bits and label 3 the new ones.
  const std::string s = "^XA\r\n^MMC\r\n^XZ\r\n" + Page(16, 3, Download(kBits, 2, Z64Data(kBits)), 0, 0, "2,0,1,Y") +
                        Page(32, 4, Download(other, 2, HexData(other)), 8, 1, "1,1,1,Y");
  const ReadResult r = ReadZpl(s);
  ASSERT_TRUE(r.ok()) << Errors(r);
  ASSERT_EQ(r.labels.size(), 3u);
  EXPECT_EQ(r.labels[0].fields[0].bitmap->bits, kBits);
  EXPECT_EQ(r.labels[2].fields[0].bitmap->bits, other);
  EXPECT_EQ(r.labels[2].width, 32);
  EXPECT_EQ(r.labels[2].length, 4);
  EXPECT_EQ(r.labels[2].fields[0].x, 8);
  // The first page's "2,0,1,Y" never cuts, while the second page's "1,1,1,Y" cuts its only label.
  EXPECT_FALSE(r.labels[1].cut);
  EXPECT_TRUE(r.labels[2].cut);
  // Labels from different print formats must carry different format indices.
  EXPECT_NE(r.labels[0].format, r.labels[2].format);
}

TEST(ReadZpl, RfidRecordTravelsWithTheLabels) {
  // The length 12 keeps the record exact. The split literal stops the hex escape "\x01" from
  // taking "A" as a further hex digit.
  const std::string record = std::string("\xFF\x09\x60\x01\x01\xFF\x04\xFF\x01" "A^C", 12);
  // The same record comes before the setup format and again before the page, and both copies made
  // by ^PQ2 must carry it.
  const std::string s = record + "^XA^MMT^XZ" + record + Page(16, 3, Download(kBits, 2, HexData(kBits)), 0, 0, "2");
  const ReadResult r = ReadZpl(s);
  ASSERT_TRUE(r.ok()) << Errors(r);
  ASSERT_EQ(r.labels.size(), 2u);
  for (const Label& l : r.labels) {
    EXPECT_TRUE(l.hasRfid);
    EXPECT_EQ(l.rfid.saveArea, 1);
    EXPECT_EQ(l.rfid.dataType, 1);
    EXPECT_EQ(l.rfid.data, "A^C");  // the caret inside the record is data, not a command
  }
  // A stream without a record leaves hasRfid false.
  const ReadResult plain = ReadZpl(Page(16, 3, Download(kBits, 2, HexData(kBits)), 0, 0, "1"));
  EXPECT_FALSE(plain.labels.at(0).hasRfid);
}

TEST(ReadZpl, SetupFormatsPrintNothing) {
  // Every format here only sets printer state, stores nothing or deletes a graphic; none has a
  // field, so no label is produced and no command counts as an error.
  const std::string s =
      "^XA\r\n^SZ2^JMA^MCY^PMN^MNW^LH0,0^LRN^MTT\r\n^PON^MMC\r\n^JZN\r\n~JSN\r\n^JUS~SD15\r\n^XZ\r\n"
      "^XA^ST12,06,2026,07,28,42,M^XZ\r\n^XA\r\n^PW100\r\n^LL50\r\n^XZ\r\n^XA\r\n^IDR:SSGFX000.GRF^XZ\r\n";
  const ReadResult r = ReadZpl(s);
  EXPECT_TRUE(r.ok()) << Errors(r);
  EXPECT_TRUE(r.labels.empty());
}

// Faults that must be reported rather than drawn.
TEST(ReadZpl, ErrorsTable) {
  const std::string text = zpltest::Base64(zpltest::Deflate(kBits));
  const std::string crc = zpltest::Crc(text);
  // Any value other than the real CRC will do, so the check must catch the mismatch whatever the
  // real CRC is.
  const std::string wrongCrc = crc == "0000" ? "0001" : "0000";
  const std::string dl = Download(kBits, 2, HexData(kBits));
  struct Case {
    const char* name;
    std::string zpl;
    const char* why;
  };
  // Each case pairs a faulty stream with a phrase its errors must contain. For example, "deleted
  // graphic" removes every .GRF with a wildcard ^ID before the recall, "hex cut short" sends 3 of
  // the 6 declared bytes, and "rows do not divide" declares 6 bytes at 4 per row.
  const Case kCases[] = {
      {"bad crc", Page(16, 3, Download(kBits, 2, ":Z64:" + text + ":" + wrongCrc), 0, 0, "1"), "CRC mismatch"},
      {"deleted graphic", dl + "^XA^IDR:*.GRF^XZ^XA^PW16^LL3^XGR:SSGFX000.GRF,1,1^FS^XZ", "not stored"},
      {"never stored", "^XA^PW16^LL3^XGR:LOGO.GRF,1,1^FS^XZ", "not stored"},
      {"no ^XZ", "^XA^PW16^LL3^XZ" + dl + "^XA^FO0,0^XGR:SSGFX000.GRF,1,1^FS^PQ1", "no ^XZ"},
      {"cut in command", "^XA^PW16^XZ^X", "inside a command"},
      {"cut in header", "~DGR:SSGFX000.GRF,6", "cut short"},
      {"hex cut short", "~DGR:SSGFX000.GRF,6,2,\r\nFFFF80", "cut short"},
      {"rows do not divide", Download(kBits, 4, HexData(kBits)), "whole number"},
      {"zero total", "~DGR:SSGFX000.GRF,0,2,", "~DG total"},
      {"no area", dl + "^XA^PQ1^XZ", "no area"},
      {"width out of range", "^XA^PW40000^XZ", "^PW"},
      {"negative origin", "^XA^FO-5,0^XZ", "^FO x"},
      {"quantity not a number", dl + "^XA^PW8^LL8^XGR:SSGFX000.GRF^FS^PQ1x^XZ", "^PQ quantity"},
      {"magnification", dl + "^XA^PW8^LL8^XGR:SSGFX000.GRF,11,1^FS^XZ", "magnification"},
      {"override letter", dl + "^XA^PW8^LL8^XGR:SSGFX000.GRF^FS^PQ1,0,1,X^XZ", "override"},
      {"unknown mode", "^XA^MMQ^XZ", "^MM"},
      {"rfid cut short", std::string("\xFF\x09\x60\x01\x01\xFF", 6), "RFID record is cut short"},
      {"rfid malformed", std::string("\xFF\x09\x60\x01\x01\xFF\x05\xFF\x01" "ABC", 12), "malformed RFID"},
      {"field outside a format", "^FO1,1", "outside a format"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const ReadResult r = ReadZpl(c.zpl);
    // The failure must be reported, and the next line checks that the reason is named, not just
    // any error.
    ASSERT_FALSE(r.ok());
    EXPECT_NE(Errors(r).find(c.why), std::string::npos) << Errors(r);
  }
}

TEST(ReadZpl, SizeLimits) {
  Limits small;
  small.maxGraphicBytes = 4;
  // The 6-byte graphic is larger than maxGraphicBytes 4 and is reported against the ~DG total.
  EXPECT_NE(Errors(ReadZpl(Download(kBits, 2, HexData(kBits)), small)).find("~DG total"), std::string::npos);

  Limits canvas;
  canvas.maxCanvasBytes = 100;
  const std::string page = Page(200, 200, Download(kBits, 2, HexData(kBits)), 0, 0, "1");
  // A 200 x 200 canvas needs 25 bytes per row x 200 rows = 5000 bytes, far over maxCanvasBytes
  // 100.
  EXPECT_NE(Errors(ReadZpl(page, canvas)).find("image size limit"), std::string::npos);

  Limits labels;
  labels.maxLabels = 5;
  // ^PQ asks for 99999999 labels; reading keeps the first maxLabels (5) and reports the excess
  // instead of allocating them all.
  const ReadResult many = ReadZpl(Page(16, 3, Download(kBits, 2, HexData(kBits)), 0, 0, "99999999"), labels);
  EXPECT_EQ(many.labels.size(), 5u);
  EXPECT_NE(Errors(many).find("more than 5 labels"), std::string::npos);

  Limits store;
  store.maxStoredBytes = 10;
  const std::string two = Download(kBits, 2, HexData(kBits)) + "~DGR:OTHER.GRF,6,2," + HexData(kBits);
  // Two 6-byte graphics under different names hold 12 bytes, over maxStoredBytes 10.
  EXPECT_NE(Errors(ReadZpl(two, store)).find("store limit"), std::string::npos);
  // Replacing a graphic under the same name frees the old one.
  EXPECT_TRUE(ReadZpl(Download(kBits, 2, HexData(kBits)) + Download(kBits, 2, HexData(kBits)), store).ok());
}

// Every prefix of a valid job either reads cleanly (it ends between formats)
// or says what is missing; none crashes or reads out of bounds.
TEST(ReadZpl, TruncatedInputNeverCrashes) {
  // The same 12-byte record layout as in the RFID test, with "ABC" as its data.
  const std::string rfid = std::string("\xFF\x09\x60\x01\x01\xFF\x04\xFF\x01" "ABC", 12);
  // The job mixes RFID records, both download forms and ^PQ copies, so its prefixes stop inside
  // every kind of element; the full job gives 3 + 1 = 4 labels.
  const std::string job = rfid + "^XA^MMC^XZ" + Page(16, 3, Download(kBits, 2, Z64Data(kBits)), 2, 1, "3,1,1,Y") +
                          rfid + Page(16, 3, Download(kBits, 2, HexData(kBits)), 0, 0, "1");
  ASSERT_TRUE(ReadZpl(job).ok());
  size_t failures = 0;
  for (size_t n = 0; n < job.size(); ++n) {
    const ReadResult r = ReadZpl(job.substr(0, n));
    if (!r.ok()) ++failures;
    // No prefix may yield more labels than the whole job's 4.
    EXPECT_LE(r.labels.size(), 4u);
  }
  // Most cut points fall inside a format or a record, so more than half of the prefixes must
  // report a fault rather than read silently.
  EXPECT_GT(failures, job.size() / 2);
}

// Random damage to a valid job: a smoke test for the sanitizer build.
TEST(ReadZpl, MutatedInputNeverCrashes) {
  // The first field sits near the canvas edge (30,7 on 40 x 9), so damaged numbers readily push
  // drawing past the canvas.
  const std::string job = "^XA^MMC^LH1,1^XZ" + Page(40, 9, Download(kBits, 2, Z64Data(kBits)), 30, 7, "3,1,1,Y") +
                          Page(16, 3, Download(kBits, 2, HexData(kBits)), 0, 0, "2,2,1,N");
  // A fixed seed gives the same 3000 damaged streams on every run, so a failure can be reproduced.
  std::mt19937 rng(12345);
  // Mostly command letters, digits and separators, so edits form near-valid commands; sizeof minus
  // 1 leaves out the string's terminating NUL.
  const char kBytes[] = "^~,:0123456789XAZFOGPQWLLHDI\xFF\x60\r\n";
  for (int round = 0; round < 3000; ++round) {
    std::string s = job;
    const int edits = 1 + static_cast<int>(rng() % 4);
    for (int e = 0; e < edits; ++e) {
      const size_t at = rng() % s.size();
      switch (rng() % 3) {
        case 0: s[at] = kBytes[rng() % (sizeof kBytes - 1)]; break;
        case 1: s.erase(at, 1 + rng() % 8); break;
        default: s.insert(at, 1, kBytes[rng() % (sizeof kBytes - 1)]); break;
      }
      // Keeps the stream non-empty, so the next rng() % s.size() never divides by zero.
      if (s.empty()) s = "^";
    }
    Limits limits;
    // A 1 MiB canvas cap stops damaged ^PW or ^LL values from allocating huge images.
    limits.maxCanvasBytes = 1 << 20;
    const ReadResult r = ReadZpl(s, limits);
    for (const Label& l : r.labels) {
      ASSERT_TRUE(l.image);
      // Whatever was read, each image's buffer must hold exactly bytesPerRow x height bytes.
      EXPECT_EQ(l.image->bits.size(), l.image->bytesPerRow * static_cast<size_t>(l.image->height));
    }
  }
}

// A 24 x 8 dot picture with what the encodings abbreviate: full rows, a
// repeated row, a blank row, rows ending in zeros and in ones, a run, and
// bytes that are command prefixes ('^', '~') or a line end in binary data.
const std::vector<uint8_t> kPicture = {
    0xFF, 0xFF, 0xF0, 0xFF, 0xFF, 0xF0, 0x00, 0x00, 0x00, 0x81, 0x00, 0x00,
    0x0F, 0xFF, 0xFF, 0xAA, 0xAA, 0xA0, 0x5E, 0x7E, 0x0A, 0x5E, 0x7E, 0x0A,
};
// 3 bytes make a 24-dot row, so kPicture's 24 bytes form 8 rows.
constexpr size_t kPictureRow = 3;

// A raw copy of the bytes, for the binary ^GF forms B and C.
std::string Bytes(const std::vector<uint8_t>& v) { return std::string(v.begin(), v.end()); }

// ^GF in each form, and ~DG with ^XG, all at the same place: every one draws
// the same dots. The literal is written by hand, as other software sends it,
// so the test's own encoder is checked too.
TEST(ReadZpl, EveryGraphicEncodingDrawsTheSamePicture) {
  // gf supplies ",total,bytes per row," after each form's first count; for the binary forms that
  // first count is the size as sent, so the zlib case uses the deflated size.
  const std::string size = std::to_string(kPicture.size());
  const std::string gf = "," + size + "," + std::to_string(kPictureRow) + ",";
  const std::vector<uint8_t> deflated = zpltest::Deflate(kPicture);
  const std::string recall = "^XA^PW24^LL10^FO2,1^XGR:PIC.GRF,1,1^FS^PQ1^XZ";
  const std::string dg = "~DGR:PIC.GRF," + size + "," + std::to_string(kPictureRow) + ",";
  struct Case {
    const char* name;
    std::string zpl;
  };
  // place wraps one field at 2,1 on a 24 x 10 label, so every case must render the same expected
  // rows.
  const auto place = [](const std::string& field) { return "^XA^PW24^LL10^FO2,1" + field + "^FS^PQ1^XZ"; };
  // The hand-written data follows the builder's scheme: "KF0" is five F then 0 (FF FF F0), ":"
  // repeats that row, "," is an all-zero row, "81," is 81 then zeros, "0!" is 0 then ones (0F FF
  // FF), and "KA0" is AA AA A0.
  const Case kCases[] = {
      {"A hex", place("^GFA," + size + gf + HexData(kPicture))},
      {"A run-length", place("^GFA," + size + gf + zpltest::CompressedHex(kPicture, kPictureRow))},
      {"A run-length by hand", place("^GFA," + size + gf + "\r\nKF0\r\n:\r\n,\r\n81,\r\n0!\r\nKA0\r\n5E7E0A\r\n:\r\n")},
      {"A B64", place("^GFA," + size + gf + zpltest::B64Data(kPicture))},
      {"A Z64", place("^GFA,40" + gf + Z64Data(kPicture))},
      {"B binary", place("^GFB," + size + gf + Bytes(kPicture))},
      {"C zlib", place("^GFC," + std::to_string(deflated.size()) + gf + Bytes(deflated))},
      {"C Z64", place("^GFC,40" + gf + Z64Data(kPicture))},
      {"lower-case form", place("^GFa," + size + gf + HexData(kPicture))},
      {"DG hex", dg + HexData(kPicture) + recall},
      {"DG run-length", dg + zpltest::CompressedHex(kPicture, kPictureRow) + recall},
      {"DG Z64", dg + Z64Data(kPicture) + recall},
      {"DG with IM", dg + HexData(kPicture) + "^XA^PW24^LL10^FO2,1^IMR:PIC.GRF^FS^XZ"},
  };
  // Shifted right by 2, each 24-dot row loses its last 2 columns; the 8 rows land on rows 1 to 8
  // of the 10.
  const std::vector<std::string> expected = {
      "........................",
      "..####################..",
      "..####################..",
      "........................",
      "..#......#..............",
      "......##################",  // the picture is 24 dots wide: the label clips it
      "..#.#.#.#.#.#.#.#.#.#...",
      "...#.####..######.....#.",
      "...#.####..######.....#.",
      "........................",
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const ReadResult r = ReadZpl(c.zpl);
    ASSERT_TRUE(r.ok()) << Errors(r);
    ASSERT_EQ(r.labels.size(), 1u);
    // Each encoding must be fully drawn, with nothing left in the not-drawn list.
    EXPECT_TRUE(r.notDrawn.empty());
    ASSERT_EQ(r.labels[0].fields.size(), 1u);
    EXPECT_EQ(r.labels[0].fields[0].bitmap->bits, kPicture);
    EXPECT_EQ(DotRows(*r.labels[0].image), expected);
  }
}

// Where a graphic lands: field origin or typeset origin (its bottom left),
// right-justified, shifted by label home and label shift, clipped at the edges.
TEST(ReadZpl, PlacementCommands) {
  // ^GFA,6,6,2 carries kBits as hex: the 16 x 3 graphic.
  const std::string gf = "^GFA,6,6,2," + HexData(kBits);
  struct Case {
    const char* name;
    std::string zpl;
    std::vector<std::string> rows;
  };
  // Every placement case must land the graphic exactly as ^FO3,2 does.
  const std::vector<std::string> at3x2 = {
      "....................", "....................", "...################.", "...#..............#.",
      "...########.........", "....................",
  };
  const auto label = [](const std::string& body) { return "^XA^PW20^LL6" + body + "^XZ"; };
  // For the 3-row graphic, ^FT3,5 puts its top at 5-3 = 2; right-justified ^FO19 puts its left at
  // 19-16 = 3; ^LH2,1 plus ^FO1,1 gives 3,2; ^LS5 (set in an earlier format) moves ^FO8 left to 3;
  // ^LS-2 moves ^FO1 right to 3. Vertical magnification 2 makes the graphic 6 rows tall, so ^FT1,6
  // puts its top at 0. ^LS10 with ^FT2,2 puts it at -8,-1, so only the middle row's right-hand dot
  // shows, at column 15-8 = 7 of row 0.
  const Case kCases[] = {
      {"origin", label("^FO3,2" + gf + "^FS"), at3x2},
      {"typeset origin is the bottom left", label("^FT3,5" + gf + "^FS"), at3x2},
      {"right-justified", label("^FO19,2,1" + gf + "^FS"), at3x2},
      {"label home", label("^LH2,1^FO1,1" + gf + "^FS"), at3x2},
      {"label shift left", "^XA^LS5^XZ" + label("^FO8,2" + gf + "^FS"), at3x2},
      {"label shift right", label("^LS-2^FO1,2" + gf + "^FS"), at3x2},
      {"typeset with magnification", "~DGR:K.GRF,6,2," + HexData(kBits) + label("^FT1,6^XGR:K.GRF,1,2^FS"),
       {".################...", ".################...", ".#..............#...", ".#..............#...",
        ".########...........", ".########..........."}},
      {"clipped at the left and the top", label("^LS10^FT2,2" + gf + "^FS"),
       {".......#............", "....................", "....................", "....................",
        "....................", "...................."}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const ReadResult r = ReadZpl(c.zpl);
    ASSERT_TRUE(r.ok()) << Errors(r);
    ASSERT_EQ(r.labels.size(), 1u);
    EXPECT_EQ(DotRows(*r.labels[0].image), c.rows);
  }
}

// Boxes frame or fill; white ones clear, reversed fields flip.
TEST(ReadZpl, BoxesAndReversedFields) {
  struct Case {
    const char* name;
    const char* body;
    std::vector<std::string> rows;
  };
  // ^GB is width, height, thickness, colour. Thickness 2 on a 4-tall box leaves no hollow; height
  // 0 is raised to the thickness, giving a 2-row line. The white box clears a 3 x 3 block at 2,1.
  // ^FR flips the 4 x 2 box at 2,1 against what is under it: columns 2 and 3 turn white, columns 4
  // and 5 turn black.
  const Case kCases[] = {
      {"frame", "^FO1,1^GB6,4,1^FS", {"........", ".######.", ".#....#.", ".#....#.", ".######.", "........"}},
      {"thick frame fills", "^FO1,1^GB6,4,2^FS", {"........", ".######.", ".######.", ".######.", ".######.", "........"}},
      {"line from the thickness", "^FO0,2^GB8,0,2^FS", {"........", "........", "########", "########", "........", "........"}},
      {"white box clears", "^FO0,0^GB8,6,6^FS^FO2,1^GB3,3,3,W^FS",
       {"########", "##...###", "##...###", "##...###", "########", "########"}},
      {"reversed field flips", "^FO0,0^GB4,6,4^FS^FO2,1^FR^GB4,2,2^FS",
       {"####....", "##..##..", "##..##..", "####....", "####....", "####...."}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const ReadResult r = ReadZpl(std::string("^XA^PW8^LL6") + c.body + "^XZ");
    ASSERT_TRUE(r.ok()) << Errors(r);
    ASSERT_EQ(r.labels.size(), 1u);
    EXPECT_EQ(DotRows(*r.labels[0].image), c.rows);
  }
}

// A label as another label program sends it: its graphics are drawn, its
// text and barcodes are listed, and the label still prints.
TEST(ReadZpl, FieldsThePrinterDrawsAreListedNotFailed) {
  // The ^GFA data "JF" is four F digits, a full 16-dot row, and ":" repeats it, so rows 0 to 2 are
  // black. ^PQ2 gives two labels and the second format one more, three in all. The comment field,
  // the text font settings and the barcode settings add no dots.
  const std::string zpl =
      "^XA^CI28^PW40^LL12^LH0,0\r\n"
      "^FO0,0^GFA,6,6,2,\r\nJF\r\n:\r\n:\r\n^FS\r\n"
      "^FO20,2^A0N,20,20^FDHello^FS\r\n"
      "^BY2^FO4,6^BCN,30,Y,N,N^FD12345^FS\r\n"
      "^FX a comment is no field^FS\r\n"
      "^CFA,10^FT30,11^FDShipped^FS\r\n"
      "^FO30,8^GB5,3,1,B,2^FS\r\n"
      "^PQ2^XZ\r\n"
      "^XA^FO10,20^A0N,30,30^FDOnly text^FS^XZ\r\n";
  const ReadResult r = ReadZpl(zpl);
  ASSERT_TRUE(r.ok()) << Errors(r);
  ASSERT_EQ(r.labels.size(), 3u);
  EXPECT_EQ(r.labels[0].image->Dot(0, 0), true);
  EXPECT_EQ(r.labels[0].image->Dot(15, 2), true);
  EXPECT_EQ(r.labels[0].image->Dot(30, 8), true);   // the box, with its rounding left out
  EXPECT_EQ(r.labels[0].image->Dot(20, 2), false);  // where the text goes
  // A label of nothing but text still prints, as large as the stream says or
  // at least out to its text's origin.
  EXPECT_EQ(r.labels[2].width, 40);
  EXPECT_EQ(r.labels[2].length, 12);
  EXPECT_EQ(r.labels[2].image->DotCount(), 0u);
  const ReadResult alone = ReadZpl("^XA^FO10,20^A0N,30,30^FDOnly text^FS^XZ");
  ASSERT_TRUE(alone.ok()) << Errors(alone);
  ASSERT_EQ(alone.labels.size(), 1u);
  EXPECT_EQ(alone.labels[0].width, 11);
  // The text's origin is at 10,20, and the label stretches to include it: 11 dots wide and 21
  // long.
  EXPECT_EQ(alone.labels[0].length, 21);
  // Entries follow stream order. The ^FX comment adds none, and the box is drawn square with its
  // rounding listed. The second format's text is also listed, though it prints once and the first
  // format's items twice.
  const std::vector<std::string> wanted = {"text field at 20,2 \"Hello\"", "barcode ^BC at 4,6 \"12345\"",
                                           "text field at 30,11 \"Shipped\"", "rounded corners of the box at 30,8",
                                           "text field at 10,20 \"Only text\""};
  ASSERT_EQ(r.notDrawn.size(), wanted.size()) << ::testing::PrintToString(r.notDrawn);
  for (size_t i = 0; i < wanted.size(); ++i) EXPECT_NE(r.notDrawn[i].find(wanted[i]), std::string::npos) << r.notDrawn[i];
}

TEST(ReadZpl, GraphicFieldErrors) {
  struct Case {
    const char* name;
    std::string zpl;
    const char* why;
  };
  const Case kCases[] = {
      {"binary cut short", "^XA^GFB,10,10,2,abc", "cut short: 3 of 10"},
      {"binary count is not the size", "^XA^GFB,4,6,2,abcdef^FS^XZ", "holds 4 bytes"},
      {"unknown form", "^XA^GFD,2,2,1,FFFF^XZ", "none of A, B and C"},
      {"header cut short", "^XA^GFA,2,2^FS^XZ", "^GF header"},
      {"outside a format", "^GFA,2,2,1,FFFF", "outside a format"},
      {"bad run-length data", "^XA^GFA,2,2,1,:FF^FS^XZ", "before its first row"},
      {"rows do not divide", "^XA^GFA,3,3,2,FFFFFF^FS^XZ", "whole number"},
      {"corrupt zlib", "^XA^GFC,4,2,1,abcd^FS^XZ", "corrupt"},
      {"label shift out of range", "^XA^LS10000^XZ", "^LS"},
      {"justification", "^XA^FO1,1,3^XZ", "^FO justification"},
      {"box colour", "^XA^FO1,1^GB5,5,1,R^FS^XZ", "^GB colour"},
      {"box thickness", "^XA^FO1,1^GB5,5,0^FS^XZ", "^GB thickness"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const ReadResult r = ReadZpl(c.zpl);
    ASSERT_FALSE(r.ok());
    EXPECT_NE(Errors(r).find(c.why), std::string::npos) << Errors(r);
  }
}

// A few bytes of run-length data stand for megabytes: the decoding and the
// drawing budgets stop a stream that repeats them.
TEST(ReadZpl, RunLengthBudgets) {
  std::string many = "^XA^PW64^LL64";
  // Each field declares 4096 bytes in a few characters of run-length data, so 20 fields claim
  // 81920 decoded bytes against maxDecodedTotal 40000.
  for (int i = 0; i < 20; ++i) many += "^FO0,0^GFA,4096,4096,8,\r\n,\r\n:\r\n^FS";
  many.resize(many.size());
  Limits decode;
  decode.maxDecodedTotal = 40000;
  EXPECT_NE(Errors(ReadZpl(many + "^XZ", decode)).find("decoding limit"), std::string::npos);

  std::string wide = "^XA^PW64^LL64";
  // Twenty boxes, each as large as the 64 x 64 canvas, against a budget of ten canvases of dots.
  for (int i = 0; i < 20; ++i) wide += "^FO0,0^GB64,64,1^FS";
  Limits draw;
  draw.maxDrawnDots = 64 * 64 * 10;
  const ReadResult r = ReadZpl(wide + "^PQ1^XZ", draw);
  // A label that exceeds the budget is dropped, not emitted half drawn.
  EXPECT_TRUE(r.labels.empty());
  EXPECT_NE(Errors(r).find("drawing limit"), std::string::npos);
}

// Names are trimmed and upper-cased, and get device R: and extension .GRF when these are absent; a
// given device and extension are kept.
TEST(NormaliseObjectName, DefaultsDeviceAndExtension) {
  EXPECT_EQ(kyv::zplreader::NormaliseObjectName("ssgfx000"), "R:SSGFX000.GRF");
  EXPECT_EQ(kyv::zplreader::NormaliseObjectName("E:LOGO.GRF"), "E:LOGO.GRF");
  EXPECT_EQ(kyv::zplreader::NormaliseObjectName(" R:LOGO "), "R:LOGO.GRF");
}

}  // namespace
