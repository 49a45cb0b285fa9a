// A disk that fills up on demand: an SQLite VFS over the system's that fails every write with
// SQLITE_FULL while armed. Installed as the default, it serves every connection opened after.
#pragma once
#include <sqlite3.h>

#include <atomic>

namespace fault_vfs {

// Every write checks this flag; it is atomic so a test can arm it from any thread.
inline std::atomic<bool> disk_full{false};

// The system VFS's own file object sits directly after base in the same allocation, which the
// enlarged szOsFile below provides room for. real() points at it.
struct File {
  sqlite3_file base;
  sqlite3_file* real() { return reinterpret_cast<sqlite3_file*>(this + 1); }
};
inline sqlite3_file* real(sqlite3_file* f) {
  return reinterpret_cast<File*>(f)->real();
}
// The "unix" VFS is looked up once, before this VFS replaces it as the default.
inline sqlite3_vfs* system_vfs() {
  static sqlite3_vfs* v = sqlite3_vfs_find("unix");
  return v;
}

// Each method hands on to the real file; writes fail while the disk is "full".
inline const sqlite3_io_methods kIo = {
    3,
    [](sqlite3_file* f) { return real(f)->pMethods->xClose(real(f)); },
    [](sqlite3_file* f, void* p, int n, sqlite3_int64 o) {
      return real(f)->pMethods->xRead(real(f), p, n, o);
    },
    [](sqlite3_file* f, const void* p, int n, sqlite3_int64 o) {
      // Only writes fail; reads, truncate, sync and locks pass straight through, so the database
      // stays readable while the disk is full.
      return disk_full ? SQLITE_FULL : real(f)->pMethods->xWrite(real(f), p, n, o);
    },
    [](sqlite3_file* f, sqlite3_int64 n) { return real(f)->pMethods->xTruncate(real(f), n); },
    [](sqlite3_file* f, int fl) { return real(f)->pMethods->xSync(real(f), fl); },
    [](sqlite3_file* f, sqlite3_int64* n) { return real(f)->pMethods->xFileSize(real(f), n); },
    [](sqlite3_file* f, int l) { return real(f)->pMethods->xLock(real(f), l); },
    [](sqlite3_file* f, int l) { return real(f)->pMethods->xUnlock(real(f), l); },
    [](sqlite3_file* f, int* r) { return real(f)->pMethods->xCheckReservedLock(real(f), r); },
    [](sqlite3_file* f, int op, void* a) {
      return real(f)->pMethods->xFileControl(real(f), op, a);
    },
    [](sqlite3_file* f) { return real(f)->pMethods->xSectorSize(real(f)); },
    [](sqlite3_file* f) { return real(f)->pMethods->xDeviceCharacteristics(real(f)); },
    [](sqlite3_file* f, int pg, int sz, int ext, void volatile** p) {
      return real(f)->pMethods->xShmMap(real(f), pg, sz, ext, p);
    },
    [](sqlite3_file* f, int o, int n, int fl) {
      return real(f)->pMethods->xShmLock(real(f), o, n, fl);
    },
    [](sqlite3_file* f) { real(f)->pMethods->xShmBarrier(real(f)); },
    [](sqlite3_file* f, int del) { return real(f)->pMethods->xShmUnmap(real(f), del); },
    [](sqlite3_file* f, sqlite3_int64 o, int n, void** p) {
      return real(f)->pMethods->xFetch(real(f), o, n, p);
    },
    [](sqlite3_file* f, sqlite3_int64 o, void* p) {
      return real(f)->pMethods->xUnfetch(real(f), o, p);
    },
};

// Copying the system VFS keeps all its other methods, such as delete and access; only the name,
// the file size and xOpen change. pNext is cleared before registering the copy.
inline sqlite3_vfs& vfs() {
  static sqlite3_vfs v = [] {
    sqlite3_vfs s = *system_vfs();
    s.pNext = nullptr;
    s.zName = "tillvane-fault";
    s.szOsFile = static_cast<int>(sizeof(File)) + system_vfs()->szOsFile;
    s.xOpen = [](sqlite3_vfs*, const char* name, sqlite3_file* f, int flags, int* out) {
      sqlite3_file* r = real(f);
      int rc = system_vfs()->xOpen(system_vfs(), name, r, flags, out);
      // When the real open leaves no methods, pMethods must stay null so SQLite does not close a
      // file that never opened; otherwise kIo wraps it.
      f->pMethods = r->pMethods ? &kIo : nullptr;
      return rc;
    };
    return s;
  }();
  return v;
}

// While alive, new connections go through the fault VFS.
struct AsDefault {
  // The second argument 1 makes this VFS the default for connections opened afterwards.
  AsDefault() { sqlite3_vfs_register(&vfs(), 1); }
  ~AsDefault() {
    // Files already opened through kIo keep using it, but with the flag cleared their writes pass
    // through, and later tests start with a working disk.
    disk_full = false;
    sqlite3_vfs_register(system_vfs(), 1);
  }
};

}  // namespace fault_vfs
