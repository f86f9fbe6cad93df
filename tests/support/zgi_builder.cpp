/*
 * Assembles ZGI test resources byte by byte with the big-endian writers, and supplies the worked
 * example together with its expected pixels and decoding trace. BuildZGI writes a 16-byte file
 * header, the palette, the tail, a 20-byte image header and then the caller's row data unchanged.
 * ZGIImageOffsetOf must agree with that layout, because the header's offset field is computed from
 * it.
 */
#include "zgi_builder.h"

#include "archive_builder.h"

std::string ZGIRow(const std::string& instructions) {
  std::string row;
  // The length counts only the instruction bytes: a three-byte row becomes five bytes beginning 00
  // 03.
  PutBE16(row, static_cast<uint16_t>(instructions.size()));
  return row + instructions;
}

uint32_t ZGIImageOffsetOf(const ZGIFixture& fixture) {
  // Two palette colours and no tail give 16 + 2 * 2 = 20.
  return static_cast<uint32_t>(16 + 2 * fixture.palette.size() + fixture.paletteTail.size());
}

std::string BuildZGI(const ZGIFixture& fixture) {
  std::string out;
  PutBE32(out, fixture.signature);
  PutBE16(out, 0x1122);  // not interpreted
  // The int16_t fields are converted to uint16_t, so negative values keep their two's-complement
  // bits.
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

// The header ends at "ENDHDR\n", and the RGBA bytes follow raw, width * height * 4 of them as
// DEPTH 4 implies.
std::string PAMImage(int width, int height, const std::string& comment, const std::string& pixels) {
  return "P7\nWIDTH " + std::to_string(width) + "\nHEIGHT " + std::to_string(height) +
         "\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\n# " + comment + "\nENDHDR\n" + pixels;
}

ZGIFixture ZGIWorkedExample() {
  ZGIFixture f;
  f.palette = {kRed, kBlue};
  f.width = 4;
  f.height = 2;
  f.offsetY = 2;
  // Explicit lengths keep the embedded zero bytes, which a plain C-string constructor would cut
  // off; ZGIRow adds each row's length.
  f.rowData = ZGIRow(std::string("\x81\x00\x00", 3)) + ZGIRow(std::string("\xC5\x01\x41\x00\x01", 5));
  return f;
}

std::string ZGIWorkedExamplePixels() {
  static const unsigned char kPixels[] = {
      0xFF, 0, 0, 0xFF, 0xFF, 0, 0, 0xFF, 0xFF, 0, 0, 0xFF, 0, 0, 0,    0,  //
      0,    0, 0xFF, 0x29, 0xFF, 0, 0, 0xFF, 0, 0, 0xFF, 0xFF, 0, 0, 0, 0};
  // The length comes from sizeof, so the zero bytes in the table are kept.
  return std::string(reinterpret_cast<const char*>(kPixels), sizeof kPixels);
}

const char kZGIWorkedExampleTrace[] =
    "Row 0\n"
    "Row length is 3\n"
    "Draw code: 81  Instr: 80\n"
    "Draw one color 3\n"
    "Color index: 0\n"
    "drawcount: 0  colcount: 3  pixmap.width 4\n"
    "Draw code: 0  Instr: 0\n"
    "Draw blanks 1\n"
    "drawcount: 0  colcount: 4  pixmap.width 4\n"
    "Row 1\n"
    "Row length is 5\n"
    "Draw code: c5  Instr: c0\n"
    "Draw one pixel with alpha 5\n"
    "Color index 1\n"
    "8bitAlpha: 41  colcount: 1  pixmap.width 4\n"
    "Draw code: 41  Instr: 40\n"
    "Draw list of colors 2\n"
    "Color indices: 0 1 \n"
    "drawcount: 0  colcount: 3  pixmap.width 4\n";
