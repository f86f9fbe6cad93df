#include "zgi_builder.h"

#include "archive_builder.h"

std::string ZGIRow(const std::string& instructions) {
  std::string row;
  PutBE16(row, static_cast<uint16_t>(instructions.size()));
  return row + instructions;
}

uint32_t ZGIImageOffsetOf(const ZGIFixture& fixture) {
  return static_cast<uint32_t>(16 + 2 * fixture.palette.size() + fixture.paletteTail.size());
}

std::string BuildZGI(const ZGIFixture& fixture) {
  std::string out;
  PutBE32(out, fixture.signature);
  PutBE16(out, 0x1122);  // not interpreted
  PutBE16(out, static_cast<uint16_t>(fixture.imageCount));
  PutBE32(out, ZGIImageOffsetOf(fixture));
  PutBE32(out, 0x33445566);  // not interpreted
  for (uint16_t color : fixture.palette) PutBE16(out, color);
  out += fixture.paletteTail;

  PutBE32(out, 0x778899AA);  // not interpreted
  PutBE16(out, static_cast<uint16_t>(fixture.width));
  PutBE16(out, static_cast<uint16_t>(fixture.height));
  PutBE32(out, 0xBBCCDDEE);  // not interpreted
  PutBE16(out, static_cast<uint16_t>(fixture.offsetX));
  PutBE16(out, static_cast<uint16_t>(fixture.offsetY));
  PutBE32(out, 0x0F1E2D3C);  // not interpreted
  return out + fixture.rowData;
}

std::string PAMImage(int width, int height, const std::string& comment, const std::string& pixels) {
  return "P7\nWIDTH " + std::to_string(width) + "\nHEIGHT " + std::to_string(height) +
         "\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\n# " + comment + "\nENDHDR\n" + pixels;
}
