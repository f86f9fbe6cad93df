// Pictures of the studio's archives: decoded to RGBA, or made into the PNG
// file qrvunpack -png writes, by the codec and within the tools' pixel
// budget.
#include <string>

#include "archive.h"
#include "output.h"
#include "studio.h"
#include "workspace.h"
#include "zgi.h"

using namespace qrv_studio;

namespace {

// Entry `index`'s bytes in `data`, and the name qrvunpack gives its file
// (which names it in messages, and a PNG's comment). False, said, when the
// entry cannot be read.
bool ReadEntry(int handle, int index, std::string& data, std::string& fileName,
               QRVStudioResult& result) {
  if (!ReadResource(handle, index, data, result)) return false;
  const Archive* archive = FindArchive(handle);
  fileName = MakePathnameForResourceFile(archive->toc.entries[index], index,
                                         GetFileBasename(archive->name), std::string());
  return true;
}

}  // namespace

QRVStudioResult* qrv_studio_picture_rgba(int handle, int index) {
  return Call(ArchiveDirectory(handle), [&](QRVStudioResult& result) {
    std::string data;
    std::string name;
    if (!ReadEntry(handle, index, data, name, result)) return;
    RGBA_Pixmap8 pixmap;
    if (!ZGIDecodeResource(reinterpret_cast<const unsigned char*>(data.data()), data.size(),
                           name.c_str(), ZGI_DEFAULT_MAX_PIXELS, pixmap)) {
      result.status = QRV_STATUS_INPUT_FAILED;
      return;
    }
    result.width = pixmap.width;
    result.height = pixmap.height;
    result.offsetX = pixmap.offsetX;
    result.offsetY = pixmap.offsetY;
    result.colors = static_cast<int>(pixmap.paletteCount);
    try {
      result.data.assign(reinterpret_cast<const char*>(pixmap.pixels), pixmap.pixelBytes);
    } catch (...) {
      ZGIReleasePixmap(pixmap);
      throw;
    }
    ZGIReleasePixmap(pixmap);
  });
}

QRVStudioResult* qrv_studio_picture_png(int handle, int index) {
  return Call(ArchiveDirectory(handle), [&](QRVStudioResult& result) {
    std::string data;
    std::string name;
    if (!ReadEntry(handle, index, data, name, result)) return;
    if (!ZGIResourceToPNG(reinterpret_cast<const unsigned char*>(data.data()), data.size(),
                          name.c_str(), ZGI_DEFAULT_MAX_PIXELS, result.data))
      result.status = QRV_STATUS_INPUT_FAILED;
  });
}

QRVStudioResult* qrv_studio_picture_info(int handle, int index) {
  return Call(ArchiveDirectory(handle), [&](QRVStudioResult& result) {
    std::string data;
    std::string name;
    if (!ReadEntry(handle, index, data, name, result)) return;
    ZGIPointers resource;
    if (!ZGIReadResourceBytes(reinterpret_cast<const unsigned char*>(data.data()), data.size(),
                              resource)) {
      result.status = QRV_STATUS_INPUT_FAILED;
      return;
    }
    result.width = ZGIWidth(resource);
    result.height = ZGIHeight(resource);
    result.offsetX = ZGIOffsetX(resource);
    result.offsetY = ZGIOffsetY(resource);
    result.colors = static_cast<int>(resource.colorCount);
    ZGIRelease(resource);
  });
}
