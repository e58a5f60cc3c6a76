/*
 * Builds a compute pipeline from a kernel in a library and a set of constant values. The values
 * are checked against the kernel's declarations and stored as raw bits in the pipeline state, then
 * the kernel's declared arguments are turned into a binding table that find_binding searches.
 * Device::create_compute_pipeline only forwards to the detail function, which does the work and
 * reports bad input as an Error carrying the kernel name and reason.
 */
#include <fmt/format.h>

#include <algorithm>
#include <cstring>

#include "metal_objects.hpp"

namespace palomir::gpu {

namespace {

using kernels::DataType;

// Indexed by constant.value.index(), so the order here must follow the alternatives of that
// variant, and k_kind_names below must keep the same order. A value at index 3 is a float32 and is
// printed as "float". Reordering one of them alone would make type checks and messages disagree
// with the value.
constexpr DataType k_kind_types[] = {DataType::boolean, DataType::int32, DataType::uint32,
                                     DataType::float32};
constexpr std::string_view k_kind_names[] = {"bool", "int", "uint", "float"};

// Reverse lookup for error messages. A type that constants cannot hold, such as float16, gets the
// fallback text.
std::string_view type_name(DataType type) {
    for (std::size_t kind = 0; kind < std::size(k_kind_types); ++kind) {
        if (k_kind_types[kind] == type) return k_kind_names[kind];
    }
    return "an unsupported type";
}

// Maps the kernel-side access enum to the public one. There is no default case, so a value outside
// the three enumerators falls through to the check; the last return is there for the function to
// have a result on that path.
BindingAccess binding_access(kernels::BindingAccess access) {
    switch (access) {
        case kernels::BindingAccess::read_only:
            return BindingAccess::read;
        case kernels::BindingAccess::read_write:
            return BindingAccess::read_write;
        case kernels::BindingAccess::write_only:
            return BindingAccess::write;
    }
    PALOMIR_CHECK(false, "the kernel reported an unknown binding access");
    return BindingAccess::read;
}

// Packs a constant of whichever type into one bits field. A bool is written as 1 or 0, since it is
// narrower than the field and would not pass the size assertion. The other types are copied byte
// for byte, not converted: a float 1.0 is stored as 0x3F800000, not as the integer 1.
kernels::ConstantArgument constant_argument(const FunctionConstant& constant) {
    kernels::ConstantArgument argument{constant.index, k_kind_types[constant.value.index()], 0};
    std::visit(
        [&](auto value) {
            if constexpr (std::is_same_v<decltype(value), bool>) {
                argument.bits = value ? 1 : 0;
            } else {
                static_assert(sizeof(value) == sizeof(argument.bits));
                std::memcpy(&argument.bits, &value, sizeof(value));
            }
        },
        constant.value);
    return argument;
}

}  // namespace

// Looks up by kind and index together, because a texture and a buffer may share an index. The
// result points into bindings, so it is valid only while that vector is unchanged, and it is null
// when the kernel declares no such argument.
const KernelBinding* ComputePipeline::Impl::find_binding(BindingKind kind,
                                                         std::uint32_t index) const {
    for (const KernelBinding& binding : bindings) {
        if (binding.kind == kind && binding.index == index) return &binding;
    }
    return nullptr;
}

ComputePipeline::ComputePipeline(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {
    PALOMIR_CHECK(impl_ != nullptr && impl_->state, "a ComputePipeline needs a pipeline state");
}

ComputePipeline::ComputePipeline(ComputePipeline&& other) noexcept = default;
ComputePipeline& ComputePipeline::operator=(ComputePipeline&& other) noexcept {
    if (this != &other) impl_ = std::move(other.impl_);
    return *this;
}
ComputePipeline::~ComputePipeline() = default;

const std::string& ComputePipeline::name() const { return detail::checked_impl(*this).name; }

Result<ComputePipeline> Device::create_compute_pipeline(
    const KernelLibrary& library, const ComputePipelineDescriptor& descriptor) {
    const Impl& self = detail::checked_impl(*this);
    return detail::create_compute_pipeline(*self.compiler, library, descriptor);
}

// Works in stages, and the first problem found is the one returned: find the kernel, validate the
// constants, fill the state, read the bindings, then derive the threadgroup size. Nothing is
// handed out until all stages have passed.
Result<ComputePipeline> detail::create_compute_pipeline(
    const KernelCompiler& compiler, const KernelLibrary& library,
    const ComputePipelineDescriptor& descriptor) {
    // The message is formatted before reason is moved into the details. The constant_index detail
    // is added only for errors about a particular constant.
    const auto fail = [&](std::string reason, std::optional<std::uint32_t> constant = {}) {
        Error error(ErrorCode::internal,
                    fmt::format("cannot create a compute pipeline for kernel '{}': {}",
                                descriptor.kernel, reason));
        error.with_detail("function", descriptor.kernel).with_detail("reason", std::move(reason));
        if (constant) error.with_detail("constant_index", std::int64_t{*constant});
        return error;
    };
    const KernelLibrary::Impl& source = checked_impl(library);

    const kernels::KernelDescription* function = source.library->find(descriptor.kernel);
    if (function == nullptr) return fail("the kernel library has no function with this name");
    if (function->type != kernels::FunctionType::kernel) {
        return fail("the function is not a kernel function");
    }
    const std::span<const kernels::ConstantDeclaration> declared(function->constants,
                                                                 function->constant_count);
    const auto declaration = [&](std::uint32_t index) -> const kernels::ConstantDeclaration* {
        const auto match = std::ranges::find(declared, index, &kernels::ConstantDeclaration::index);
        return match == declared.end() ? nullptr : &*match;
    };
    const std::span<const FunctionConstant> given(descriptor.constants);
    for (std::size_t position = 0; position < given.size(); ++position) {
        const FunctionConstant& constant = given[position];
        // Compares only with the entries before this one, so a constant does not match itself. For
        // indices 3, 5, 3 the third entry is searched for in the first two and is rejected.
        if (contains(given.first(position), constant.index, &FunctionConstant::index)) {
            return fail(fmt::format("constant index {} is given more than once", constant.index),
                        constant.index);
        }
        const kernels::ConstantDeclaration* match = declaration(constant.index);
        if (match == nullptr) {
            return fail(
                fmt::format("the function declares no constant at index {}", constant.index),
                constant.index);
        }
        // Types must match exactly and no conversion is made: an int value for a float32 constant
        // fails, even if the number could be represented.
        if (match->type != k_kind_types[constant.value.index()]) {
            return fail(fmt::format("constant '{}' at index {} has type {}, but the value is a {}",
                                    match->name, constant.index, type_name(match->type),
                                    k_kind_names[constant.value.index()]),
                        constant.index);
        }
    }
    // The loop above covers the values that were given; this one finds the required ones that were
    // not. An optional constant may be left out and then has no entry in the state's constants.
    for (const kernels::ConstantDeclaration& constant : declared) {
        if (constant.required && !contains(given, constant.index, &FunctionConstant::index)) {
            return fail(fmt::format("required constant '{}' at index {} has no value",
                                    constant.name, constant.index),
                        constant.index);
        }
    }

    // Compiling: the values are fixed in the pipeline state, where the kernel
    // reads them at every dispatch.
    if (std::optional<std::string> reason = compiler.core->fault(FaultPoint::pipeline_compile)) {
        return fail(fmt::format("the pipeline could not be compiled: {}", *reason));
    }
    if (function->run == nullptr) {
        return fail("the pipeline could not be compiled: the kernel has no entry point");
    }
    auto state = std::make_shared<PipelineState>();
    // The kernel pointer below was obtained from this library, so the state stores the library
    // next to it.
    state->library = source.library;
    state->kernel = function;
    state->label = descriptor.kernel;
    for (const FunctionConstant& constant : given) {
        state->constants.push_back(constant_argument(constant));
    }
    state->execution_width = function->execution_width;
    state->max_threads = function->max_threads_per_group;

    // A null binding table is accepted only with a count of zero, which means a kernel without
    // arguments. With a nonzero count the span below would read through a null pointer.
    if (compiler.core->fault(FaultPoint::pipeline_reflection) ||
        (function->bindings == nullptr && function->binding_count != 0)) {
        return fail("the kernel has no reflection data");
    }
    std::vector<KernelBinding> bindings;
    for (const kernels::BindingDeclaration& binding :
         std::span(function->bindings, function->binding_count)) {
        switch (binding.type) {
            case kernels::BindingType::texture:
                // Shape and texel type matter only for textures the kernel actually uses. An
                // unused one still enters the table, marked as unused, and still has to respect
                // the index limit.
                if (binding.used) {
                    if (binding.texture_type != kernels::TextureType::texture_2d ||
                        binding.array_length != 1) {
                        return fail(fmt::format("texture argument '{}' is not a single 2D texture",
                                                binding.name));
                    }
                    if (binding.texel_type != DataType::float32 &&
                        binding.texel_type != DataType::float16) {
                        return fail(fmt::format(
                            "texture argument '{}' is not a floating-point texture", binding.name));
                    }
                }
                if (binding.index >= kernels::k_max_texture_bindings) {
                    return fail(
                        fmt::format("texture argument '{}' has index {}, beyond the limit "
                                    "of {}",
                                    binding.name, binding.index, kernels::k_max_texture_bindings));
                }
                // The size field is 0 for textures; only buffers carry a data size.
                bindings.push_back({BindingKind::texture, binding.index,
                                    binding_access(binding.access), binding.used, 0, binding.name});
                break;
            case kernels::BindingType::buffer:
                if (binding.index >= kernels::k_max_buffer_bindings) {
                    return fail(
                        fmt::format("buffer argument '{}' has index {}, beyond the limit "
                                    "of {}",
                                    binding.name, binding.index, kernels::k_max_buffer_bindings));
                }
                bindings.push_back({BindingKind::buffer, binding.index,
                                    binding_access(binding.access), binding.used,
                                    static_cast<std::size_t>(binding.data_size), binding.name});
                break;
            default:
                // Other binding kinds are an error only when used. An unused one is skipped and
                // leaves no entry in the table.
                if (binding.used) {
                    return fail(
                        fmt::format("argument '{}' has a binding kind palomir::gpu does "
                                    "not support (binding type {})",
                                    binding.name, static_cast<std::uint32_t>(binding.type)));
                }
                break;
        }
    }

    // Copied out because state is moved into the Impl before the threadgroup size is computed.
    const std::uint32_t execution_width = state->execution_width;
    const std::uint32_t max_threads = state->max_threads;
    // Guards the division below: a nonzero width avoids dividing by zero, and a maximum no smaller
    // than the width keeps the second dimension at 1 or more.
    PALOMIR_CHECK(execution_width > 0 && max_threads >= execution_width,
                  "the kernel reported invalid threadgroup limits");
    auto impl = std::make_unique<ComputePipeline::Impl>();
    impl->state = std::move(state);
    impl->name = descriptor.kernel;
    impl->bindings = std::move(bindings);
    // One execution width across and as many full rows as fit within the maximum. With a width of
    // 32 and a maximum of 1000, the integer division gives 31 rows, so the group is 32 by 31 by 1,
    // or 992 threads.
    impl->threadgroup = {execution_width, max_threads / execution_width, 1};
    return ComputePipeline(std::move(impl));
}

}  // namespace palomir::gpu
