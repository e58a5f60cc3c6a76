// GCC's __builtin_shuffle for clang-tidy 14 only: the kernels permute vector
// lanes with it, and clang knows only __builtin_shufflevector, whose lanes
// are constants, so their headers would not parse. A lane-by-lane stand-in
// of the same meaning; the compiler never sees this file.
#pragma once

#if defined(__clang__) && !__has_builtin(__builtin_shuffle)
template <class Vector, class Mask>
Vector __builtin_shuffle(Vector a, Mask mask) {
    constexpr int lanes = sizeof(Vector) / sizeof(a[0]);
    Vector out = a;
    for (int i = 0; i < lanes; ++i) out[i] = a[mask[i] % lanes];
    return out;
}

template <class Vector, class Mask>
Vector __builtin_shuffle(Vector a, Vector b, Mask mask) {
    constexpr int lanes = sizeof(Vector) / sizeof(a[0]);
    Vector out = a;
    for (int i = 0; i < lanes; ++i) {
        const int lane = mask[i] % (2 * lanes);
        out[i] = lane < lanes ? a[lane] : b[lane - lanes];
    }
    return out;
}
#endif
