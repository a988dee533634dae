// GDI+ behind the metafiles: a memory stream over the bytes, the metafile
// made from it, its header, and drawing into a premultiplied 32-bit bitmap
// over the caller's zeroed buffer.
#include "image/win/metafile_gdiplus.h"

#include <windows.h>
#include <objidl.h>
#include <shlwapi.h>
#include <gdiplus.h>

namespace velk::image {
namespace {

namespace gp = Gdiplus;
namespace flat = Gdiplus::DllExports;

INIT_ONCE gdiplus_once = INIT_ONCE_STATIC_INIT;
// Written once inside start_once and read after InitOnceExecuteOnce returns, which orders the two
// across threads.
int32_t gdiplus_status = -1;

// Returns TRUE even when GDI+ fails to start, so the attempt counts as done and is not repeated;
// the failure lives on in gdiplus_status.
BOOL CALLBACK start_once(PINIT_ONCE, PVOID, PVOID*) {
  gp::GdiplusStartupInput input;
  input.GdiplusVersion = 1;
  input.DebugEventCallback = nullptr;
  input.SuppressBackgroundThread = FALSE;
  input.SuppressExternalCodecs = FALSE;
  ULONG_PTR token = 0;  // not kept: GDI+ runs until the process ends
  gdiplus_status = int32_t(gp::GdiplusStartup(&token, &input, nullptr));
  return TRUE;
}

// Gives 0, kMetafileNoStream or the GDI+ status. On success the caller owns the metafile in out
// and frees it with dispose_metafile; on failure out is null.
int32_t open_metafile_gdiplus(const uint8_t* data, uint32_t size, void** out) {
  *out = nullptr;
  IStream* stream = SHCreateMemStream(data, UINT(size));
  if (!stream) return kMetafileNoStream;
  gp::GpMetafile* metafile = nullptr;
  const gp::GpStatus status = flat::GdipCreateMetafileFromStream(stream, &metafile);
  // The metafile holds its own copy of the records.
  stream->Release();
  if (status != gp::Ok) {
    if (metafile) flat::GdipDisposeImage(metafile);
    return int32_t(status);
  }
  *out = metafile;
  return 0;
}

// frame is written only on success.
int32_t metafile_frame(void* metafile, MetafileFrame* frame) {
  gp::MetafileHeader header{};
  const gp::GpStatus status =
      flat::GdipGetMetafileHeaderFromMetafile(static_cast<gp::GpMetafile*>(metafile), &header);
  if (status != gp::Ok) return int32_t(status);
  *frame = MetafileFrame{header.Width, header.Height, header.DpiX, header.DpiY};
  return 0;
}

// The bitmap is laid straight over pixels, which must hold height rows of width * 4 bytes without
// padding, and width * 4 must fit an INT. Drawing blends onto what the buffer already holds.
int32_t render_metafile_gdiplus(void* metafile, uint32_t width, uint32_t height, const MetafileDrawRect* rect,
                                uint8_t* pixels) {
  gp::GpBitmap* bitmap = nullptr;
  gp::GpStatus status = flat::GdipCreateBitmapFromScan0(INT(width), INT(height), INT(width) * 4,
                                                        PixelFormat32bppPARGB, pixels, &bitmap);
  if (status != gp::Ok) {
    if (bitmap) flat::GdipDisposeImage(bitmap);
    return int32_t(status);
  }
  gp::GpGraphics* graphics = nullptr;
  status = flat::GdipGetImageGraphicsContext(bitmap, &graphics);
  // Each step runs only if the one before succeeded, so status keeps the first failure and the
  // clean-up below serves success and failure alike.
  if (status == gp::Ok) status = flat::GdipSetSmoothingMode(graphics, gp::SmoothingModeAntiAlias);
  if (status == gp::Ok) status = flat::GdipSetTextRenderingHint(graphics, gp::TextRenderingHintAntiAliasGridFit);
  // Places pixel centres at half coordinates, so a rectangle starting at 0 covers whole pixels
  // instead of beginning half a pixel off.
  if (status == gp::Ok) status = flat::GdipSetPixelOffsetMode(graphics, gp::PixelOffsetModeHalf);
  if (status == gp::Ok) status = flat::GdipSetInterpolationMode(graphics, gp::InterpolationModeHighQualityBicubic);
  if (status == gp::Ok)
    status = flat::GdipDrawImageRect(graphics, static_cast<gp::GpMetafile*>(metafile), rect->x, rect->y,
                                     rect->width, rect->height);
  // The graphics object draws on the bitmap and so goes first. The drawn pixels remain, as their
  // memory is the caller's.
  if (graphics) flat::GdipDeleteGraphics(graphics);
  flat::GdipDisposeImage(bitmap);
  return int32_t(status);
}

// A GDI+ metafile is an image, so the image call frees it.
void dispose_metafile(void* metafile) { flat::GdipDisposeImage(static_cast<gp::GpMetafile*>(metafile)); }

// The start function comes first in the table because GDI+ must be running before the other
// entries are called.
const MetafileBackend kGdiplusBackend{start_gdiplus, open_metafile_gdiplus, metafile_frame, render_metafile_gdiplus,
                                      dispose_metafile};

}  // namespace

int32_t start_gdiplus() {
  // Threads that arrive during the first start wait for it, then read the same status.
  InitOnceExecuteOnce(&gdiplus_once, start_once, nullptr, nullptr);
  return gdiplus_status;
}

const MetafileBackend& gdiplus_metafile_backend() { return kGdiplusBackend; }

// The table is static, so the stored pointer stays good for the life of the process.
void install_gdiplus_metafiles() { set_metafile_backend(&kGdiplusBackend); }

}  // namespace velk::image
