// Pictures that go into ZGI resources by qrvedit and the Python module: an
// image file given for a ZGI resource is encoded as ZGI, keeping the palette
// and offset of the picture it replaces.
#ifndef QRV_EDIT_PICTURES_H
#define QRV_EDIT_PICTURES_H

#include <cstdint>

#include "edit.h"

// The conversion for QRVEditRequest::convert. For a replace or add of type
// ZGI: a ZGI file is stored as given; a PNG, PAM or PPM image (by its first
// bytes) is read within `maxPixels` and encoded, for a replace with the
// replaced picture as its reference (ZGIEncodePixmap); anything else is
// refused with one line, unless `raw`, which stores it as given. Other
// types are stored as given.
QRVEditConvert QRVEditPictureConversion(uint64_t maxPixels, bool raw);

// The comparison for QRVEditRequest::same. For a ZGI resource and a PNG,
// PAM or PPM file: the same when the file's picture has the resource's
// size and pixels (fully transparent pixels match whatever their colour)
// and would keep its offset; a file that does not decode fails with the
// reader's line.
QRVEditSame QRVEditPictureComparison(uint64_t maxPixels);

#endif
