// Metafile playback on libwmf's gd device, into memory.
#include "nsWmfPlayback.h"

#include <libwmf/api.h>
#include <libwmf/gd.h>
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "nsLogSink.h"

namespace {

constexpr nsScreenCaps kScreen = {1920, 1440, 508, 381, 32, 1, 0};

// Hundredths of a millimetre per screen pixel at 96 dots per inch.
constexpr double kFramePerPixel = 2540.0 / 96.0;
constexpr uint32_t kMaxSide = 16384;

constexpr uint32_t kPlaceableKey = 0x9AC6CDD7u;
constexpr uint32_t kPlaceableSize = 22;
constexpr uint32_t kMetaHeaderSize = 18;
constexpr uint16_t kMetaEof = 0x0000;
constexpr uint16_t kMetaSetWindowOrg = 0x020B;
constexpr uint16_t kMetaSetWindowExt = 0x020C;

void FailureLine(const char* aFunction, int32_t aLine, std::string_view aWhat) {
  NS_LogFailureWithCode("gfx", __FILE__, aLine, aFunction, aWhat, NS_ERROR_FAILURE);
}

uint16_t ReadU16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
int16_t ReadI16(const uint8_t* p) { return int16_t(ReadU16(p)); }
uint32_t ReadU32(const uint8_t* p) { return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24); }

bool IsPlaceable(const uint8_t* aData, uint32_t aLength) { return aLength >= 4 && ReadU32(aData) == kPlaceableKey; }

struct LogicalRect {
  double mLeft = 0, mTop = 0, mRight = 0, mBottom = 0;
};

// Where the records start: after the placeable header, when there is one, and the metafile
// header, whose size field counts in 16-bit words. 0 for bytes that are no metafile.
uint32_t RecordsStart(const uint8_t* aData, uint32_t aLength) {
  uint32_t pos = 0;
  if (IsPlaceable(aData, aLength)) pos = kPlaceableSize;
  if (aLength < pos + kMetaHeaderSize) return 0;
  const uint16_t type = ReadU16(aData + pos);
  const uint32_t headerWords = ReadU16(aData + pos + 2);
  if ((type != 1 && type != 2) || headerWords != kMetaHeaderSize / 2) return 0;
  return pos + kMetaHeaderSize;
}

// Walks the records up to META_EOF or the end of the bytes for the first window extent. Each
// record is at least 3 words long and must lie within the bytes, so the walk ends.
enum class WindowScan { kFound, kNone, kDamaged };
WindowScan FindWindow(const uint8_t* aData, uint32_t aLength, LogicalRect* aRect) {
  uint32_t pos = RecordsStart(aData, aLength);
  if (!pos) return WindowScan::kDamaged;
  double orgX = 0, orgY = 0;
  while (pos + 6 <= aLength) {
    const uint64_t bytes = uint64_t(ReadU32(aData + pos)) * 2;
    const uint16_t function = ReadU16(aData + pos + 4);
    if (function == kMetaEof) return WindowScan::kNone;
    if (bytes < 6 || pos + bytes > aLength) return WindowScan::kDamaged;
    if ((function == kMetaSetWindowOrg || function == kMetaSetWindowExt) && bytes >= 10) {
      // The parameters stand in reverse order: y, then x.
      const double y = ReadI16(aData + pos + 6);
      const double x = ReadI16(aData + pos + 8);
      if (function == kMetaSetWindowOrg) {
        orgX = x;
        orgY = y;
      } else {
        *aRect = {orgX, orgY, orgX + x, orgY + y};
        return WindowScan::kFound;
      }
    }
    pos += uint32_t(bytes);
  }
  return WindowScan::kNone;
}

// One libwmf player over a copy of the bytes, its messages off, drawing with the gd device.
class Player {
 public:
  Player(const uint8_t* aData, uint32_t aLength) : mBytes(aData, aData + aLength) {}
  ~Player() {
    if (mApi) wmf_api_destroy(mApi);
  }
  Player(const Player&) = delete;
  Player& operator=(const Player&) = delete;

  // Opens and scans the metafile; false with the reason in *aWhy.
  bool Open(const char** aWhy) {
    wmfAPI_Options options;
    std::memset(&options, 0, sizeof(options));
    options.function = wmf_gd_function;
    const unsigned long flags = WMF_OPT_FUNCTION | WMF_OPT_IGNORE_NONFATAL | WMF_OPT_NO_ERROR | WMF_OPT_NO_DEBUG;
    if (wmf_api_create(&mApi, flags, &options) != wmf_E_None || !mApi) {
      // Also what a machine without the metafile fonts gets: libwmf loads them on creation.
      *aWhy = "the metafile library could not start (are its fonts installed?)";
      return false;
    }
    if (wmf_mem_open(mApi, mBytes.data(), long(mBytes.size())) != wmf_E_None) {
      *aWhy = "the metafile library could not open the bytes";
      return false;
    }
    if (wmf_scan(mApi, 0, &mBounds) != wmf_E_None) {
      *aWhy = "the metafile library could not read the records";
      return false;
    }
    return true;
  }

  wmfAPI* api() const { return mApi; }
  const wmfD_Rect& bounds() const { return mBounds; }

 private:
  std::vector<uint8_t> mBytes;
  wmfAPI* mApi = nullptr;
  wmfD_Rect mBounds{};
};

int CollectPng(void* aContext, char* aBuffer, int aLength) {
  static_cast<std::string*>(aContext)->append(aBuffer, size_t(aLength));
  return aLength;
}

}  // namespace

const nsScreenCaps& NS_GetScreenCaps() { return kScreen; }

nsresult NS_WmfGetFrame(const uint8_t* aData, uint32_t aLength, nsWmfFrame* aFrame) {
  if (!aData || !aFrame) return NS_ERROR_NULL_POINTER;
  LogicalRect rect;
  switch (FindWindow(aData, aLength, &rect)) {
    case WindowScan::kDamaged:
      FailureLine(__func__, __LINE__, "no metafile, or its records run past its bytes");
      return NS_ERROR_FAILURE;
    case WindowScan::kNone: {
      Player player(aData, aLength);
      const char* why = nullptr;
      if (!player.Open(&why)) {
        FailureLine(__func__, __LINE__, why);
        return NS_ERROR_FAILURE;
      }
      rect = {player.bounds().TL.x, player.bounds().TL.y, player.bounds().BR.x, player.bounds().BR.y};
      break;
    }
    case WindowScan::kFound:
      break;
  }
  auto frame = [](double aValue) { return int32_t(std::lround(aValue * kFramePerPixel)); };
  aFrame->mLeft = frame(rect.mLeft);
  aFrame->mTop = frame(rect.mTop);
  aFrame->mRight = frame(rect.mRight);
  aFrame->mBottom = frame(rect.mBottom);
  return NS_OK;
}

nsresult NS_WmfPlay(const uint8_t* aData, uint32_t aLength, uint32_t aWidth, uint32_t aHeight,
                    std::vector<uint32_t>& aRows) {
  if (!aData) return NS_ERROR_NULL_POINTER;
  if (aWidth < 1 || aHeight < 1 || aWidth > kMaxSide || aHeight > kMaxSide) return NS_ERROR_INVALID_ARG;
  if (!RecordsStart(aData, aLength)) {
    FailureLine(__func__, __LINE__, "no metafile");
    return NS_ERROR_FAILURE;
  }
  Player player(aData, aLength);
  const char* why = nullptr;
  if (!player.Open(&why)) {
    FailureLine(__func__, __LINE__, why);
    return NS_ERROR_FAILURE;
  }
  std::string png;
  wmf_gd_t* device = WMF_GD_GetData(player.api());
  device->type = wmf_gd_png;
  // Memory output with a buffer of our own: the device hands the file to the sink.
  device->flags = (device->flags & ~WMF_GD_OUTPUT_FILE) | WMF_GD_OUTPUT_MEMORY | WMF_GD_OWN_BUFFER;
  device->sink.context = &png;
  device->sink.function = CollectPng;
  device->width = aWidth;
  device->height = aHeight;
  // The frame is stretched over the bitmap, not the drawing: a picture that leaves part of its
  // window empty keeps that part white. The library draws a bare metafile in its logical units,
  // where the window can be placed; a placeable one it scales by the placeable header's box, so
  // that one is framed by the bounds the library scanned, as its own converter does.
  wmfD_Rect bounds = player.bounds();
  LogicalRect window;
  if (!IsPlaceable(aData, aLength) && FindWindow(aData, aLength, &window) == WindowScan::kFound &&
      window.mRight != window.mLeft &&
      window.mBottom != window.mTop) {
    bounds.TL.x = float(std::min(window.mLeft, window.mRight));
    bounds.TL.y = float(std::min(window.mTop, window.mBottom));
    bounds.BR.x = float(std::max(window.mLeft, window.mRight));
    bounds.BR.y = float(std::max(window.mTop, window.mBottom));
  }
  device->bbox = bounds;
  if (wmf_play(player.api(), 0, &bounds) != wmf_E_None || png.empty()) {
    FailureLine(__func__, __LINE__, "the metafile library could not play the records");
    return NS_ERROR_FAILURE;
  }

  png_image image;
  std::memset(&image, 0, sizeof(image));
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) {
    FailureLine(__func__, __LINE__, "the played bitmap could not be read back");
    return NS_ERROR_FAILURE;
  }
  image.format = PNG_FORMAT_BGRA;
  std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
  if (image.width != aWidth || image.height != aHeight ||
      !png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
    png_image_free(&image);
    FailureLine(__func__, __LINE__, "the played bitmap could not be read back");
    return NS_ERROR_FAILURE;
  }
  // The device leaves undrawn pixels transparent; the bitmap is white below the drawing.
  aRows.assign(size_t(aWidth) * aHeight, 0);
  for (uint32_t y = 0; y < aHeight; ++y) {
    const uint8_t* row = pixels.data() + size_t(y) * aWidth * 4;
    uint32_t* out = aRows.data() + size_t(aHeight - 1 - y) * aWidth;
    for (uint32_t x = 0; x < aWidth; ++x) {
      const uint8_t* p = row + size_t(x) * 4;
      const uint32_t a = p[3];
      auto over = [a](uint32_t c) { return (c * a + 255 * (255 - a) + 127) / 255; };
      out[x] = (over(p[2]) << 16) | (over(p[1]) << 8) | over(p[0]);
    }
  }
  return NS_OK;
}
