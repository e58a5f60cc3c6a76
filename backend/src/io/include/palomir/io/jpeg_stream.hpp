#pragma once

// A JPEG file encoded while its picture is made, for exports that write JPEG
// files: instead of the whole picture, only the rows of strips not yet
// encoded and the strips encoded so far are held. write_picture encodes a
// large picture in strips of whole MCU rows; JpegStream cuts the picture at
// the same rows and encodes each strip on a thread of its own as soon as its
// rows are written, and write_jpeg_stream then writes the very bytes
// write_picture would write for the whole picture, with the metadata known
// only then.
//
// Threads: a stream is driven from one thread (open_rows, rows_written,
// finish, hand_over); row() may be called from any thread for rows opened and
// not yet written, several rows at once. The strips are encoded on threads of
// the stream's own, all finished when finish returns or the stream is
// destroyed. An EncodedJpeg is a value; one that hand_over made shares the
// stream still encoding its last strips, and encoded_strips may be called on
// it from any thread, several at once.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "palomir/foundation/bulk_memory.hpp"
#include "palomir/foundation/error.hpp"
#include "palomir/io/picture_encoder.hpp"
#include "palomir/io/picture_format.hpp"

namespace palomir::io {

class JpegStream;

// A JPEG picture encoded in strips, before its metadata: the first strip's
// stream (the picture's headers and ICC profile, no Exif) and the later
// strips', or the error of one that could not be encoded. Read the strips
// through encoded_strips: a picture that JpegStream::hand_over made holds
// none itself, but the stream whose threads are still encoding the last ones.
struct EncodedJpeg {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<Result<std::vector<std::uint8_t>>> strips;
    // The stream that encodes the strips, when they are not in `strips`.
    std::shared_ptr<JpegStream> encoding;
    // The picture's gain map as the file's second picture, with its metadata
    // (GainMapStream::finish); empty for a picture without one.
    std::vector<std::uint8_t> gain_map;
};

// Every strip of the picture, once each is encoded: waits for those still
// being encoded. The reference lives as long as the picture.
const std::vector<Result<std::vector<std::uint8_t>>>& encoded_strips(const EncodedJpeg& jpeg);

class JpegStream {
  public:
    // Whether a picture of this colour and quality is written as a JPEG file
    // at all: a quality in [0, 1] and a colour that 8 bits store (not a
    // linear one), what write_picture checks of an 8-bit JPEG.
    static bool writable(PictureColor color, float quality);

    // A stream of a width x height picture of 8-bit red, green and blue
    // samples in `color`, at `quality`. Contracts: at least one pixel;
    // writable(color, quality).
    JpegStream(std::uint32_t width, std::uint32_t height, PictureColor color, float quality);
    // Waits for the strips still being encoded.
    ~JpegStream();
    JpegStream(const JpegStream&) = delete;
    JpegStream& operator=(const JpegStream&) = delete;

    // Makes rows [first, first + count) writable: the memory of the strips
    // they lie in, unwritten. Errors: out_of_memory "the exported picture does
    // not fit in memory" (detail "requested_bytes"). Contract: the rows lie in
    // the picture and below none that rows_written was told of.
    Status open_rows(std::uint32_t first, std::uint32_t count);
    // The width x 3 samples of row `y`, an opened row not yet written.
    std::uint8_t* row(std::uint32_t y);
    // Every row above `end` is written: each strip that this completes is
    // encoded from now on, and its rows are given back once it is.
    // Contract: `end` does not go back.
    void rows_written(std::uint32_t end);
    // The encoded picture, once every strip is. Contract: every row was
    // written.
    EncodedJpeg finish();
    // The encoded picture at once, the strips still being encoded included:
    // the stream goes with it and ends with its last copy. A render that
    // hands its picture over this way goes on to the next while the last
    // strips are encoded, and whoever writes the file waits for them.
    // Contract: every row of the stream was written.
    static EncodedJpeg hand_over(std::unique_ptr<JpegStream> stream);

  private:
    friend const std::vector<Result<std::vector<std::uint8_t>>>& encoded_strips(
        const EncodedJpeg& jpeg);
    // Waits for every strip; the strips, kept in the stream.
    const std::vector<Result<std::vector<std::uint8_t>>>& wait_for_strips();

    struct Strips;
    std::unique_ptr<Strips> strips_;
};

// Writes the picture with `metadata` as write_picture writes a JPEG file (with
// its gain map, when it has one, as write_picture writes a picture with an
// HDR rendition):
// through a temporary file beside `target`, moved into place at the end;
// without `replace` an existing target stays ("a file exists at the path",
// detail "exists"). Errors: those of write_picture for a JPEG file:
// file_write_failed "the picture cannot be written" (details "path" and
// "reason") when a strip or the metadata cannot be encoded; those of the
// temporary file and the final move. With `beneath`, as write_picture.
Status write_jpeg_stream(const std::filesystem::path& target, const EncodedJpeg& jpeg,
                         const PictureMetadata& metadata, bool replace,
                         const std::optional<std::filesystem::path>& beneath = std::nullopt);

}  // namespace palomir::io
