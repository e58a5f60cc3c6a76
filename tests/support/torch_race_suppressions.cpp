// ThreadSanitizer suppressions for the test executables that run libtorch
// (the AI runtime's, through the inference plugin or its networks directly,
// and the engine's), built only with PALOMIR_SANITIZE=thread. Debian's
// libtorch shares a tensor's work out over OpenMP's thread pool (libgomp) and
// meets the workers again at barriers the sanitizer does not see (neither
// library is instrumented): the shape and stride arrays one inference writes
// and the pool's workers read, and the tensors a worker copies before the
// calling thread frees them, are reported as races between two threads
// inside libtorch. oneDNN (libdnnl), which libtorch's convolutions call, does
// the same on the same pool: a scratch block the calling thread allocates and
// a worker clears. Only reports whose accesses are made by the copies and
// fills of those two libraries are hidden; a race on our own data is still
// reported.
//
// With them go the C library's suppressions that every test executable has.

#include "libc_race_suppressions.hpp"

extern "C" const char* __tsan_default_suppressions();

extern "C" const char* __tsan_default_suppressions() {
    return "called_from_lib:libtorch_cpu.so.1.13\n"
           "called_from_lib:libdnnl.so.2\n" PALOMIR_LIBC_RACE_SUPPRESSIONS;
}
