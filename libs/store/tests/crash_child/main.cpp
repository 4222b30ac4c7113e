// Child process of the crash tests: runs one store operation and kills itself with SIGKILL right
// before its N-th file change (write, truncate, sync or delete), counted over every file SQLite
// touches. Usage: murvale_store_crash_child <save|batch|import|upgrade> <db path> <N, 0 = never>
// Exit 0 when the operation completed, 2 when it failed, 3 on bad usage.

#include "crash_ops.h"

#include <sqlite3.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace {

// Zero means never, because count_event raises g_events before comparing, so the first value
// compared is 1.
long g_kill_at = 0;
long g_events = 0;
// The VFS that was the default before ours; the wrappers below pass their calls on to it.
sqlite3_vfs* g_real = nullptr;

// Must be called before the change is passed on. With N = 3 two changes reach the file and the
// third does not. SIGKILL cannot be caught, so no destructor or SQLite rollback runs and the files
// stay as they are.
void count_event() {
    if (++g_events == g_kill_at) {
        // Report the point on stdout for the test's failure messages, then die without cleanup.
        std::fflush(nullptr);
        ::kill(::getpid(), SIGKILL);
    }
}

// SQLite sees only a sqlite3_file pointer and the wrappers cast it back, so base has to remain the
// first member.
struct CountingFile {
    sqlite3_file base;
    sqlite3_file* real;  // follows this struct in the same allocation
};

sqlite3_file* real_of(sqlite3_file* f) { return reinterpret_cast<CountingFile*>(f)->real; }

// The real file may never have opened, in which case it has no methods to call. Nothing is freed
// here, since SQLite owns the memory of both files.
int c_close(sqlite3_file* f) {
    sqlite3_file* r = real_of(f);
    const int rc = r->pMethods ? r->pMethods->xClose(r) : SQLITE_OK;
    return rc;
}
// Not counted: a read leaves the file as it was, so dying here would test nothing new.
int c_read(sqlite3_file* f, void* buf, int n, sqlite3_int64 off) {
    return real_of(f)->pMethods->xRead(real_of(f), buf, n, off);
}
int c_write(sqlite3_file* f, const void* buf, int n, sqlite3_int64 off) {
    count_event();
    return real_of(f)->pMethods->xWrite(real_of(f), buf, n, off);
}
int c_truncate(sqlite3_file* f, sqlite3_int64 size) {
    count_event();
    return real_of(f)->pMethods->xTruncate(real_of(f), size);
}
int c_sync(sqlite3_file* f, int flags) {
    count_event();
    return real_of(f)->pMethods->xSync(real_of(f), flags);
}
int c_file_size(sqlite3_file* f, sqlite3_int64* size) { return real_of(f)->pMethods->xFileSize(real_of(f), size); }
int c_lock(sqlite3_file* f, int level) { return real_of(f)->pMethods->xLock(real_of(f), level); }
int c_unlock(sqlite3_file* f, int level) { return real_of(f)->pMethods->xUnlock(real_of(f), level); }
int c_check_reserved(sqlite3_file* f, int* out) {
    return real_of(f)->pMethods->xCheckReservedLock(real_of(f), out);
}
int c_file_control(sqlite3_file* f, int op, void* arg) {
    return real_of(f)->pMethods->xFileControl(real_of(f), op, arg);
}
int c_sector_size(sqlite3_file* f) { return real_of(f)->pMethods->xSectorSize(real_of(f)); }
int c_device_chars(sqlite3_file* f) { return real_of(f)->pMethods->xDeviceCharacteristics(real_of(f)); }
// The shared memory calls are needed for write-ahead logging. SQLite writes the mapped memory
// directly, without a file call, so those changes are not counted.
int c_shm_map(sqlite3_file* f, int region, int size, int extend, void volatile** out) {
    return real_of(f)->pMethods->xShmMap(real_of(f), region, size, extend, out);
}
int c_shm_lock(sqlite3_file* f, int offset, int n, int flags) {
    return real_of(f)->pMethods->xShmLock(real_of(f), offset, n, flags);
}
void c_shm_barrier(sqlite3_file* f) { real_of(f)->pMethods->xShmBarrier(real_of(f)); }
int c_shm_unmap(sqlite3_file* f, int del) { return real_of(f)->pMethods->xShmUnmap(real_of(f), del); }
int c_fetch(sqlite3_file* f, sqlite3_int64 off, int n, void** out) {
    return real_of(f)->pMethods->xFetch(real_of(f), off, n, out);
}
int c_unfetch(sqlite3_file* f, sqlite3_int64 off, void* p) { return real_of(f)->pMethods->xUnfetch(real_of(f), off, p); }

// The entries are positional and must follow the order of sqlite3_io_methods. Version 3 tells
// SQLite that the shared memory and fetch calls exist; they are forwarded unchecked, so the real
// file must offer them too.
sqlite3_io_methods g_methods = {3,           c_close,          c_read,        c_write,         c_truncate,
                                c_sync,      c_file_size,      c_lock,        c_unlock,        c_check_reserved,
                                c_file_control, c_sector_size, c_device_chars, c_shm_map,      c_shm_lock,
                                c_shm_barrier, c_shm_unmap,    c_fetch,       c_unfetch};

int v_open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* f, int flags, int* out_flags) {
    auto* cf = reinterpret_cast<CountingFile*>(f);
    // The real file starts right behind this struct. The room for it comes from szOsFile, which
    // install_counting_vfs sets to the sum of both sizes.
    cf->real = reinterpret_cast<sqlite3_file*>(cf + 1);
    // Cleared first, so that after a failed open the test below does not read leftover memory as a
    // method table.
    cf->real->pMethods = nullptr;
    const int rc = g_real->xOpen(g_real, name, cf->real, flags, out_flags);
    // SQLite calls xClose only when pMethods is set, also after a failed open.
    cf->base.pMethods = cf->real->pMethods ? &g_methods : nullptr;
    return rc;
}
// Counted like a write, because deleting a journal or log file can itself decide which state
// survives.
int v_delete(sqlite3_vfs*, const char* name, int sync_dir) {
    count_event();
    return g_real->xDelete(g_real, name, sync_dir);
}
// From here on calls are only forwarded, with g_real in place of our own object, because the real
// VFS expects its own pointer.
int v_access(sqlite3_vfs*, const char* name, int flags, int* out) { return g_real->xAccess(g_real, name, flags, out); }
int v_full_pathname(sqlite3_vfs*, const char* name, int n, char* out) {
    return g_real->xFullPathname(g_real, name, n, out);
}
void* v_dl_open(sqlite3_vfs*, const char* name) { return g_real->xDlOpen(g_real, name); }
void v_dl_error(sqlite3_vfs*, int n, char* out) { g_real->xDlError(g_real, n, out); }
void (*v_dl_sym(sqlite3_vfs*, void* h, const char* sym))(void) { return g_real->xDlSym(g_real, h, sym); }
void v_dl_close(sqlite3_vfs*, void* h) { g_real->xDlClose(g_real, h); }
int v_randomness(sqlite3_vfs*, int n, char* out) { return g_real->xRandomness(g_real, n, out); }
int v_sleep(sqlite3_vfs*, int us) { return g_real->xSleep(g_real, us); }
int v_current_time(sqlite3_vfs*, double* out) { return g_real->xCurrentTime(g_real, out); }
int v_get_last_error(sqlite3_vfs*, int n, char* out) { return g_real->xGetLastError(g_real, n, out); }
int v_current_time_int64(sqlite3_vfs*, sqlite3_int64* out) { return g_real->xCurrentTimeInt64(g_real, out); }

// Has static storage because SQLite keeps the pointer after registration and does not copy the
// struct.
sqlite3_vfs g_vfs{};

void install_counting_vfs() {
    // Has to come before the registration below. Afterwards the default would be g_vfs itself, and
    // each forwarded call would end up back here.
    g_real = sqlite3_vfs_find(nullptr);
    // Version 2 adds xCurrentTimeInt64, which is set below; the system call hooks of version 3 are
    // not offered.
    g_vfs.iVersion = 2;
    g_vfs.szOsFile = static_cast<int>(sizeof(CountingFile)) + g_real->szOsFile;
    g_vfs.mxPathname = g_real->mxPathname;
    g_vfs.zName = "murvale-crash";
    g_vfs.xOpen = v_open;
    g_vfs.xDelete = v_delete;
    g_vfs.xAccess = v_access;
    g_vfs.xFullPathname = v_full_pathname;
    g_vfs.xDlOpen = v_dl_open;
    g_vfs.xDlError = v_dl_error;
    g_vfs.xDlSym = v_dl_sym;
    g_vfs.xDlClose = v_dl_close;
    g_vfs.xRandomness = v_randomness;
    g_vfs.xSleep = v_sleep;
    g_vfs.xCurrentTime = v_current_time;
    g_vfs.xGetLastError = v_get_last_error;
    g_vfs.xCurrentTimeInt64 = v_current_time_int64;
    // The 1 makes this the default VFS, so connections that name no VFS go through the counter.
    sqlite3_vfs_register(&g_vfs, 1);
}

}  // namespace

int main(int argc, char** argv) {
    using namespace murvale::store;
    crash::Op op{};
    if (argc != 4 || !crash::parse_op(argv[1], op)) {
        std::fprintf(stderr, "usage: %s <save|batch|import|upgrade> <db> <kill-at>\n", argv[0]);
        return 3;
    }
    // Text that is not a number gives 0 and so a run without a kill.
    g_kill_at = std::strtol(argv[3], nullptr, 10);
    install_counting_vfs();
    const murvale::Status done = crash::run_op(op, argv[2]);
    // Printed only by a run that survives. The parent looks for this prefix to learn how many kill
    // points there are.
    std::printf("events=%ld\n", g_events);
    if (!done.ok()) {
        std::fprintf(stderr, "%s\n", done.message().c_str());
        return 2;
    }
    return 0;
}
