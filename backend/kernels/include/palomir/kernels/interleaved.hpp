#pragma once

// Several independent groups of lanes as one value, for the per-pixel
// kernels whose chains of dependent operations (logarithms, powers, divisions
// feeding each other) are far longer than the processor looks ahead: a
// group's chain then runs at its latency, not at the processor's throughput.
// Every operation on an Interleaved value is issued once per group in turn,
// so the groups' chains interleave instruction by instruction and overlap.
// The fastmath functions take these values as they take Lanes; each lane
// computes exactly what it computes in Lanes (the same operations in the same
// order), so results do not depend on the grouping. A group is eight lanes
// (Lanes), or sixteen (WideLanes) in the row functions chosen on processors
// with 512-bit registers.
//
// Pure functions; any thread.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "palomir/kernels/fastmath.hpp"

namespace palomir::kernels::fastmath {

template <int N, typename P = IntLanes>
struct InterleavedMask {
    static constexpr int parts = N;
    using Part = P;
    P part[N];
};

template <int N, typename P = Lanes>
struct Interleaved {
    static constexpr int parts = N;
    using Part = P;
    using Mask = InterleavedMask<N, IntOf<P>>;
    P part[N];
};

namespace detail {

template <typename T>
inline constexpr bool is_interleaved = false;
template <int N, typename P>
inline constexpr bool is_interleaved<Interleaved<N, P>> = true;

template <typename T>
inline constexpr bool is_interleaved_mask = false;
template <int N, typename P>
inline constexpr bool is_interleaved_mask<InterleavedMask<N, P>> = true;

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

// The interleaved one of two operands, whose type the result has.
template <typename A, typename B>
using interleaved_of = std::conditional_t<Parted<A>, A, B>;

// A comparison's lanes held as a value of their own before logical
// operations combine them. GCC 12 turns such combinations of 512-bit
// comparisons made in code built for the baseline into one scalar comparison
// per lane once they are inlined into AVX-512 code; an empty asm keeps each
// comparison a vector compare. Narrower masks pass untouched.
// clang keeps the vector compares by itself and refuses the asm's operand
// in code not built for AVX-512, so only GCC holds them.
template <typename M>
inline M held(M m) {
#if !defined(__clang__)
    if constexpr (sizeof(M) == 64) asm("" : "+v"(m));
#endif
    return m;
}

// op applied group by group; R is the result's type.
template <typename R, typename A, typename B, typename Op>
inline R each_part(const A& a, const B& b, Op op) {
    R r;
    for (int k = 0; k < R::parts; ++k) r.part[k] = op(part_of(a, k), part_of(b, k));
    return r;
}

}  // namespace detail

#define PALOMIR_INTERLEAVED_FLOAT_OPERATOR(op)                                \
    template <typename A, typename B>                                         \
    requires detail::FloatOperands<A, B>                                      \
    inline detail::interleaved_of<A, B> operator op(const A& a, const B& b) { \
        return detail::each_part<detail::interleaved_of<A, B>>(               \
            a, b, [](const auto& x, const auto& y) { return x op y; });       \
    }
#define PALOMIR_INTERLEAVED_COMPARISON(op)                                                   \
    template <typename A, typename B>                                                        \
    requires detail::FloatOperands<A, B>                                                     \
    inline typename detail::interleaved_of<A, B>::Mask operator op(const A& a, const B& b) { \
        return detail::each_part<typename detail::interleaved_of<A, B>::Mask>(               \
            a, b, [](const auto& x, const auto& y) { return x op y; });                      \
    }
#define PALOMIR_INTERLEAVED_MASK_OPERATOR(op)                                         \
    template <typename A, typename B>                                                 \
    requires detail::MaskOperands<A, B>                                               \
    inline detail::interleaved_of<A, B> operator op(const A& a, const B& b) {         \
        return detail::each_part<detail::interleaved_of<A, B>>(                       \
            a, b, [](auto x, auto y) { return detail::held(x) op detail::held(y); }); \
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

template <int N, typename P>
inline Interleaved<N, P> operator-(Interleaved<N, P> a) {
    for (int k = 0; k < N; ++k) a.part[k] = -a.part[k];
    return a;
}
template <int N, typename P>
inline InterleavedMask<N, P> operator~(InterleavedMask<N, P> a) {
    for (int k = 0; k < N; ++k) a.part[k] = ~detail::held(a.part[k]);
    return a;
}
template <int N, typename P, typename B>
inline Interleaved<N, P>& operator+=(Interleaved<N, P>& a, const B& b) {
    return a = a + b;
}
template <int N, typename P, typename B>
inline Interleaved<N, P>& operator-=(Interleaved<N, P>& a, const B& b) {
    return a = a - b;
}
template <int N, typename P, typename B>
inline Interleaved<N, P>& operator*=(Interleaved<N, P>& a, const B& b) {
    return a = a * b;
}
template <int N, typename P, typename B>
inline InterleavedMask<N, P>& operator-=(InterleavedMask<N, P>& a, const B& b) {
    return a = a - b;
}

// N groups of RGBA pixels as one lane per channel, groups in order.
template <int N, typename P = Lanes>
struct InterleavedQuad {
    Interleaved<N, P> r;
    Interleaved<N, P> g;
    Interleaved<N, P> b;
    Interleaved<N, P> a;
};

namespace detail {

inline WideLanes join_eights(Lanes low, Lanes high) {
    return __builtin_shufflevector(low, high, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
}

inline Lanes low_eight(WideLanes v) {
    return __builtin_shufflevector(v, v, 0, 1, 2, 3, 4, 5, 6, 7);
}

inline Lanes high_eight(WideLanes v) {
    return __builtin_shufflevector(v, v, 8, 9, 10, 11, 12, 13, 14, 15);
}

}  // namespace detail

template <int N, typename P = Lanes>
inline InterleavedQuad<N, P> load_quads(const float* in) {
    InterleavedQuad<N, P> q;
    for (int k = 0; k < N; ++k) {
        if constexpr (lanes_of<P> == k_lanes) {
            const Quad one = load_quad(in + 4 * k_lanes * k, k_lanes);
            q.r.part[k] = one.r;
            q.g.part[k] = one.g;
            q.b.part[k] = one.b;
            q.a.part[k] = one.a;
        } else {
            const Quad low = load_quad(in + 4 * k_lanes * (2 * k), k_lanes);
            const Quad high = load_quad(in + 4 * k_lanes * (2 * k + 1), k_lanes);
            q.r.part[k] = detail::join_eights(low.r, high.r);
            q.g.part[k] = detail::join_eights(low.g, high.g);
            q.b.part[k] = detail::join_eights(low.b, high.b);
            q.a.part[k] = detail::join_eights(low.a, high.a);
        }
    }
    return q;
}

template <int N, typename P>
inline void store_quads(const InterleavedQuad<N, P>& q, float* out) {
    for (int k = 0; k < N; ++k) {
        if constexpr (lanes_of<P> == k_lanes) {
            store_quad({q.r.part[k], q.g.part[k], q.b.part[k], q.a.part[k]}, out + 4 * k_lanes * k,
                       k_lanes);
        } else {
            using detail::high_eight;
            using detail::low_eight;
            store_quad({low_eight(q.r.part[k]), low_eight(q.g.part[k]), low_eight(q.b.part[k]),
                        low_eight(q.a.part[k])},
                       out + 4 * k_lanes * (2 * k), k_lanes);
            store_quad({high_eight(q.r.part[k]), high_eight(q.g.part[k]), high_eight(q.b.part[k]),
                        high_eight(q.a.part[k])},
                       out + 4 * k_lanes * (2 * k + 1), k_lanes);
        }
    }
}

// One run of a row's four-channel pixels, from pixel `first`, as whole
// lanes: a short run at the row's end is read from and written to a copy
// filled up with zeros, and finish() moves its outputs to the row, so a
// row's tail goes through the same lanes as its body. `in` may be `out`.
template <std::size_t Run>
class RowRun {
  public:
    RowRun(const float* in, float* out, std::size_t first, std::size_t count)
        : size_(count - first < Run ? count - first : Run),
          from_(in + 4 * first),
          to_(out + 4 * first),
          row_(to_) {
        if (size_ < Run) {
            std::memset(pixels_, 0, sizeof pixels_);
            std::memcpy(pixels_, from_, size_ * 4 * sizeof(float));
            from_ = pixels_;
            to_ = pixels_;
        }
    }
    RowRun(const RowRun&) = delete;
    RowRun& operator=(const RowRun&) = delete;

    const float* from() const { return from_; }
    float* to() const { return to_; }
    // A whole run was written in place; a short one is copied out here.
    void finish() const {
        if (size_ < Run) std::memcpy(row_, pixels_, size_ * 4 * sizeof(float));
    }

  private:
    std::size_t size_;
    const float* from_;
    float* to_;
    float* row_;
    float pixels_[4 * Run];
};

// `count` RGBA pixels through `apply`, a generic lambda that takes an
// InterleavedQuad<N, P>: N groups of P at a time, the row's last few pixels
// as one such run filled up with zeros. Lanes never mix, so the zeros change
// no pixel; a whole run costs little more than a few pixels eight at a time,
// whose one group leaves the processor waiting on its chains, and the row
// keeps one copy of `apply`'s code.
//
// The colour adjustments interleave four groups whether a group holds eight
// lanes or sixteen: two groups of sixteen fill as many lanes as four of
// eight, but their chains left an AVX-512 core waiting a third of the time,
// and more than four groups spill more registers than they gain.
template <int N, typename P = Lanes, typename Apply>
inline void interleaved_row(const float* in, float* out, std::size_t count, Apply&& apply) {
    constexpr std::size_t run = static_cast<std::size_t>(N) * lanes_of<P>;
    for (std::size_t i = 0; i < count; i += run) {
        RowRun<run> r(in, out, i, count);
        InterleavedQuad<N, P> q = load_quads<N, P>(r.from());
        apply(q);
        store_quads(q, r.to());
        r.finish();
    }
}

}  // namespace palomir::kernels::fastmath
