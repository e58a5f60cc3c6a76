// Leaks inside the codec libraries that the io module cannot avoid, kept out
// of LeakSanitizer's report when the tests run under AddressSanitizer, for
// every test executable that encodes pictures or reads RAW files, the
// application's tests over the real library among them
// (palomir_codec_leak_suppressions, linked as an object library: the
// sanitizer runtimes define weak defaults of these hooks, so a static
// library's member holding them would never be linked in):
// - x265 (through libheif) keeps about 1 KB of every encoder it opens;
// - LibRaw leaves libjpeg's decompressor behind when a lossy DNG tile ends
//   early (the file is refused all the same).
// The libraries are built without frame pointers, so allocation stacks are
// unwound fully to reach the frames the suppressions name. Both functions are
// the sanitizers' hooks; without the sanitizers they are unused.

extern "C" const char* __lsan_default_suppressions();
extern "C" const char* __asan_default_options();

extern "C" const char* __lsan_default_suppressions() {
    return "leak:x265_encoder_open\n"
           "leak:libraw.so\n";
}

extern "C" const char* __asan_default_options() { return "fast_unwind_on_malloc=0"; }
