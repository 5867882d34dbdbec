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


std::string Errors(const ReadResult& r) {
  std::string all;
  for (const auto& e : r.errors) all += e + "\n";
  return all;
}

// Both download forms give the same label, placed at ^FO on a ^PW x ^LL canvas.
TEST(ReadZpl, PlacesGraphicAtFieldOrigin) {
  for (const std::string& data : {HexData(kBits), Z64Data(kBits)}) {
    SCOPED_TRACE(data.substr(0, 6));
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
    EXPECT_EQ(l.fields[0].bitmap->width, 16);
    EXPECT_EQ(l.fields[0].bitmap->height, 3);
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
  EXPECT_EQ(DotRows(*r.labels[0].image), (std::vector<std::string>{"........", "....####"}));
}

TEST(ReadZpl, LabelHomeShiftsFields) {
  const std::string s = "^XA^LH2,1^XZ" + Page(24, 8, Download(kBits, 2, HexData(kBits)), 3, 2, "1");
  const ReadResult r = ReadZpl(s);
  ASSERT_TRUE(r.ok()) << Errors(r);
  EXPECT_EQ(r.labels[0].fields[0].x, 5);
  EXPECT_EQ(r.labels[0].fields[0].y, 3);
  EXPECT_TRUE(r.labels[0].image->Dot(5, 3));
  EXPECT_FALSE(r.labels[0].image->Dot(4, 3));
}

TEST(ReadZpl, MirrorAndInvertedOrientation) {
  const std::vector<uint8_t> dot = {0x80};  // one dot at the graphic's top left
  struct Case {
    const char* setup;
    int x, y;
  };
  const Case kCases[] = {{"^PMN^PON", 1, 1}, {"^PMY", 8, 1}, {"^POI", 8, 4}, {"^PMY^POI", 1, 4}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.setup);
    const std::string s = std::string("^XA") + c.setup + "^XZ" + Page(10, 6, Download(dot, 1, HexData(dot)), 1, 1, "1");
    const ReadResult r = ReadZpl(s);
    ASSERT_TRUE(r.ok()) << Errors(r);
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
  const Case kCases[] = {
      {"C", "3,0,3,Y", "..."},  {"C", "2,1,1,Y", "cc"},  {"C", "3,3,1,Y", "..c"}, {"C", "1,0,1,Y", "."},
      {"C", "4,2,1,N", ".b.b"}, {"C", "1,1,1,N", "b"},  {"T", "2,1,1,Y", ".."},  {"T", "2,1,1,N", "pp"},
      {"C", "10,5,1,Y", "....c....c"}, {"C", "0,0,1,Y", ""}, {"C", "", "."},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.mode) + " " + c.pq);
    const std::string s = std::string("^XA^MM") + c.mode + "\r\n^XZ\r\n" +
                          Page(16, 3, Download(kBits, 2, Z64Data(kBits)), 0, 0, c.pq);
    const ReadResult r = ReadZpl(s);
    ASSERT_TRUE(r.ok()) << Errors(r);
    std::string got;
    for (size_t i = 0; i < r.labels.size(); ++i) {
      const Label& l = r.labels[i];
      got.push_back(l.cut && l.pause ? 'b' : l.cut ? 'c' : l.pause ? 'p' : '.');
      EXPECT_EQ(l.copy, static_cast<long>(i + 1));
      EXPECT_EQ(l.image, r.labels[0].image);  // copies share one picture
      EXPECT_EQ(l.printMode, c.mode[0]);
    }
    EXPECT_EQ(got, c.cuts);
  }
}

TEST(ReadZpl, PagesInSequence) {
  const std::vector<uint8_t> other = {0x0F, 0xF0, 0x00, 0x00, 0x00, 0x01};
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
  EXPECT_FALSE(r.labels[1].cut);
  EXPECT_TRUE(r.labels[2].cut);
  EXPECT_NE(r.labels[0].format, r.labels[2].format);
}

TEST(ReadZpl, RfidRecordTravelsWithTheLabels) {
  const std::string record = std::string("\xFF\x09\x60\x01\x01\xFF\x04\xFF\x01" "A^C", 12);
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
  const ReadResult plain = ReadZpl(Page(16, 3, Download(kBits, 2, HexData(kBits)), 0, 0, "1"));
  EXPECT_FALSE(plain.labels.at(0).hasRfid);
}

TEST(ReadZpl, SetupFormatsPrintNothing) {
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
  const std::string wrongCrc = crc == "0000" ? "0001" : "0000";
  const std::string dl = Download(kBits, 2, HexData(kBits));
  struct Case {
    const char* name;
    std::string zpl;
    const char* why;
  };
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
    ASSERT_FALSE(r.ok());
    EXPECT_NE(Errors(r).find(c.why), std::string::npos) << Errors(r);
  }
}

TEST(ReadZpl, SizeLimits) {
  Limits small;
  small.maxGraphicBytes = 4;
  EXPECT_NE(Errors(ReadZpl(Download(kBits, 2, HexData(kBits)), small)).find("~DG total"), std::string::npos);

  Limits canvas;
  canvas.maxCanvasBytes = 100;
  const std::string page = Page(200, 200, Download(kBits, 2, HexData(kBits)), 0, 0, "1");
  EXPECT_NE(Errors(ReadZpl(page, canvas)).find("image size limit"), std::string::npos);

  Limits labels;
  labels.maxLabels = 5;
  const ReadResult many = ReadZpl(Page(16, 3, Download(kBits, 2, HexData(kBits)), 0, 0, "99999999"), labels);
  EXPECT_EQ(many.labels.size(), 5u);
  EXPECT_NE(Errors(many).find("more than 5 labels"), std::string::npos);

  Limits store;
  store.maxStoredBytes = 10;
  const std::string two = Download(kBits, 2, HexData(kBits)) + "~DGR:OTHER.GRF,6,2," + HexData(kBits);
  EXPECT_NE(Errors(ReadZpl(two, store)).find("store limit"), std::string::npos);
  // Replacing a graphic under the same name frees the old one.
  EXPECT_TRUE(ReadZpl(Download(kBits, 2, HexData(kBits)) + Download(kBits, 2, HexData(kBits)), store).ok());
}

// Every prefix of a valid job either reads cleanly (it ends between formats)
// or says what is missing; none crashes or reads out of bounds.
TEST(ReadZpl, TruncatedInputNeverCrashes) {
  const std::string rfid = std::string("\xFF\x09\x60\x01\x01\xFF\x04\xFF\x01" "ABC", 12);
  const std::string job = rfid + "^XA^MMC^XZ" + Page(16, 3, Download(kBits, 2, Z64Data(kBits)), 2, 1, "3,1,1,Y") +
                          rfid + Page(16, 3, Download(kBits, 2, HexData(kBits)), 0, 0, "1");
  ASSERT_TRUE(ReadZpl(job).ok());
  size_t failures = 0;
  for (size_t n = 0; n < job.size(); ++n) {
    const ReadResult r = ReadZpl(job.substr(0, n));
    if (!r.ok()) ++failures;
    EXPECT_LE(r.labels.size(), 4u);
  }
  EXPECT_GT(failures, job.size() / 2);
}

// Random damage to a valid job: a smoke test for the sanitizer build.
TEST(ReadZpl, MutatedInputNeverCrashes) {
  const std::string job = "^XA^MMC^LH1,1^XZ" + Page(40, 9, Download(kBits, 2, Z64Data(kBits)), 30, 7, "3,1,1,Y") +
                          Page(16, 3, Download(kBits, 2, HexData(kBits)), 0, 0, "2,2,1,N");
  std::mt19937 rng(12345);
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
      if (s.empty()) s = "^";
    }
    Limits limits;
    limits.maxCanvasBytes = 1 << 20;
    const ReadResult r = ReadZpl(s, limits);
    for (const Label& l : r.labels) {
      ASSERT_TRUE(l.image);
      EXPECT_EQ(l.image->bits.size(), l.image->bytesPerRow * static_cast<size_t>(l.image->height));
    }
  }
}

TEST(NormaliseObjectName, DefaultsDeviceAndExtension) {
  EXPECT_EQ(kyv::zplreader::NormaliseObjectName("ssgfx000"), "R:SSGFX000.GRF");
  EXPECT_EQ(kyv::zplreader::NormaliseObjectName("E:LOGO.GRF"), "E:LOGO.GRF");
  EXPECT_EQ(kyv::zplreader::NormaliseObjectName(" R:LOGO "), "R:LOGO.GRF");
}

}  // namespace
