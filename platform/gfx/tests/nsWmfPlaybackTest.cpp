// Metafile playback: frames, the played bitmap against libwmf's own converter, and bad bytes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "QmTestSupport.h"
#include "nsWmfPlayback.h"

namespace {

std::string Le16(uint16_t v) { return std::string{char(v & 0xFF), char(v >> 8)}; }
std::string Le32(uint32_t v) { return Le16(uint16_t(v)) + Le16(uint16_t(v >> 16)); }

// A metafile of the given records (function, parameters), with its header and META_EOF.
std::string Metafile(const std::vector<std::pair<uint16_t, std::vector<int16_t>>>& aRecords) {
  std::string body;
  for (const auto& [function, params] : aRecords) {
    body += Le32(uint32_t(3 + params.size())) + Le16(function);
    for (int16_t p : params) body += Le16(uint16_t(p));
  }
  body += Le32(3) + Le16(0);
  std::string header = Le16(1) + Le16(9) + Le16(0x300) + Le32(uint32_t((18 + body.size()) / 2)) + Le16(4) +
                       Le32(10) + Le16(0);
  return header + body;
}

// A white square window with a red rectangle over its left half.
std::string RedLeftHalf(int16_t aWidth, int16_t aHeight) {
  return Metafile({{0x020B, {0, 0}},
                   {0x020C, {aHeight, aWidth}},
                   {0x02FC, {0, 0x00FF, 0, 0}},     // CreateBrushIndirect: solid, red (COLORREF 0x0000FF)
                   {0x012D, {0}},                     // SelectObject 0
                   {0x01FA, {5, 0, 0, 0}},            // CreatePenIndirect: PS_NULL
                   {0x012D, {1}},
                   {0x041B, {aHeight, int16_t(aWidth / 2), 0, 0}}});  // Rectangle: bottom, right, top, left
}

const uint8_t* Bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

TEST(WmfPlaybackTest, FrameIsTheFirstWindowInHundredthsOfMillimetres) {
  const struct {
    std::string mBytes;
    nsWmfFrame mFrame;
  } cases[] = {
      {Metafile({{0x020C, {720, 960}}}), {0, 0, 25400, 19050}},
      {Metafile({{0x020B, {10, 20}}, {0x020C, {96, 192}}, {0x020C, {1, 1}}}), {529, 265, 5609, 2805}},
  };
  for (const auto& c : cases) {
    nsWmfFrame frame;
    ASSERT_EQ(NS_WmfGetFrame(Bytes(c.mBytes), uint32_t(c.mBytes.size()), &frame), NS_OK);
    EXPECT_EQ(frame.mLeft, c.mFrame.mLeft);
    EXPECT_EQ(frame.mTop, c.mFrame.mTop);
    EXPECT_EQ(frame.mRight, c.mFrame.mRight);
    EXPECT_EQ(frame.mBottom, c.mFrame.mBottom);
  }
}

TEST(WmfPlaybackTest, BadBytesFail) {
  std::string good = RedLeftHalf(100, 100);
  std::string runsPast = good;
  runsPast[18] = char(0x40);  // the first record claims more words than there are
  const std::string cases[] = {"", "not a metafile at all", good.substr(0, 17), runsPast};
  for (const std::string& bytes : cases) {
    nsWmfFrame frame;
    EXPECT_EQ(NS_WmfGetFrame(Bytes(bytes), uint32_t(bytes.size()), &frame), NS_ERROR_FAILURE);
    std::vector<uint32_t> rows;
    EXPECT_NE(NS_WmfPlay(Bytes(bytes), uint32_t(bytes.size()), 16, 16, rows), NS_OK);
  }
  std::vector<uint32_t> rows;
  EXPECT_EQ(NS_WmfPlay(Bytes(good), uint32_t(good.size()), 0, 16, rows), NS_ERROR_INVALID_ARG);
}

TEST(WmfPlaybackTest, PlaysBottomUpOntoWhite) {
  std::string wmf = RedLeftHalf(100, 100);
  std::vector<uint32_t> rows;
  ASSERT_EQ(NS_WmfPlay(Bytes(wmf), uint32_t(wmf.size()), 40, 20, rows), NS_OK);
  ASSERT_EQ(rows.size(), 40u * 20u);
  // Left half red, right half white, in every row; the reserved byte stays 0.
  for (uint32_t y : {1u, 10u, 18u}) {
    EXPECT_EQ(rows[y * 40 + 5], 0xFF0000u) << y;
    EXPECT_EQ(rows[y * 40 + 35], 0xFFFFFFu) << y;
  }
}

// Reads a PNG's pixels with PIL as "R G B" lines.
std::vector<uint32_t> PilPixels(const std::string& aPath, int* aWidth, int* aHeight) {
  qmtest::CommandResult r = qmtest::RunCommand(
      {"/usr/bin/python3", "-c",
       "import sys\nfrom PIL import Image\nim=Image.open(sys.argv[1]).convert('RGBA')\n"
       "bg=Image.new('RGBA',im.size,(255,255,255,255))\nim=Image.alpha_composite(bg,im).convert('RGB')\n"
       "print(im.size[0],im.size[1])\nprint(' '.join('%d'%((r<<16)|(g<<8)|b) for r,g,b in im.getdata()))",
       aPath});
  std::vector<uint32_t> pixels;
  if (r.exitCode != 0) return pixels;
  const char* p = r.out.c_str();
  char* end = nullptr;
  *aWidth = int(std::strtol(p, &end, 10));
  *aHeight = int(std::strtol(end, &end, 10));
  for (;;) {
    p = end;
    long v = std::strtol(p, &end, 10);
    if (end == p) break;
    pixels.push_back(uint32_t(v));
  }
  return pixels;
}

TEST(WmfPlaybackTest, PixelsNearLibwmfsConverter) {
  QM_REQUIRE_PROGRAM("wmf2gd");
  QM_REQUIRE(qmtest::PathExists("/usr/bin/python3"), "/usr/bin/python3 is missing");
  QM_REQUIRE_TESTDATA("libwmf/examples/formula1.wmf");
  qmtest::TempDir dir;
  // Placeable metafiles are played from the bounds the library scans, as its converter does.
  for (const char* name : {"formula1.wmf", "arrow01.wmf"}) {
    const std::string path = qmtest::TestDataDir() + "/libwmf/examples/" + name;
    const std::string wmf = qmtest::ReadFile(path);
    const std::string png = dir / (std::string(name) + ".png");
    ASSERT_EQ(qmtest::RunCommand({"wmf2gd", "-t", "png", "-o", png, path}).exitCode, 0);
    int width = 0, height = 0;
    std::vector<uint32_t> reference = PilPixels(png, &width, &height);
    ASSERT_EQ(reference.size(), size_t(width) * height) << name;
    std::vector<uint32_t> rows;
    ASSERT_EQ(NS_WmfPlay(Bytes(wmf), uint32_t(wmf.size()), uint32_t(width), uint32_t(height), rows), NS_OK);
    double difference = 0;
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        uint32_t a = rows[size_t(height - 1 - y) * width + x], b = reference[size_t(y) * width + x];
        for (int shift : {0, 8, 16}) difference += std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF));
      }
    }
    EXPECT_LT(difference / (3.0 * width * height), 2.0) << name;
  }
}

}  // namespace
