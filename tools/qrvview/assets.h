// The page's fixed parts: its style sheet and its script.
#ifndef QRV_VIEW_ASSETS_H
#define QRV_VIEW_ASSETS_H

extern const char kPageStyle[];
extern const char kPageScript[];

#endif
