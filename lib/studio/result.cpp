// The results the studio's calls give back, and memory for bytes handed in.
#include <cstdlib>

#include "studio.h"
#include "workspace.h"

int qrv_studio_result_status(const QRVStudioResult* result) { return result->status; }

const unsigned char* qrv_studio_result_data(const QRVStudioResult* result) {
  // Points into the result's own bytes, valid until the result is freed; read it together with
  // qrv_studio_result_size.
  return reinterpret_cast<const unsigned char*>(result->data.data());
}

size_t qrv_studio_result_size(const QRVStudioResult* result) { return result->data.size(); }

const char* qrv_studio_result_messages(const QRVStudioResult* result) {
  return result->messages.c_str();
}

int qrv_studio_result_handle(const QRVStudioResult* result) { return result->handle; }
int qrv_studio_result_width(const QRVStudioResult* result) { return result->width; }
int qrv_studio_result_height(const QRVStudioResult* result) { return result->height; }
int qrv_studio_result_offset_x(const QRVStudioResult* result) { return result->offsetX; }
int qrv_studio_result_offset_y(const QRVStudioResult* result) { return result->offsetY; }
int qrv_studio_result_colors(const QRVStudioResult* result) { return result->colors; }

// Frees the result with its data and messages, so pointers from the accessors above end with it.
void qrv_studio_result_free(QRVStudioResult* result) { delete result; }

unsigned char* qrv_studio_alloc(size_t size) {
  // Zero bytes are asked for as one, so a null return means only that the memory ran out.
  return static_cast<unsigned char*>(std::malloc(size > 0 ? size : 1));
}

void qrv_studio_free(void* bytes) { std::free(bytes); }
