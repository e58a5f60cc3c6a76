#pragma once

// Film simulation (registry operator "film_simulation"): the photograph as a
// camera film records it and, for a negative, as a print stock renders the
// printed negative, computed on spectra. film_simulation_data checks the
// settings and computes once per setting every table the nodes read;
// add_film_simulation builds the graph: exposure, light spread in the
// emulsion, halation, development with the interimage effect, the print (or
// the film seen directly) and the mix with the ordinary rendering when the
// amount is below 1. The output is display-referred linear Rec.2020.
//
// The data function is pure (any thread); the tables it makes are immutable
// and shared by reference count between the data and every node that reads
// them. Nodes are immutable and shared between graphs.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "palomir/color/matrix.hpp"
#include "palomir/foundation/error.hpp"
#include "palomir/kernels/film.hpp"
#include "palomir/operators/film_stocks.hpp"
#include "palomir/pipeline/graph.hpp"

namespace palomir::operators {

struct FilmSimulationSettings {
    std::string film;             // a camera film's name
    std::string print;            // a print stock's name; empty: the film's default print
    double format = 36.0;         // long edge of the frame, mm
    double exposure = 0.0;        // stops
    double print_exposure = 0.0;  // stops
    double print_warmth = 0.0;    // -1 to 1
    double print_tint = 0.0;      // -1 to 1
    double halation = 0.0;        // 0 to 2
    double interimage = 0.0;      // 0 to 1
    double amount = 1.0;          // above 0, at most 1
};

struct FilmSimulationData {
    // Every parameter block is laid out as its kernel receives it; the tile
    // geometry and input origins at their heads are zeros here and are filled
    // by the nodes at dispatch time.
    struct Tables {
        const film::StockData* stock = nullptr;  // the camera film
        kernels::shared::FilmExposureParameters exposure{};
        std::span<const float, kernels::k_film_response_size> response;
        kernels::shared::FilmDevelopParameters develop{};
        kernels::shared::FilmDevelopCurves curves{};  // develop_curve (A), inhibited_curve (B)
        kernels::shared::FilmPrintTables print{};
        std::array<double, 3> halation{};  // strength per layer: h, 0.3h, 0.05h

        explicit Tables(std::span<const float, kernels::k_film_response_size> table)
            : response(table) {}
    };

    std::shared_ptr<const Tables> tables;
    double format = 36.0;
    double halation = 0.0;
    double interimage = 0.0;
    double amount = 1.0;
    // The printer filtration in colour-compensation units; all 0 for a
    // reversal film.
    double cyan = 0.0;
    double magenta = 0.0;
    double yellow = 0.0;
    bool printed = false;  // a negative printed on a print stock
};

// Checks the settings in the order of their fields and computes the tables.
// Errors: INVALID_ARGUMENT "the film simulation cannot be applied" naming the
// setting ("film", "print", "format", "exposure", "print_exposure",
// "print_warmth", "print_tint", "halation", "interimage", "amount") with the
// reason; "interimage" also when the develop tables cannot be built, "print"
// also when no filtration prints the negative's grey neutral.
Result<FilmSimulationData> film_simulation_data(const FilmSimulationSettings& settings);

// Adds the film simulation on `input` (four-channel scene-referred linear
// Rec.2020); `rendering` is the ordinary rendering of the same picture, given
// exactly when the amount is below 1. Returns the last node's id. Errors:
// INVALID_ARGUMENT "the film simulation cannot be applied" with argument
// "input" or "base"; errors of Graph::add and of the blur pass unchanged.
Result<pipeline::NodeId> add_film_simulation(pipeline::Graph& graph, pipeline::NodeId input,
                                             std::optional<pipeline::NodeId> rendering,
                                             const FilmSimulationData& data);

// What the film simulation makes of a uniform field of `rgb` (linear
// Rec.2020): exposure, development without diffusion and the print, in single
// precision, without spreading, halation or mixing.
color::Vector3 film_simulation_uniform(const FilmSimulationData& data, const color::Vector3& rgb);

namespace film {

using Tables = FilmSimulationData::Tables;

// The base of the film nodes: version 1, not cached, each reads its inputs
// over its output region; every input four-channel and of the first input's
// size; the output is the first input's descriptor with its own encoding and
// a white of 1.
class FilmNode : public pipeline::Node {
  public:
    std::uint32_t version() const override;
    pipeline::CachePolicy cache_policy() const override;
    Result<pipeline::ImageDescriptor> output_descriptor(
        std::span<const pipeline::ImageDescriptor> inputs) const override;
    pipeline::PixelRegion input_region(
        std::size_t index, const pipeline::PixelRegion& output,
        std::span<const pipeline::ImageDescriptor> inputs) const override;

  protected:
    // The output's encoding for these inputs, or the problem with them.
    virtual Result<pipeline::PixelEncoding> output_encoding(
        std::span<const pipeline::ImageDescriptor> inputs) const = 0;
};

// "film_simulation.exposure": scene colour to the exposure of the layers.
class ExposureNode final : public FilmNode {
  public:
    explicit ExposureNode(std::shared_ptr<const Tables> tables);

    std::string_view name() const override;
    std::size_t input_count() const override;
    void hash(Hasher& hasher) const override;
    Status encode_gpu(pipeline::GpuNodeContext& context) const override;
    void run_cpu(pipeline::CpuNodeContext& context) const override;

  protected:
    Result<pipeline::PixelEncoding> output_encoding(
        std::span<const pipeline::ImageDescriptor> inputs) const override;

  private:
    std::shared_ptr<const Tables> tables_;
};

// "film_simulation.inhibition", "film_simulation.develop" or
// "film_simulation.develop_diffused" (exposure and blurred inhibition).
class DevelopNode final : public FilmNode {
  public:
    DevelopNode(std::shared_ptr<const Tables> tables, kernels::FilmDevelopMode mode);

    std::string_view name() const override;
    std::size_t input_count() const override;
    void hash(Hasher& hasher) const override;
    Status encode_gpu(pipeline::GpuNodeContext& context) const override;
    void run_cpu(pipeline::CpuNodeContext& context) const override;

  protected:
    Result<pipeline::PixelEncoding> output_encoding(
        std::span<const pipeline::ImageDescriptor> inputs) const override;

  private:
    std::shared_ptr<const Tables> tables_;
    kernels::FilmDevelopMode mode_;
};

// "film_simulation.sum": two to four images weighted per channel; keeps the
// first input's encoding and alpha.
class SumNode final : public FilmNode {
  public:
    // Contract: two to four weight triples, one per input.
    explicit SumNode(std::vector<std::array<double, 3>> weights);

    std::string_view name() const override;
    std::size_t input_count() const override;
    void hash(Hasher& hasher) const override;
    Status encode_gpu(pipeline::GpuNodeContext& context) const override;
    void run_cpu(pipeline::CpuNodeContext& context) const override;

    // The kernel's block with the weights rounded to floats (zero geometry).
    kernels::shared::FilmSumParameters parameters() const;

  protected:
    Result<pipeline::PixelEncoding> output_encoding(
        std::span<const pipeline::ImageDescriptor> inputs) const override;

  private:
    std::vector<std::array<double, 3>> weights_;
};

// "film_simulation.print": densities (and the film simulation's input, for
// alpha) to display-referred linear Rec.2020.
class PrintNode final : public FilmNode {
  public:
    PrintNode(std::shared_ptr<const Tables> tables, bool printed);

    std::string_view name() const override;
    std::size_t input_count() const override;
    void hash(Hasher& hasher) const override;
    Status encode_gpu(pipeline::GpuNodeContext& context) const override;
    void run_cpu(pipeline::CpuNodeContext& context) const override;

  protected:
    Result<pipeline::PixelEncoding> output_encoding(
        std::span<const pipeline::ImageDescriptor> inputs) const override;

  private:
    std::shared_ptr<const Tables> tables_;
    bool printed_;
};

}  // namespace film

}  // namespace palomir::operators
