// The page's fixed parts, page.css and page.js (and the studio's
// studio.css and studio.js), carried in the program: the
// files' bytes, zero-terminated, from sources generated at build time.
#ifndef QRV_VIEW_ASSETS_H
#define QRV_VIEW_ASSETS_H

extern const char kPageStyle[];
extern const char kPageScript[];
extern const char kStudioStyle[];
extern const char kStudioScript[];

#endif
