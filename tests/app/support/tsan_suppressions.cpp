// ThreadSanitizer suppressions for the application's tests, built only with
// PALOMIR_SANITIZE=thread. Debian's Qt and C library are not built with
// ThreadSanitizer, so the locks inside them are invisible to it:
// - the lock with which QCoreApplication::postEvent hands a queued invocation
//   to the receiving thread: every value that crosses threads by
//   QMetaObject::invokeMethod would be reported as a race between its writer
//   and the thread that runs the invocation;
// - the thread pool with which QPainter's raster engine shares out the
//   drawing of a path: a block Qt allocates on the painting thread and frees
//   on one of its own workers would be reported as a race;
// - the lock of the GLib main context that Qt's D-Bus thread makes when a
//   screen first reaches the session's bus: the main thread's write to the
//   descriptor that wakes that context would be reported as a race with the
//   D-Bus thread that made the descriptor;
// - the locks and reference counts of libdbus, on which a file reveal's call
//   to the file manager crosses from the main thread to Qt's D-Bus thread:
//   the message the main thread builds and the D-Bus thread sends and frees
//   would be reported as a race;
// - Qt D-Bus's own connection thread, to which a call's message goes from the
//   main thread and from which its reply comes back, through Qt Core's locks
//   and queued events: the message or the reply built on one thread and
//   freed on the other would be reported as a race.
// A race suppression matches a frame anywhere in either stack, so the first
// two lines also hide true races in our own code wherever one side runs
// under Qt Core or Gui: on a QThread, in a queued invocation or a timer, in a
// signal's slot. An unsynchronised counter bumped in a QThread's run and in
// the test's own thread is not reported. What these runs check is our code
// that runs on threads of its own and outside Qt's event delivery; a Qt built
// with ThreadSanitizer would let the lines go.

#include "../../support/libc_race_suppressions.hpp"

// Where a test turns accessibility on, Qt looks for the session's bus, and
// without one a child forked inside the uninstrumented libraries starts
// threads: ThreadSanitizer does not follow that and ends the whole test
// executable unless told to let the child be.
extern "C" const char* __tsan_default_options() { return "die_after_fork=0"; }

// The C library's locks, hidden as in every test executable, follow these.
extern "C" const char* __tsan_default_suppressions() {
    return "race:libQt6Core.so.6\n"
           "race:libQt6Gui.so.6\n"
           "race:QMetaObject::invokeMethod\n"
           "race:libglib-2.0.so.0\n"
           "race:libdbus-1.so.3\n"
           "race:libQt6DBus.so.6\n" PALOMIR_LIBC_RACE_SUPPRESSIONS;
}
