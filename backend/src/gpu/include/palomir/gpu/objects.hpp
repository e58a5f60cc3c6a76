#pragma once

// Declarations shared by every handle of palomir::gpu: each class is a
// move-only handle whose only member is its implementation object, reached by
// the layer's own sources through detail::checked_impl.

namespace palomir::gpu {

class Device;
class Buffer;
class Texture;
class Heap;
class ResidencySet;
class KernelLibrary;
class ComputePipeline;
class CommandList;
class CommandQueue;

namespace detail {
// Defined in the layer's private sources; opens a handle's implementation.
struct ImplAccess;
}  // namespace detail

}  // namespace palomir::gpu
