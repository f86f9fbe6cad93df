// Choosing resources by their attributes: the record matcher, the
// table-of-contents search by type and low 16 bits of the id, and the hint
// for an ID not found that differs from one entry's only above those bits.
#include <cstring>

#include "archive.h"
#include "output.h"

namespace {

constexpr size_t kTypeBytes = 4;
constexpr uint32_t kLowIdMask = 0xFFFF;

}  // namespace

// Values whose switch is off are never consulted; they start at zero so that
// copying a matcher never reads an indeterminate value.
QRVResourceMatcher::QRVResourceMatcher()
    : type{}, id(0), flags(0), size(0), hasType(false), hasId(false),
      hasFlags(false), hasSize(false) {}

QRVResourceMatcher::QRVResourceMatcher(const char* type) : QRVResourceMatcher() {
  SetType(type);
}

QRVResourceMatcher::QRVResourceMatcher(int32_t id) : QRVResourceMatcher() {
  SetID(id);
}

QRVResourceMatcher::QRVResourceMatcher(const char* type, int32_t id)
    : QRVResourceMatcher() {
  SetType(type);
  SetID(id);
}

QRVResourceMatcher::QRVResourceMatcher(const char* type, int32_t id,
                                       int32_t flags)
    : QRVResourceMatcher() {
  SetType(type);
  SetID(id);
  SetFlags(flags);
}

QRVResourceMatcher& QRVResourceMatcher::SetType(const char* text) {
  // Bytes up to the terminating zero, at most four, zero-filled after it.
  size_t n = 0;
  for (; n < kTypeBytes && text[n] != '\0'; ++n) type[n] = text[n];
  for (; n < kTypeBytes; ++n) type[n] = '\0';
  hasType = true;
  return *this;
}

QRVResourceMatcher& QRVResourceMatcher::SetID(int32_t value) {
  id = value;
  hasId = true;
  return *this;
}

QRVResourceMatcher& QRVResourceMatcher::SetFlags(int32_t value) {
  flags = value;
  hasFlags = true;
  return *this;
}

QRVResourceMatcher& QRVResourceMatcher::SetSize(int32_t value) {
  size = value;
  hasSize = true;
  return *this;
}

QRVResourceMatcher& QRVResourceMatcher::ClearType() {
  hasType = false;
  return *this;
}

QRVResourceMatcher& QRVResourceMatcher::ClearID() {
  hasId = false;
  return *this;
}

QRVResourceMatcher& QRVResourceMatcher::ClearFlags() {
  hasFlags = false;
  return *this;
}

QRVResourceMatcher& QRVResourceMatcher::ClearSize() {
  hasSize = false;
  return *this;
}

bool QRVResourceMatcher::operator()(const QRVResource* resource) const {
  // Both type fields are four bytes that need not end in a zero.
  if (hasType && std::strncmp(resource->type, type, kTypeBytes) != 0) return false;
  if (hasId && resource->id != id) return false;
  if (hasFlags && resource->flags != flags) return false;
  if (hasSize && resource->size != static_cast<uint32_t>(size)) return false;
  return true;
}

int32_t QRVFindMatchingResource(const QRVTOC& toc, const char* type,
                                int32_t id) {
  const uint32_t lowId = static_cast<uint32_t>(id) & kLowIdMask;
  // Entry 0 is the table's head and describes no resource.
  for (int32_t i = 1; i < toc.entryCount; ++i) {
    const QRVTOC_Entry& entry = toc.entries[i];
    if (QRVTypeText(entry.type) != type) continue;
    if ((static_cast<uint32_t>(entry.id) & kLowIdMask) == lowId) return i;
  }
  return 0;
}

std::string QRVSameLowBitsHint(const QRVTOC_Entry* entries, size_t count, const char* type,
                               int32_t id) {
  const uint32_t lowId = static_cast<uint32_t>(id) & kLowIdMask;
  const std::string wanted = QRVTypeText(type);
  const QRVTOC_Entry* namesake = nullptr;
  for (size_t i = 0; i < count; ++i) {
    const QRVTOC_Entry& entry = entries[i];
    if (entry.id == id || (static_cast<uint32_t>(entry.id) & kLowIdMask) != lowId ||
        QRVTypeText(entry.type) != wanted)
      continue;
    if (namesake != nullptr) return "";
    namesake = &entry;
  }
  if (namesake == nullptr) return "";
  return QRVFormat(" (%s $%08X has the same low 16 bits)", wanted.c_str(),
                   static_cast<unsigned>(namesake->id));
}
