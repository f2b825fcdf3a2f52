// Image tools: BMP files decoded by gdk-pixbuf's loader, PNG files written by libpng.
#include "nsImageTools.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <png.h>

#include <cstring>

#include "RefPtr.h"
#include "nsCOMPtr.h"
#include "nsMemory.h"
#include "nsNetUtil.h"
#include "nsStreamUtils.h"

namespace {

// Bounds on what a decoder is handed and what it may make: a file the callers produce is a few
// hundred kilobytes, so these only stop a hostile file from costing gigabytes.
constexpr uint32_t kMaxEncodedBytes = 64u << 20;
// 1 << 26 is 67,108,864 pixels, for example 8192 x 8192, or 256 MiB at four bytes each. Both the
// decoder and EncodePng compare against it, and the 64-bit type goes with products computed in 64
// bits.
constexpr int64_t kMaxPixels = int64_t(1) << 26;

// Ignores case but wants the whole string: "IMAGE/BMP" matches, "image/bmp; x" does not. The
// length test comes first, so strncasecmp never reads past the end of aType.
bool SameType(const nsACString& aType, const char* aWanted) {
  return aType.Length() == std::strlen(aWanted) &&
         strncasecmp(aType.BeginReading(), aWanted, aType.Length()) == 0;
}

// Sets aContainer only when it returns NS_OK. NS_ERROR_NOT_AVAILABLE means gdk-pixbuf offers no
// loader for the type; every later failure is NS_ERROR_FAILURE.
nsresult DecodeWithPixbuf(const char* aLoaderType, const uint8_t* aData, uint32_t aLength,
                          RefPtr<nsImageContainer>& aContainer) {
  GError* error = nullptr;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type(aLoaderType, &error);
  if (!loader) {
    if (error) g_error_free(error);
    return NS_ERROR_NOT_AVAILABLE;
  }
  bool ok = gdk_pixbuf_loader_write(loader, aData, aLength, &error);
  // GLib wants an error pointer to be null before it is passed on, so a write error is freed and
  // reset before the close.
  if (error) {
    g_error_free(error);
    error = nullptr;
  }
  // Close even after a failed write: the loader must be closed before it is released.
  ok = gdk_pixbuf_loader_close(loader, ok ? &error : nullptr) && ok;
  if (error) g_error_free(error);
  // The pixbuf is borrowed from the loader, so its pixels must be copied out before the loader is
  // released below.
  GdkPixbuf* pixbuf = ok ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
  nsresult rv = NS_ERROR_FAILURE;
  if (pixbuf && gdk_pixbuf_get_colorspace(pixbuf) == GDK_COLORSPACE_RGB &&
      gdk_pixbuf_get_bits_per_sample(pixbuf) == 8) {
    const int width = gdk_pixbuf_get_width(pixbuf);
    const int height = gdk_pixbuf_get_height(pixbuf);
    const int channels = gdk_pixbuf_get_n_channels(pixbuf);
    const bool alpha = gdk_pixbuf_get_has_alpha(pixbuf);
    const int stride = gdk_pixbuf_get_rowstride(pixbuf);
    // The product is taken in 64 bits because 65536 x 65536 would overflow an int. The channel
    // test guarantees that p[0] to p[2], and p[3] when there is alpha, lie within the pixel.
    if (width > 0 && height > 0 && int64_t(width) * height <= kMaxPixels && channels >= (alpha ? 4 : 3)) {
      const guint8* base = gdk_pixbuf_read_pixels(pixbuf);
      std::vector<uint32_t> pixels(size_t(width) * height);
      for (int y = 0; y < height; ++y) {
        // Rows are stepped by the stride, not by width * channels, since gdk-pixbuf may pad the
        // end of a row.
        const guint8* row = base + size_t(y) * stride;
        for (int x = 0; x < width; ++x) {
          const guint8* p = row + size_t(x) * channels;
          uint32_t a = alpha ? p[3] : 0xFF;
          // gdk-pixbuf stores the bytes as red, green, blue and perhaps alpha. Bytes 12 34 56
          // (hex) without alpha become 0xFF123456.
          pixels[size_t(y) * width + x] = (a << 24) | (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
        }
      }
      aContainer = new nsImageContainer(width, height, std::move(pixels));
      rv = NS_OK;
    }
  }
  // Reached on success and failure alike once the loader exists; this also drops the loader's hold
  // on the pixbuf.
  g_object_unref(loader);
  return rv;
}

}  // namespace

NS_IMPL_ISUPPORTS(nsImageContainer, imgIContainer)

nsImageContainer::nsImageContainer(int32_t aWidth, int32_t aHeight, std::vector<uint32_t> aPixels)
    : mWidth(aWidth), mHeight(aHeight), mPixels(std::move(aPixels)) {}

NS_IMETHODIMP nsImageContainer::GetWidth(int32_t* aWidth) {
  if (!aWidth) return NS_ERROR_NULL_POINTER;
  *aWidth = mWidth;
  return NS_OK;
}

NS_IMETHODIMP nsImageContainer::GetHeight(int32_t* aHeight) {
  if (!aHeight) return NS_ERROR_NULL_POINTER;
  *aHeight = mHeight;
  return NS_OK;
}

NS_IMETHODIMP nsImageContainer::GetPixels(const uint32_t** aPixels) {
  if (!aPixels) return NS_ERROR_NULL_POINTER;
  *aPixels = mPixels.data();
  return NS_OK;
}

NS_IMPL_ISUPPORTS(nsImageTools, imgITools)

NS_IMETHODIMP nsImageTools::DecodeImage(nsIInputStream* aStream, const nsACString& aMimeType,
                                        imgIContainer** aContainer) {
  if (!aStream || !aContainer) return NS_ERROR_NULL_POINTER;
  if (!SameType(aMimeType, "image/bmp")) return NS_ERROR_NOT_AVAILABLE;
  uint64_t available = 0;
  nsresult rv = aStream->Available(&available);
  if (NS_FAILED(rv)) return rv;
  // The upper bound also keeps the casts of available to uint32_t lossless. An empty stream fails
  // here, before any loader is made.
  if (available == 0 || available > kMaxEncodedBytes) return NS_ERROR_FAILURE;
  void* buffer = nullptr;
  rv = NS_ReadInputStreamToBuffer(aStream, &buffer, uint32_t(available));
  if (NS_FAILED(rv)) return rv;
  RefPtr<nsImageContainer> container;
  rv = DecodeWithPixbuf("bmp", static_cast<const uint8_t*>(buffer), uint32_t(available), container);
  // Freed before the result is looked at, so a failed decode releases the buffer too; the
  // container has its own copy of the pixels.
  NS_Free(buffer);
  if (NS_FAILED(rv)) return rv;
  *aContainer = container.forget().take();
  return NS_OK;
}

// Works in three steps: choose RGB or RGBA, unpack the pixels into bytes, then have libpng write
// into aOut. Bad arguments leave aOut as it was.
nsresult nsImageTools::EncodePng(int32_t aWidth, int32_t aHeight, const uint32_t* aPixels,
                                 std::vector<uint8_t>& aOut) {
  if (aWidth <= 0 || aHeight <= 0 || !aPixels || int64_t(aWidth) * aHeight > kMaxPixels) return NS_ERROR_INVALID_ARG;
  const size_t count = size_t(aWidth) * aHeight;
  bool opaque = true;
  // Stops at the first pixel that is not fully opaque; a single 0x80FF0000 makes the whole file
  // RGBA.
  for (size_t i = 0; i < count && opaque; ++i) opaque = (aPixels[i] >> 24) == 0xFF;
  // An opaque image is written without an alpha channel, as a screen capture would be.
  const int channels = opaque ? 3 : 4;
  std::vector<uint8_t> rows(count * channels);
  for (size_t i = 0; i < count; ++i) {
    uint32_t p = aPixels[i];
    // Rows follow each other without padding, so pixel 2 of an opaque image starts at byte 6.
    // Shifting the channels out gives red, green, blue order on any byte order of the machine.
    uint8_t* out = &rows[i * channels];
    out[0] = uint8_t(p >> 16);
    out[1] = uint8_t(p >> 8);
    out[2] = uint8_t(p);
    if (!opaque) out[3] = uint8_t(p >> 24);
  }
  png_image image;
  // libpng's simplified API needs the structure zeroed and its version set before the first call.
  std::memset(&image, 0, sizeof(image));
  image.version = PNG_IMAGE_VERSION;
  image.width = png_uint_32(aWidth);
  image.height = png_uint_32(aHeight);
  image.format = opaque ? PNG_FORMAT_RGB : PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  // With no buffer given, this call only works out the size of the file. The 0 after rows.data()
  // is the row stride and tells libpng that the rows are tightly packed.
  if (!png_image_write_to_memory(&image, nullptr, &size, 0, rows.data(), 0, nullptr) || size == 0) {
    png_image_free(&image);
    return NS_ERROR_FAILURE;
  }
  aOut.resize(size);
  if (!png_image_write_to_memory(&image, aOut.data(), &size, 0, rows.data(), 0, nullptr)) {
    png_image_free(&image);
    aOut.clear();
    return NS_ERROR_FAILURE;
  }
  // The second call sets size to the bytes it really wrote, so aOut ends exactly where the file
  // does.
  aOut.resize(size);
  return NS_OK;
}

NS_IMETHODIMP nsImageTools::EncodeImage(imgIContainer* aContainer, const nsACString& aMimeType,
                                        nsIInputStream** aStream) {
  if (!aContainer || !aStream) return NS_ERROR_NULL_POINTER;
  if (!SameType(aMimeType, "image/png")) return NS_ERROR_NOT_AVAILABLE;
  int32_t width = 0, height = 0;
  const uint32_t* pixels = nullptr;
  // Goes through the interface alone, so any imgIContainer will do, not just the ones made here.
  // The pixels stay the container's and are only read during this call.
  nsresult rv = aContainer->GetWidth(&width);
  if (NS_SUCCEEDED(rv)) rv = aContainer->GetHeight(&height);
  if (NS_SUCCEEDED(rv)) rv = aContainer->GetPixels(&pixels);
  if (NS_FAILED(rv)) return rv;
  std::vector<uint8_t> png;
  rv = EncodePng(width, height, pixels, png);
  if (NS_FAILED(rv)) return rv;
  // The stream must copy the bytes, because png is destroyed when this method returns.
  return NS_NewByteInputStream(aStream, reinterpret_cast<const char*>(png.data()), int32_t(png.size()),
                               NS_ASSIGNMENT_COPY);
}
