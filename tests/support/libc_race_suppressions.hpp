#pragma once

// ThreadSanitizer suppressions that every test executable needs, for races it
// reports inside Debian's C library, which is not instrumented: the library
// orders these accesses with its own internal locks, which the sanitizer does
// not see (they are not the pthread mutexes it intercepts).
// - tzset_internal: mktime takes the C library's time-zone lock and, with no
//   TZ set, frees and copies the zone's name on every call; two threads
//   converting capture times (an import's read-ahead and its writer, or
//   LibRaw reading two RAW files) are reported as racing on that name.
// - _dl_deallocate_tls: a thread's blocks of the thread-local data of
//   libraries opened with dlopen (the backend library, the inference plugin
//   and libtorch) are freed only when the C library drops the ended thread's
//   stack from its cache of stacks, on whichever thread next hands a stack
//   back (joins a thread, or ends a detached one) while the cache is over its
//   size. A joined thread's stack may stay cached and be dropped later by a
//   thread that never synchronised with it: that thread finds the stack
//   unused through the cache's lock and the thread id the kernel clears when
//   a thread ends, so the free is reported as a race with the ended thread's
//   writes to its block, and no join on our side can order it.
// Only reports whose stack passes through these functions are hidden.
// Executables with suppressions of their own add these lines to them; the
// others get them from the tests' main (test_main.cpp).
#define PALOMIR_LIBC_RACE_SUPPRESSIONS \
    "race:tzset_internal\n"            \
    "race:_dl_deallocate_tls\n"
