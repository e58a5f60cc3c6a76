// ThreadSanitizer suppressions for the test executables that run the AI
// inference plugin, built only with PALOMIR_SANITIZE=thread. Debian's
// libtorch shares a tensor's work out over its own thread pool and meets the
// workers again at barriers the sanitizer does not see (the library is not
// instrumented): the shape and stride arrays one inference writes and the
// pool's workers read are reported as races between two threads inside
// libtorch. Only reports whose accesses are made by libtorch's copies and
// fills are hidden; a race on our own data is still reported.
//
// The plugin, opened with dlopen, holds thread-local data: each thread that
// runs an inference (the engine's "palomir.inference" thread) gets a block of
// it from the dynamic loader, which the C library frees when the thread ends.
// That free runs inside the loader, where the sanitizer does not see the
// block change hands, and when malloc later gives the same memory to another
// thread's block, its release is reported as a race with the ended thread's.
// Only reports whose stack passes through that release are hidden.
extern "C" const char* __tsan_default_suppressions() {
    return "called_from_lib:libtorch_cpu.so.1.13\n"
           "race:_dl_deallocate_tls\n";
}
