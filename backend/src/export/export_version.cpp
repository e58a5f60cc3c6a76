/*
 * Exports one version of a photo in two halves: render_version prepares the folder, name, scale
 * and metadata and renders the picture, and write_version stores it under the first name that can
 * be had. The RenderedVersion passed between them holds the picture, and may hold a JPEG stream
 * made during rendering or a file encoded beforehand; write_version encodes only if neither is
 * there. A version skipped for its name comes back as an ExportedFile instead and needs no write.
 * export_version runs both halves in a row.
 */
#include "palomir/export/export_version.hpp"

#include <fmt/format.h>

#include <system_error>
#include <utility>

#include "palomir/foundation/written_beneath.hpp"
#include "palomir/io/picture_encoder.hpp"
#include "palomir/pipeline/output_color.hpp"

namespace palomir::exporting {
namespace {

using Rendering = std::variant<ExportedFile, RenderedVersion>;

// Tells a name already in use from every other write failure; write_version tries further names
// only for this one.
bool names_taken(const Error& error) { return error.details().contains("exists"); }

// Gives an empty string when the detail is missing or is not text, so an error can be reworded
// without checking first.
std::string detail_text(const Error& error, const std::string& key) {
    const auto found = error.details().find(key);
    if (found == error.details().end()) return {};
    const std::string* text = std::get_if<std::string>(&found->second);
    return text ? *text : std::string();
}

Status create_destination(const ExportPlan& plan) {
    const std::filesystem::path& destination = plan.destination;
    if (plan.beneath) {
        // The opened folder is not kept; opening it only establishes that it is there.
        Result<OwnedDescriptor> folder = open_folder_beneath(*plan.beneath, destination, true);
        if (folder.ok()) return {};
        return Error(ErrorCode::file_write_failed, "the destination cannot be created")
            .with_detail("path", destination.string())
            .with_detail("reason", detail_text(folder.error(), "reason"));
    }
    std::error_code failure;
    std::filesystem::create_directories(destination, failure);
    // If creation failed, the second test is not run and the failure keeps its message. If a
    // regular file has the name, failure can be clear here, which is why the reason below has a
    // fallback.
    if (!failure && std::filesystem::is_directory(destination, failure)) return {};
    // create_directories reports nothing for a regular file of that name on
    // some library versions; the folder must exist either way.
    std::string reason = failure ? failure.message() : "a file that is no folder has the name";
    return Error(ErrorCode::file_write_failed, "the destination cannot be created")
        .with_detail("path", destination.string())
        .with_detail("reason", std::move(reason));
}

engine::PictureOutput picture_output(const ExportPlan& plan, std::function<void(double)> progress) {
    engine::PictureOutput output;
    output.output_color = pipeline::output_color_of(plan.color);
    output.bits_per_channel = plan.bits_per_channel;
    output.hdr = plan.hdr;
    output.output_sharpening = static_cast<std::uint8_t>(plan.sharpening);
    output.watermark = plan.watermark;
    output.frame = plan.frame;
    // A JPEG file's picture may be encoded while it renders.
    if (plan.format == io::PictureFormat::jpeg) output.jpeg_quality = plan.quality;
    // Wrapped only when there is a function to call: a lambda around an empty std::function would
    // look callable and throw when used.
    if (progress) {
        output.progress = [progress = std::move(progress)](double done) {
            // Rendering is only part of an export, so its fraction is scaled down to its share of
            // the whole.
            progress(done * k_render_progress_share);
        };
    }
    return output;
}

// One try of a rendered version's write: the picture encoded while it
// rendered, or its file encoded before the first try.
Status write_rendered(const std::filesystem::path& candidate, const ExportPlan& plan,
                      const RenderedVersion& rendered, const std::vector<std::uint8_t>& file,
                      bool replace) {
    if (rendered.jpeg) {
        return io::write_jpeg_stream(candidate, *rendered.jpeg, rendered.metadata, replace,
                                     plan.beneath);
    }
    return io::write_picture_file(candidate, file, replace, plan.beneath);
}

io::PictureMetadata metadata_to_write(const ExportPlan& plan, const io::PictureMetadata& photo,
                                      std::string_view software) {
    io::PictureMetadata metadata = plan.include_metadata ? photo : io::PictureMetadata{};
    // Location can be dropped while the rest is kept, but without include_metadata it is gone
    // whatever include_location says. The software name is written in every case.
    if (!plan.include_location) metadata.capture.location.reset();
    metadata.software = std::string(software);
    return metadata;
}

}  // namespace

Result<std::variant<ExportedFile, RenderedVersion>> render_version(
    engine::Engine& engine, const ExportPlan& plan, const std::filesystem::path& photo,
    const document::EditDocument& document, const engine::LibraryDefinitions& definitions,
    const NamedVersion& names, std::string_view software, std::stop_token stop,
    std::function<void(double)> progress) {
    std::string stem = expand_file_name_template(plan.file_name, names);
    const std::string_view extension = io::picture_format_extension(plan.format);
    // Done before rendering, so that an unusable destination fails before the expensive work.
    if (Status created = create_destination(plan); !created.ok()) return created.error();

    // Saves the rendering when the file would be skipped anyway. Only the unnumbered name counts,
    // and symlink_status does not follow links, so a link to nothing also takes the name. The name
    // may still be taken while the picture renders; write_version handles that case.
    if (plan.collision == CollisionPolicy::skip) {
        const std::filesystem::path first = candidate_name(plan.destination, stem, extension, 1);
        std::error_code failure;
        if (std::filesystem::symlink_status(first, failure).type() !=
            std::filesystem::file_type::not_found) {
            return Rendering(ExportedFile{.path = first, .skipped = true});
        }
    }

    // The scale depends on the size of the edited picture, so that is asked for first, at full
    // size.
    const Result<pipeline::ImageSize> full = engine.output_size(photo, document, definitions);
    if (!full.ok()) return full.error();
    const double scale = export_scale(full->width, full->height, plan.size, plan.frame);
    Result<engine::ExportedPicture> rendered = engine.render_export(
        photo, document, definitions, scale, picture_output(plan, std::move(progress)), stop);
    if (!rendered.ok()) return rendered.error();
    io::PictureMetadata metadata = metadata_to_write(plan, rendered->metadata, software);
    return Rendering(RenderedVersion{.stem = std::move(stem),
                                     .picture = std::move(rendered.value().picture),
                                     .metadata = std::move(metadata),
                                     .jpeg = std::move(rendered.value().jpeg),
                                     .file = std::nullopt});
}

Result<std::vector<std::uint8_t>> encode_version(const ExportPlan& plan,
                                                 const RenderedVersion& rendered) {
    return io::encode_picture_file(rendered.picture, plan.format, plan.color, rendered.metadata,
                                   plan.quality);
}

// The hooks surround each try: may_replace can refuse, before_write announces the name, and
// not_written withdraws it if the write fails for whatever reason, a taken name included.
Result<ExportedFile> write_version(const ExportPlan& plan, const RenderedVersion& rendered,
                                   const WriteHooks& hooks) {
    const std::string_view extension = io::picture_format_extension(plan.format);
    const bool replace = plan.collision == CollisionPolicy::overwrite;
    std::error_code failure;
    // Encoded once for every name tried.
    std::vector<std::uint8_t> encoded;
    // Points at the bytes to write without copying them. When it points at the still empty vector,
    // the assignment below fills that same object, so the pointer stays good.
    const std::vector<std::uint8_t>* file = rendered.file ? &*rendered.file : &encoded;
    if (!rendered.jpeg && !rendered.file) {
        Result<std::vector<std::uint8_t>> bytes = encode_version(plan, rendered);
        if (!bytes.ok()) {
            Error error = std::move(bytes).error();
            // Only write failures get a path. No name has been tried yet, so the unnumbered one
            // stands for the file.
            if (error.code() != ErrorCode::file_write_failed) return error;
            return std::move(error).with_detail(
                "path", candidate_name(plan.destination, rendered.stem, extension, 1).string());
        }
        encoded = std::move(bytes).value();
    }
    for (std::uint32_t number = 1; number <= k_name_candidates; ++number) {
        const std::filesystem::path candidate =
            candidate_name(plan.destination, rendered.stem, extension, number);
        // Asked only when overwriting and something already has the name. A refusal ends the
        // export instead of moving on to a numbered name.
        if (replace && hooks.may_replace &&
            std::filesystem::symlink_status(candidate, failure).type() !=
                std::filesystem::file_type::not_found) {
            if (Status allowed = hooks.may_replace(candidate); !allowed.ok())
                return allowed.error();
        }
        if (hooks.before_write) hooks.before_write(candidate);
        const Status written = write_rendered(candidate, plan, rendered, *file, replace);
        if (written.ok()) return ExportedFile{.path = candidate, .skipped = false};
        if (hooks.not_written) hooks.not_written(candidate);
        // The write itself reports a taken name, so a file that appears between two tries just
        // leads to the next number. Any other failure would not be cured by a new name and is
        // returned.
        if (!names_taken(written.error())) return written.error();
        // Under this policy the loop never gets past the first name.
        if (plan.collision == CollisionPolicy::skip) {
            return ExportedFile{.path = candidate, .skipped = true};
        }
    }
    return Error(ErrorCode::file_write_failed, "no free file name was found")
        .with_detail("path", candidate_name(plan.destination, rendered.stem, extension, 1).string())
        .with_detail("reason", fmt::format("{} names were taken", k_name_candidates));
}

Result<ExportedFile> export_version(engine::Engine& engine, const ExportPlan& plan,
                                    const std::filesystem::path& photo,
                                    const document::EditDocument& document,
                                    const engine::LibraryDefinitions& definitions,
                                    const NamedVersion& names, std::string_view software,
                                    std::stop_token stop, std::function<void(double)> progress,
                                    const WriteHooks& hooks) {
    Result<std::variant<ExportedFile, RenderedVersion>> rendered =
        render_version(engine, plan, photo, document, definitions, names, software, std::move(stop),
                       std::move(progress));
    if (!rendered.ok()) return rendered.error();
    // Returned before write_version, so no hook runs for a version skipped here.
    if (const ExportedFile* skipped = std::get_if<ExportedFile>(&rendered.value())) {
        return *skipped;
    }
    return write_version(plan, std::get<RenderedVersion>(rendered.value()), hooks);
}

}  // namespace palomir::exporting
