#pragma once

// One version of one photo written as one picture file by an export plan: the
// document rendered once at the plan's scale, the metadata chosen, then the
// picture written under the first free candidate name, or skipped, or written
// over an existing file, as the plan's collision policy says. The render and
// the write are two calls too, so that a job may write one version while it
// renders the next.
//
// render_version and export_version run on the calling thread (an export
// job's worker) and block while the engine renders on its render thread;
// write_version and export_version block while the picture is encoded and
// written. Several calls may share one engine.

#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "palomir/document/document.hpp"
#include "palomir/engine/engine.hpp"
#include "palomir/engine/library_resources.hpp"
#include "palomir/export/export_plan.hpp"
#include "palomir/export/file_names.hpp"
#include "palomir/foundation/error.hpp"
#include "palomir/io/jpeg_stream.hpp"
#include "palomir/io/picture_encoder.hpp"

namespace palomir::exporting {

struct ExportedFile {
    // The file written, or, when skipped, the entry that held the name.
    std::filesystem::path path;
    // The name was taken and the plan skips: nothing was written.
    bool skipped = false;
};

// A version rendered for the plan and not yet written: the picture, its
// metadata as the plan writes it, and the file name's stem. A JPEG file's
// picture is encoded while it renders when it can be (jpeg), and the picture
// then holds no samples. Another format's file may be encoded ahead of the
// write (encode_version), into file.
struct RenderedVersion {
    std::string stem;
    io::OutputPicture picture;
    io::PictureMetadata metadata;
    std::optional<io::EncodedJpeg> jpeg;
    std::optional<std::vector<std::uint8_t>> file;
};

// What the caller hears about each write before and after it is tried; every
// member may be empty. Called on the calling thread.
struct WriteHooks {
    // Under the overwrite policy, before an existing entry at the path is
    // written over: an error ends the version with that error and nothing is
    // written.
    std::function<Status(const std::filesystem::path&)> may_replace;
    // Just before a write to the path is tried.
    std::function<void(const std::filesystem::path&)> before_write;
    // The write tried after before_write left nothing at the path: it failed
    // or the name was taken.
    std::function<void(const std::filesystem::path&)> not_written;
};

// The render's share of a version's progress; the write reports nothing.
inline constexpr double k_render_progress_share = 0.9;

// The first half of export_version: the destination made, the version
// rendered and its metadata chosen; or, when the plan skips and the first
// name is taken, the skipped file without a render. Errors: FILE_WRITE_FAILED
// "the destination cannot be created" (details "path", "reason"); the
// engine's (CANCELLED after a stop through `stop`).
Result<std::variant<ExportedFile, RenderedVersion>> render_version(
    engine::Engine& engine, const ExportPlan& plan, const std::filesystem::path& photo,
    const document::EditDocument& document, const engine::LibraryDefinitions& definitions,
    const NamedVersion& names, std::string_view software, std::stop_token stop,
    std::function<void(double)> progress);

// The bytes of the file the rendered version is written as, when it was not
// encoded while it rendered (no jpeg): what write_version would encode.
// Errors: those of io::encode_picture_file.
Result<std::vector<std::uint8_t>> encode_version(const ExportPlan& plan,
                                                 const RenderedVersion& rendered);

// The second half: the rendered version written under the first free name,
// or skipped, or written over an existing file. Errors: the picture
// writer's; FILE_WRITE_FAILED "no free file name was found" (details "path" =
// the first candidate, "reason") when all 10000 names are taken; the error of
// hooks.may_replace.
Result<ExportedFile> write_version(const ExportPlan& plan, const RenderedVersion& rendered,
                                   const WriteHooks& hooks = {});

// Both halves in turn, with the errors of both.
Result<ExportedFile> export_version(engine::Engine& engine, const ExportPlan& plan,
                                    const std::filesystem::path& photo,
                                    const document::EditDocument& document,
                                    const engine::LibraryDefinitions& definitions,
                                    const NamedVersion& names, std::string_view software,
                                    std::stop_token stop, std::function<void(double)> progress,
                                    const WriteHooks& hooks = {});

}  // namespace palomir::exporting
