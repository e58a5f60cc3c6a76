// Allocation stacks unwound fully, through the libraries built without frame
// pointers, so that a leak suppression can name a caller deeper than the
// allocating library (codec_leak_suppressions.cpp). It makes every allocation
// many times dearer under AddressSanitizer, so only the test executable that
// reads the files concerned links it (palomir_full_unwind_on_malloc).

// NOLINTNEXTLINE(bugprone-reserved-identifier): the name AddressSanitizer calls
extern "C" const char* __asan_default_options();

extern "C" const char* __asan_default_options() { return "fast_unwind_on_malloc=0"; }
