// Lists a QRV archive and writes its first ZGI image as a PAM file: the QRV
// Utilities library as a program outside the suite uses it.
//   qrvlist ARCHIVE OUT.pam
#include <cstdio>
#include <cstdlib>

#include <qrv/archive.h>
#include <qrv/zgi.h>

int main(int argc, char* argv[]) {
  if (argc != 3) return std::fprintf(stderr, "usage: qrvlist ARCHIVE OUT.pam\n"), 2;
  QRVSetNativeByteOrder();  // what TestPlatformAssumptions does, silently
  FILE* archive = std::fopen(argv[1], "rb");
  QRVTOC toc;
  if (archive == nullptr || !QRVReadTableOfContents(archive, toc)) return 1;
  int image = 0;
  for (int i = 1; i < toc.entryCount; ++i) {
    const QRVTOC_Entry& e = toc.entries[i];
    std::printf("%d %s $%08X %u\n", i, QRVTypeText(e.type).c_str(), unsigned(e.id), e.length);
    if (image == 0 && QRVTypeText(e.type) == "ZGI") image = i;
  }
  QRVResource* resource = nullptr;
  bool ok = image != 0 && QRVReadResource(archive, toc, image, resource);
  RGBA_Pixmap8 pixmap;
  ok = ok && ZGIDecodeResource(resource->data(), resource->size - QRV_RECORD_HEADER_SIZE, argv[1],
                               ZGI_DEFAULT_MAX_PIXELS, pixmap);
  FILE* out = ok ? std::fopen(argv[2], "wb") : nullptr;
  ok = out != nullptr && ZGIWritePixmapToPAMFile(out, pixmap, argv[1]);
  if (out != nullptr && std::fclose(out) != 0) ok = false;
  ZGIReleasePixmap(pixmap);
  std::free(resource);
  QRVReleaseTOC(toc);
  std::fclose(archive);
  return ok ? 0 : 1;
}
