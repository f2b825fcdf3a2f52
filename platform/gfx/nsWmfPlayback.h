// Playing Windows metafiles into bitmaps, and the fixed screen that stands in for a display.
//
// These are native functions for the metafile decoder of the document library: they do what
// the system's graphics device interface did for it (the screen's device capabilities, the
// metafile's frame, playing the metafile into a memory bitmap and reading its rows back). Main
// thread only: the metafile library keeps per-process font state.
#ifndef nsWmfPlayback_h
#define nsWmfPlayback_h

#include <cstdint>
#include <vector>

#include "nsError.h"
#include "nscore.h"

// The screen's device capabilities. There is no real display: the screen is fixed at 1920 x 1440
// pixels of 32 bits, no palette, 96 dots per inch (so 508 x 381 millimetres exactly).
struct nsScreenCaps {
  int32_t mHorzRes;     // HORZRES: width in pixels
  int32_t mVertRes;     // VERTRES: height in pixels
  int32_t mHorzSize;    // HORZSIZE: width in millimetres
  int32_t mVertSize;    // VERTSIZE: height in millimetres
  int32_t mBitsPixel;   // BITSPIXEL
  int32_t mPlanes;      // PLANES
  int32_t mRasterCaps;  // RASTERCAPS; RC_PALETTE (0x100) is never set
};

NS_EXPORT const nsScreenCaps& NS_GetScreenCaps();

// A metafile's frame in 0.01 mm, as an enhanced-metafile header gives it.
struct nsWmfFrame {
  int32_t mLeft = 0;
  int32_t mTop = 0;
  int32_t mRight = 0;
  int32_t mBottom = 0;
};

// The frame of a metafile (with or without a placeable header): its first window extent (at the
// window origin set before it, else 0, 0), else the bounds the metafile library scans from the
// drawing. Logical units count as pixels of the screen. Bytes that are no metafile, or one whose
// records run past its bytes: NS_ERROR_FAILURE, with a failure line on "gfx".
NS_EXPORT nsresult NS_WmfGetFrame(const uint8_t* aData, uint32_t aLength, nsWmfFrame* aFrame);

// Plays the metafile into a white aWidth x aHeight bitmap of the screen's depth, stretched from
// its frame to the whole bitmap (a placeable metafile: from the bounds the library scans, as its
// own converter does, since the library draws it in units of its placeable header). aRows gets the bitmap's rows bottom-up, each pixel 0x00RRGGBB
// (in memory: blue, green, red, 0, the layout of a 32-bit device-independent bitmap). Sides from
// 1 to 16384; bytes that the library cannot play (no fonts installed included):
// NS_ERROR_FAILURE, with a failure line on "gfx".
NS_EXPORT nsresult NS_WmfPlay(const uint8_t* aData, uint32_t aLength, uint32_t aWidth, uint32_t aHeight,
                              std::vector<uint32_t>& aRows);

#endif
