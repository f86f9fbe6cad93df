// Locks and file identities on Windows. Its byte-range locks are binding on
// every reader: the lock covers one byte far past the end of any archive,
// which LockFileEx allows, so that only other locks meet it.
#include "file_lock.h"

#include <io.h>
#include <wchar.h>
#include <windows.h>

#include "file_io.h"
#include "windows_text.h"

bool QRVLockHeldThroughReplacement() { return false; }

namespace {

constexpr DWORD kLockOffsetHigh = 0x7FFFFFFF;
constexpr DWORD kLockOffsetLow = 0xFFFFFFFE;

HANDLE HandleOf(int fd) { return reinterpret_cast<HANDLE>(_get_osfhandle(fd)); }

bool Identify(HANDLE handle, QRVFileIdentity& identity) {
  BY_HANDLE_FILE_INFORMATION info;
  if (handle == INVALID_HANDLE_VALUE || GetFileInformationByHandle(handle, &info) == 0)
    return false;
  identity.device = info.dwVolumeSerialNumber;
  identity.file = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  identity.size = static_cast<int64_t>((static_cast<uint64_t>(info.nFileSizeHigh) << 32) |
                                       info.nFileSizeLow);
  // Units of 100 ns since 1601.
  const uint64_t written = (static_cast<uint64_t>(info.ftLastWriteTime.dwHighDateTime) << 32) |
                           info.ftLastWriteTime.dwLowDateTime;
  identity.modifiedSeconds = static_cast<int64_t>(written / 10000000);
  identity.modifiedFraction = static_cast<int64_t>(written % 10000000);
  return true;
}

}  // namespace

int QRVOpenRegularForLocking(const std::string& path, bool exclusive, bool& regular,
                             uint64_t& length) {
  // Any handle may be locked exclusively here.
  static_cast<void>(exclusive);
  return QRVOpenRegularForReading(path, regular, length);
}

QRVLockResult QRVLockFile(int fd, bool exclusive) {
  const HANDLE handle = HandleOf(fd);
  if (handle == INVALID_HANDLE_VALUE) return QRVLockResult::kFailed;
  OVERLAPPED at = {};
  at.Offset = kLockOffsetLow;
  at.OffsetHigh = kLockOffsetHigh;
  const DWORD flags = LOCKFILE_FAIL_IMMEDIATELY | (exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0);
  if (LockFileEx(handle, flags, 0, 1, 0, &at) != 0) return QRVLockResult::kLocked;
  const DWORD error = GetLastError();
  return error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING ? QRVLockResult::kBusy
                                                                     : QRVLockResult::kFailed;
}

QRVLockResult QRVGuardFile(const QRVFileIdentity& identity, QRVFileGuard& guard) {
  guard.held = nullptr;
  // One name per file on this machine: in the global namespace, so that
  // every session meets it, or the session's own where that is refused.
  wchar_t name[96];
  const unsigned long long volume = identity.device;
  const unsigned long long index = identity.file;
  HANDLE mutex = nullptr;
  for (const wchar_t* space : {L"Global\\", L"Local\\"}) {
    _snwprintf(name, sizeof name / sizeof name[0], L"%lsQRVUtilities.edit.%016llx.%016llx", space,
               volume, index);
    name[sizeof name / sizeof name[0] - 1] = L'\0';
    mutex = CreateMutexW(nullptr, FALSE, name);
    if (mutex != nullptr) break;
  }
  if (mutex == nullptr) return QRVLockResult::kFailed;
  // An owner that ended without releasing it leaves it abandoned: ours now.
  const DWORD waited = WaitForSingleObject(mutex, 0);
  if (waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED) {
    guard.held = mutex;
    return QRVLockResult::kLocked;
  }
  CloseHandle(mutex);
  return waited == WAIT_TIMEOUT ? QRVLockResult::kBusy : QRVLockResult::kFailed;
}

void QRVReleaseFileGuard(QRVFileGuard& guard) {
  if (guard.held == nullptr) return;
  ReleaseMutex(static_cast<HANDLE>(guard.held));
  CloseHandle(static_cast<HANDLE>(guard.held));
  guard.held = nullptr;
}

bool QRVDescriptorIdentity(int fd, QRVFileIdentity& identity) {
  return Identify(HandleOf(fd), identity);
}

bool QRVPathIdentity(const std::string& path, QRVFileIdentity& identity) {
  const HANDLE handle =
      CreateFileW(QRVWidePath(path).c_str(), FILE_READ_ATTRIBUTES,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                  FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  const bool known = Identify(handle, identity);
  CloseHandle(handle);
  return known;
}
