#pragma once

// A render as a directed acyclic graph of image-processing nodes. Every
// operator is a Node; the engine's plan adds nodes one at a time with the ids of
// their inputs, and the executor later computes a chosen node over a region.
// Each entry carries a content hash of its node's image (name, version,
// parameters and input hashes), so equal hashes mean equal images, which the
// node cache relies on. The graph never touches the GPU.
//
// Ownership: a graph owns its entries and shares its nodes (immutable) with
// whatever else holds them; one node object may sit in several graphs.
// Threads: one thread builds a graph; a finished graph may be read from any
// number of threads at once. Node operations are const and may run
// concurrently.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "palomir/foundation/error.hpp"
#include "palomir/foundation/hash.hpp"
#include "palomir/pipeline/image.hpp"
#include "palomir/pipeline/region.hpp"

namespace palomir::pipeline {

struct GpuNodeContext;

// The index of a node in its graph: ids are dense, 0 to size() - 1 in the
// order the nodes were added.
struct NodeId {
    std::uint32_t value = 0;

    friend bool operator==(const NodeId&, const NodeId&) = default;
};

enum class CachePolicy : std::uint8_t {
    none = 0,        // the image exists only while a segment is computed
    checkpoint = 1,  // computed on its own per grid cell and kept in the node cache
};

// What a node's processor path receives: the input images in input order, each
// covering at least the region the node asked for, and the image to fill,
// whose region is the one to compute.
struct CpuNodeContext {
    std::span<const CpuImage* const> inputs;
    CpuImage* output = nullptr;
};

// One image-processing step. Immutable after construction and used through
// std::shared_ptr<const Node>.
class Node {
  public:
    virtual ~Node() = default;

    // A dotted lower-case type name ("analysis.block_sum"): hashed, named in
    // messages and used as the label of the node's GPU work.
    virtual std::string_view name() const = 0;
    // The version of the computation; raising it changes this node's hash and
    // every hash downstream, so no older cached image is reused.
    virtual std::uint32_t version() const = 0;
    // 0 for sources.
    virtual std::size_t input_count() const = 0;
    virtual CachePolicy cache_policy() const = 0;
    // Whether the alpha of every pixel of the node's four-channel image is
    // exactly 1, whatever its inputs: the node cache may then keep the cells
    // of a checkpoint as three floats a pixel. Only a node that guarantees it
    // says so. Callers ask alpha_is_one(graph, id), which also follows
    // copies_alpha.
    virtual bool alpha_is_one() const { return false; }
    // Whether the alpha of every pixel of the node's four-channel image is,
    // bit for bit, the alpha of its four-channel input 0 at the same pixel,
    // for every parameter it takes and on both its GPU and processor paths:
    // behind a node whose alpha is 1, its alpha is 1 too.
    virtual bool copies_alpha() const { return false; }
    // Whether the node's GPU work is one dispatch with one thread per pixel
    // of the output region, each computing on its own and writing only its
    // pixel, that reads of input `index` only the pixel at the position it
    // writes. The executor then runs a chain of such nodes as one pass, band
    // by band, keeping the images passed along the chain in band memory; a
    // node says so only when both hold for every parameter it takes.
    virtual bool reads_own_pixel(std::size_t /*index*/) const { return false; }
    // The same, except that of input `index` it reads only the row of the
    // pixel it writes, at any columns (a resampling along rows): the node may
    // then join a chain whose image it reads that way, that image staying in
    // band memory too when only the chain reads it.
    virtual bool reads_own_row(std::size_t /*index*/) const { return false; }
    // Whether the node is a source whose GPU work is one dispatch with one
    // thread per pixel of the output region, each computing on its own and
    // writing only its pixel: such a source may begin a chain of per-pixel
    // nodes, its image then in band memory when only the chain reads it.
    virtual bool is_pixel_source() const { return false; }
    // Whether a node with inputs does GPU work of that kind too: one
    // dispatch with one thread per pixel of the output region, each
    // computing on its own and writing only its pixel, whatever it reads of
    // its inputs around that pixel. Such a node may begin a chain of
    // per-pixel nodes (it joins none whose images it reads past its own
    // pixel), its image then in band memory when only the chain reads it.
    virtual bool computes_each_pixel_alone() const { return false; }
    // Whether the node's image depends on more of input `index` than its
    // size, layout and encoding (a shape drawn at the input's size depends on
    // no more). The graph hashes an input the node does not read by those
    // three alone, so that the node's kept cells stay valid while that input
    // changes (a mask's gradient while the exposure beneath it is dragged).
    // Only a node whose both paths never read the input's pixels, nor its
    // white level, says no.
    virtual bool reads_input_pixels(std::size_t /*index*/) const { return true; }
    // The output image from the inputs' descriptors; an Error when the inputs
    // do not suit the node. A returned descriptor has a width and height above 0.
    virtual Result<ImageDescriptor> output_descriptor(
        std::span<const ImageDescriptor> inputs) const = 0;
    // The region of input `index` needed to compute `output_region`; it may
    // reach beyond the input image (the planner cuts it). A source treats any
    // call as a contract failure.
    virtual PixelRegion input_region(std::size_t index, const PixelRegion& output_region,
                                     std::span<const ImageDescriptor> inputs) const = 0;
    // Adds every parameter that affects the output (not the name, version or
    // inputs), in a fixed order and width.
    virtual void hash(Hasher& hasher) const = 0;
    // Records the GPU work for the context's output region.
    virtual Status encode_gpu(GpuNodeContext& context) const = 0;
    // Computes the same region on the processor.
    virtual void run_cpu(CpuNodeContext& context) const = 0;
};

class Graph {
  public:
    struct Entry {
        std::shared_ptr<const Node> node;
        std::vector<NodeId> inputs;  // every id lower than the entry's own
        std::vector<ImageDescriptor> input_descriptors;
        ImageDescriptor descriptor;
        Hash128 hash;
    };

    // Adds a node whose inputs are already in the graph. Returns its id, or the
    // node's output_descriptor error, in which case nothing is added. A null
    // node, a wrong number of inputs, an unknown input id or an empty output are
    // contract failures.
    Result<NodeId> add(std::shared_ptr<const Node> node, std::span<const NodeId> inputs);

    std::size_t size() const { return entries_.size(); }

    // The id must belong to the graph (contract check).
    const Entry& entry(NodeId id) const;
    const Node& node(NodeId id) const { return *entry(id).node; }
    std::span<const NodeId> inputs(NodeId id) const { return entry(id).inputs; }
    const ImageDescriptor& descriptor(NodeId id) const { return entry(id).descriptor; }
    std::span<const ImageDescriptor> input_descriptors(NodeId id) const {
        return entry(id).input_descriptors;
    }
    const Hash128& hash(NodeId id) const { return entry(id).hash; }

  private:
    std::vector<Entry> entries_;
};

struct Subgraph {
    Graph graph;
    NodeId node;  // the copied node's id within `graph`
};

// Whether the alpha of every pixel of the node's image is exactly 1: the node
// says so, or it copies the alpha of an input 0 of which that holds.
bool alpha_is_one(const Graph& graph, NodeId node);

// A new graph of `node` and every node it depends on, in their former relative
// order, with the same node objects, descriptors and hashes.
Subgraph copy_ancestry(const Graph& graph, NodeId node);

}  // namespace palomir::pipeline
