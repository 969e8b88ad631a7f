// Marks the threads that are running inside the library's file detours or
// its logger. A file call made by such a thread (the logger's own file
// opens and closes, closing a dump file) must go straight to the real
// function: hooking it again would recurse without end or take a lock the
// thread already holds.
#pragma once

namespace hook {

// True while this thread is inside a detour or the logger.
bool insideLibrary();

// Marks this thread as inside for the scope's lifetime; scopes nest. The
// thread's last-error value is left as it was.
class LibraryScope {
public:
    LibraryScope();
    ~LibraryScope();
    LibraryScope(const LibraryScope&) = delete;
    LibraryScope& operator=(const LibraryScope&) = delete;

private:
    void* previous_;
};

}  // namespace hook
