#pragma once

// Several independent groups of eight lanes as one value, for the per-pixel
// kernels whose chains of dependent operations (logarithms, powers, divisions
// feeding each other) are far longer than the processor looks ahead: a
// group's chain then runs at its latency, not at the processor's throughput.
// Every operation on an Interleaved value is issued once per group in turn,
// so the groups' chains interleave instruction by instruction and overlap.
// The fastmath functions take these values as they take Lanes; each lane
// computes exactly what it computes in Lanes (the same operations in the same
// order), so results do not depend on the grouping.
//
// Pure functions; any thread.

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "palomir/kernels/fastmath.hpp"

namespace palomir::kernels::fastmath {

template <int N>
struct InterleavedMask {
    static constexpr int parts = N;
    IntLanes part[N];
};

template <int N>
struct Interleaved {
    static constexpr int parts = N;
    Lanes part[N];
};

namespace detail {

template <typename T>
inline constexpr bool is_interleaved = false;
template <int N>
inline constexpr bool is_interleaved<Interleaved<N>> = true;

template <typename T>
inline constexpr bool is_interleaved_mask = false;
template <int N>
inline constexpr bool is_interleaved_mask<InterleavedMask<N>> = true;

// Operands of an operation on interleaved values: at least one interleaved,
// the other interleaved too or a scalar broadcast to every group.
template <typename A, typename B>
concept FloatOperands = (is_interleaved<A> && (is_interleaved<B> || std::is_same_v<B, float>)) ||
                        (std::is_same_v<A, float> && is_interleaved<B>);
template <typename A, typename B>
concept MaskOperands = (is_interleaved_mask<A> &&
                        (is_interleaved_mask<B> || std::is_same_v<B, std::int32_t>)) ||
                       (std::is_same_v<A, std::int32_t> && is_interleaved_mask<B>);

template <typename T>
inline const auto& part_of(const T& value, int k) {
    if constexpr (std::is_arithmetic_v<T>) {
        return value;
    } else {
        return value.part[k];
    }
}

template <typename A, typename B>
consteval int count_parts() {
    if constexpr (Parted<A>) {
        return A::parts;
    } else {
        return B::parts;
    }
}
template <typename A, typename B>
inline constexpr int parts_of = count_parts<A, B>();

// op applied group by group; R is the result's type.
template <typename R, typename A, typename B, typename Op>
inline R each_part(const A& a, const B& b, Op op) {
    R r;
    for (int k = 0; k < R::parts; ++k) r.part[k] = op(part_of(a, k), part_of(b, k));
    return r;
}

}  // namespace detail

#define PALOMIR_INTERLEAVED_FLOAT_OPERATOR(op)                                       \
    template <typename A, typename B>                                                \
    requires detail::FloatOperands<A, B>                                             \
    inline Interleaved<detail::parts_of<A, B>> operator op(const A& a, const B& b) { \
        return detail::each_part<Interleaved<detail::parts_of<A, B>>>(               \
            a, b, [](const auto& x, const auto& y) { return x op y; });              \
    }
#define PALOMIR_INTERLEAVED_COMPARISON(op)                                               \
    template <typename A, typename B>                                                    \
    requires detail::FloatOperands<A, B>                                                 \
    inline InterleavedMask<detail::parts_of<A, B>> operator op(const A& a, const B& b) { \
        return detail::each_part<InterleavedMask<detail::parts_of<A, B>>>(               \
            a, b, [](const auto& x, const auto& y) { return x op y; });                  \
    }
#define PALOMIR_INTERLEAVED_MASK_OPERATOR(op)                                            \
    template <typename A, typename B>                                                    \
    requires detail::MaskOperands<A, B>                                                  \
    inline InterleavedMask<detail::parts_of<A, B>> operator op(const A& a, const B& b) { \
        return detail::each_part<InterleavedMask<detail::parts_of<A, B>>>(               \
            a, b, [](const auto& x, const auto& y) { return x op y; });                  \
    }

PALOMIR_INTERLEAVED_FLOAT_OPERATOR(+)
PALOMIR_INTERLEAVED_FLOAT_OPERATOR(-)
PALOMIR_INTERLEAVED_FLOAT_OPERATOR(*)
PALOMIR_INTERLEAVED_FLOAT_OPERATOR(/)
PALOMIR_INTERLEAVED_COMPARISON(<)
PALOMIR_INTERLEAVED_COMPARISON(>)
PALOMIR_INTERLEAVED_COMPARISON(<=)
PALOMIR_INTERLEAVED_COMPARISON(>=)
PALOMIR_INTERLEAVED_COMPARISON(==)
PALOMIR_INTERLEAVED_COMPARISON(!=)
PALOMIR_INTERLEAVED_MASK_OPERATOR(&)
PALOMIR_INTERLEAVED_MASK_OPERATOR(|)
PALOMIR_INTERLEAVED_MASK_OPERATOR(^)
PALOMIR_INTERLEAVED_MASK_OPERATOR(+)
PALOMIR_INTERLEAVED_MASK_OPERATOR(-)
PALOMIR_INTERLEAVED_MASK_OPERATOR(<<)
PALOMIR_INTERLEAVED_MASK_OPERATOR(>>)

#undef PALOMIR_INTERLEAVED_FLOAT_OPERATOR
#undef PALOMIR_INTERLEAVED_COMPARISON
#undef PALOMIR_INTERLEAVED_MASK_OPERATOR

template <int N>
inline Interleaved<N> operator-(Interleaved<N> a) {
    for (int k = 0; k < N; ++k) a.part[k] = -a.part[k];
    return a;
}
template <int N>
inline InterleavedMask<N> operator~(InterleavedMask<N> a) {
    for (int k = 0; k < N; ++k) a.part[k] = ~a.part[k];
    return a;
}
template <int N, typename B>
inline Interleaved<N>& operator+=(Interleaved<N>& a, const B& b) {
    return a = a + b;
}
template <int N, typename B>
inline Interleaved<N>& operator-=(Interleaved<N>& a, const B& b) {
    return a = a - b;
}
template <int N, typename B>
inline Interleaved<N>& operator*=(Interleaved<N>& a, const B& b) {
    return a = a * b;
}
template <int N, typename B>
inline InterleavedMask<N>& operator-=(InterleavedMask<N>& a, const B& b) {
    return a = a - b;
}

// A function of eight lanes applied to each group: for the steps that read
// tables lane by lane, which gain nothing from interleaving.
template <int N, typename F>
inline Interleaved<N> each_group(const Interleaved<N>& v, F f) {
    Interleaved<N> r;
    for (int k = 0; k < N; ++k) r.part[k] = f(v.part[k]);
    return r;
}

// N * 8 RGBA pixels as one lane per channel, groups of eight in order.
template <int N>
struct InterleavedQuad {
    Interleaved<N> r;
    Interleaved<N> g;
    Interleaved<N> b;
    Interleaved<N> a;
};

template <int N>
inline InterleavedQuad<N> load_quads(const float* in) {
    InterleavedQuad<N> q;
    for (int k = 0; k < N; ++k) {
        const Quad one = load_quad(in + 4 * k_lanes * k, k_lanes);
        q.r.part[k] = one.r;
        q.g.part[k] = one.g;
        q.b.part[k] = one.b;
        q.a.part[k] = one.a;
    }
    return q;
}

template <int N>
inline void store_quads(const InterleavedQuad<N>& q, float* out) {
    for (int k = 0; k < N; ++k) {
        store_quad({q.r.part[k], q.g.part[k], q.b.part[k], q.a.part[k]}, out + 4 * k_lanes * k,
                   k_lanes);
    }
}

// `count` RGBA pixels through `apply`, which takes a Quad or an
// InterleavedQuad<N> (a generic lambda): N groups of eight at a time where
// the row has them, then eight at a time.
template <int N, typename Apply>
inline void interleaved_row(const float* in, float* out, std::size_t count, Apply&& apply) {
    constexpr std::size_t run = static_cast<std::size_t>(N) * k_lanes;
    std::size_t i = 0;
    for (; i + run <= count; i += run) {
        InterleavedQuad<N> q = load_quads<N>(in + 4 * i);
        apply(q);
        store_quads(q, out + 4 * i);
    }
    for (; i < count; i += k_lanes) {
        const std::size_t n = count - i < k_lanes ? count - i : k_lanes;
        Quad q = load_quad(in + 4 * i, n);
        apply(q);
        store_quad(q, out + 4 * i, n);
    }
}

}  // namespace palomir::kernels::fastmath
