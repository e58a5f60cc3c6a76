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
// - the lock with which the C library's mktime reads the time zone: two
//   threads reading RAW files (LibRaw converts the capture time) would race
//   on the zone's name.

extern "C" const char* __tsan_default_suppressions() {
    return "race:libQt6Core.so.6\n"
           "race:libQt6Gui.so.6\n"
           "race:QMetaObject::invokeMethod\n"
           "race:tzset_internal\n";
}
