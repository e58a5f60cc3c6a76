// ThreadSanitizer suppressions for the application's tests, built only with
// PALOMIR_SANITIZE=thread. Debian's Qt is not built with ThreadSanitizer, so
// the lock with which QCoreApplication::postEvent hands a queued invocation to
// the receiving thread is invisible to it: every value that crosses threads by
// QMetaObject::invokeMethod would be reported as a race between its writer and
// the thread that runs the invocation.

extern "C" const char* __tsan_default_suppressions() {
    return "race:libQt6Core.so.6\n"
           "race:QMetaObject::invokeMethod\n";
}
