// Leaks inside the codec libraries that the io module cannot avoid, kept out
// of LeakSanitizer's report when the tests run under AddressSanitizer, for
// every test executable that encodes pictures or reads RAW files, the
// application's tests over the real library among them
// (palomir_codec_leak_suppressions, linked as an object library: the
// sanitizer runtimes define weak defaults of these hooks, so a static
// library's member holding them would never be linked in):
// - x265 (through libheif) keeps about 1 KB of every encoder it opens. The
//   library is built without frame pointers, so the allocation's stack
//   reaches only x265's own allocator; the library is named, which holds for
//   the short stack as for a fully unwound one (x265_encoder_open).
// - LibRaw leaves libjpeg's decompressor behind when a lossy DNG tile ends
//   early (the file is refused all the same). The allocating frame is
//   libjpeg's, which our own decoders call too, so LibRaw is named: only a
//   fully unwound stack reaches it, which the io tests, where such files are
//   read, ask for (full_unwind_on_malloc.cpp).
// The function is the sanitizers' hook; without the sanitizers it is unused.

// NOLINTNEXTLINE(bugprone-reserved-identifier): the name LeakSanitizer calls
extern "C" const char* __lsan_default_suppressions();

extern "C" const char* __lsan_default_suppressions() {
    return "leak:libx265.so\n"
           "leak:x265_encoder_open\n"
           "leak:libraw.so\n";
}
