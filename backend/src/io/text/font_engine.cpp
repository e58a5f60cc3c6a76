/*
 * Finds an installed font by name and weight, lays text out with HarfBuzz and paints it through
 * FreeType into a canvas of floats. find_font_face searches a list that Fontconfig fills once per
 * process and opens the best match as a FontFace, which the other functions take. shape_text
 * returns glyph positions in ems, independent of size, so one result can be painted at several
 * sizes; paint_text multiplies them by the size and blends each glyph's coverage into the canvas.
 * Painting loads outlines into the FreeType face's single glyph slot, so one FontFace must not be
 * painted with from two threads at once.
 */
#include "text/font_engine.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <limits>
#include <string>

// FreeType names its headers through macros that ft2build.h defines.
// clang-format off
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H
#include <hb.h>
// clang-format on

namespace palomir::io::detail {

// Owns a FreeType library, a FreeType face and a HarfBuzz font opened on the same file and face
// index, so the glyph numbers shaping yields can be loaded directly for painting. Copying is
// deleted because two owners would release the same handles twice.
class FontFace {
  public:
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    hb_font_t* font = nullptr;
    // Divisor that turns font units into ems; load_face rejects a face that reports 0.
    double units_per_em = 1.0;
    // Ascent, descent and cap height as fractions of the em, to be multiplied by the text size.
    FaceMetrics metrics;

    FontFace() = default;
    FontFace(const FontFace&) = delete;
    FontFace& operator=(const FontFace&) = delete;
    ~FontFace() {
        // Releases whatever load_face had opened, since members not reached stay null. The face
        // must go before the library, because FT_Done_FreeType also destroys the faces still open
        // in it.
        if (font != nullptr) hb_font_destroy(font);
        if (face != nullptr) FT_Done_Face(face);
        if (library != nullptr) FT_Done_FreeType(library);
    }
};

void FontFaceDeleter::operator()(FontFace* face) const { delete face; }

namespace {

// One installed outline face as Fontconfig lists it.
struct InstalledFace {
    std::string file;
    // Passed to FreeType and HarfBuzz to pick the face within a file that holds several, such as a
    // TrueType collection.
    int index = 0;
    std::vector<std::string> families;
    std::vector<std::string> full_names;
    std::string postscript_name;
    // On Fontconfig's weight scale, not the -1 to 1 scale that callers use. This and the two
    // fields below keep their defaults when a pattern lacks the property.
    double weight = FC_WEIGHT_REGULAR;
    int slant = FC_SLANT_ROMAN;
    int width = FC_WIDTH_NORMAL;
};

struct FontList {
    std::vector<InstalledFace> faces;
    // The family of the user-interface font.
    std::string interface_family;
};

// Collects the values of a property that can occur several times, such as a family name in several
// languages; empty when it is absent. The strings belong to the pattern, so they are copied to
// outlive it.
std::vector<std::string> strings_of(FcPattern* pattern, const char* object) {
    std::vector<std::string> values;
    FcChar8* value = nullptr;
    for (int n = 0; FcPatternGetString(pattern, object, n, &value) == FcResultMatch; ++n) {
        values.emplace_back(reinterpret_cast<const char*>(value));
    }
    return values;
}

bool same_name(const std::string& a, std::string_view b) {
    // A string_view need not end in a zero byte, which the C comparison relies on, hence the copy.
    const std::string requested(b);
    return FcStrCmpIgnoreCase(reinterpret_cast<const FcChar8*>(a.c_str()),
                              reinterpret_cast<const FcChar8*>(requested.c_str())) == 0;
}

// The family Fontconfig chooses for "sans-serif"; the query is built from
// fields, never parsed.
std::string sans_serif_family(FcConfig* config) {
    FcPattern* pattern = FcPatternCreate();
    if (pattern == nullptr) return {};
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>("sans-serif"));
    // Both substitutions must precede FcFontMatch: the first applies the configuration's rules,
    // including aliases for generic families, and the second fills in the properties still unset.
    FcConfigSubstitute(config, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(config, pattern, &result);
    std::string family;
    if (match != nullptr) {
        const std::vector<std::string> families = strings_of(match, FC_FAMILY);
        if (!families.empty()) family = families.front();
        FcPatternDestroy(match);
    }
    FcPatternDestroy(pattern);
    return family;
}

// Loads a configuration of its own and destroys it at the end, so everything kept is copied out
// first. Without a configuration the list and the interface family are both empty.
FontList list_fonts() {
    FontList list;
    FcConfig* config = FcInitLoadConfigAndFonts();
    if (config == nullptr) return list;
    FcPattern* outlines = FcPatternCreate();
    FcObjectSet* objects =
        FcObjectSetBuild(FC_FILE, FC_INDEX, FC_FAMILY, FC_FULLNAME, FC_POSTSCRIPT_NAME, FC_WEIGHT,
                         FC_SLANT, FC_WIDTH, nullptr);
    if (outlines != nullptr && objects != nullptr) {
        FcPatternAddBool(outlines, FC_OUTLINE, FcTrue);
        FcFontSet* set = FcFontList(config, outlines, objects);
        for (int i = 0; set != nullptr && i < set->nfont; ++i) {
            FcPattern* pattern = set->fonts[i];
            InstalledFace face;
            FcChar8* file = nullptr;
            // A face without a file could not be opened later, so it is left out.
            if (FcPatternGetString(pattern, FC_FILE, 0, &file) != FcResultMatch) continue;
            face.file = reinterpret_cast<const char*>(file);
            FcPatternGetInteger(pattern, FC_INDEX, 0, &face.index);
            face.families = strings_of(pattern, FC_FAMILY);
            face.full_names = strings_of(pattern, FC_FULLNAME);
            const std::vector<std::string> postscript = strings_of(pattern, FC_POSTSCRIPT_NAME);
            if (!postscript.empty()) face.postscript_name = postscript.front();
            FcPatternGetDouble(pattern, FC_WEIGHT, 0, &face.weight);
            FcPatternGetInteger(pattern, FC_SLANT, 0, &face.slant);
            FcPatternGetInteger(pattern, FC_WIDTH, 0, &face.width);
            list.faces.push_back(std::move(face));
        }
        if (set != nullptr) FcFontSetDestroy(set);
    }
    if (objects != nullptr) FcObjectSetDestroy(objects);
    if (outlines != nullptr) FcPatternDestroy(outlines);
    const bool dejavu =
        std::any_of(list.faces.begin(), list.faces.end(), [](const InstalledFace& f) {
            return std::any_of(f.families.begin(), f.families.end(),
                               [](const std::string& family) { return family == "DejaVu Sans"; });
        });
    // Must run before the configuration is destroyed, as the fallback queries it.
    list.interface_family = dejavu ? "DejaVu Sans" : sans_serif_family(config);
    FcConfigDestroy(config);
    return list;
}

// Read once; Fontconfig holds no state of ours afterwards.
const FontList& installed_fonts() {
    // Initialised by the first call, even when several threads make it together. Fonts installed
    // later are not seen until the process restarts, and references into the list stay valid until
    // exit.
    static const FontList list = list_fonts();
    return list;
}

// Weights on the -1 to 1 scale of user-interface fonts, and Fontconfig's
// weights for the same named weights.
double fontconfig_weight(double weight) {
    static constexpr std::array<std::array<double, 2>, 10> k_points{{{-1.0, FC_WEIGHT_THIN},
                                                                     {-0.8, FC_WEIGHT_EXTRALIGHT},
                                                                     {-0.4, FC_WEIGHT_LIGHT},
                                                                     {0.0, FC_WEIGHT_REGULAR},
                                                                     {0.23, FC_WEIGHT_MEDIUM},
                                                                     {0.3, FC_WEIGHT_DEMIBOLD},
                                                                     {0.4, FC_WEIGHT_BOLD},
                                                                     {0.56, FC_WEIGHT_EXTRABOLD},
                                                                     {0.62, FC_WEIGHT_BLACK},
                                                                     {1.0, FC_WEIGHT_EXTRABLACK}}};
    // Written as a negation so that a NaN weight also ends here, as thin, instead of failing each
    // comparison below.
    if (!(weight > k_points.front()[0])) return k_points.front()[1];
    for (std::size_t i = 1; i < k_points.size(); ++i) {
        if (weight <= k_points[i][0]) {
            // Linear between neighbouring points: 0.35 lies halfway from 0.3 (demibold, 180) to
            // 0.4 (bold, 200) and gives 190. The points must stay in ascending order for the
            // search to find the right pair.
            const double t = (weight - k_points[i - 1][0]) / (k_points[i][0] - k_points[i - 1][0]);
            return k_points[i - 1][1] + t * (k_points[i][1] - k_points[i - 1][1]);
        }
    }
    return k_points.back()[1];
}

// A request may use the PostScript name, a family or a full name, ignoring case. A family name
// usually matches several faces, which face_distance then ranks.
bool has_name(const InstalledFace& face, std::string_view name) {
    if (same_name(face.postscript_name, name)) return true;
    for (const std::string& family : face.families) {
        if (same_name(family, name)) return true;
    }
    for (const std::string& full : face.full_names) {
        if (same_name(full, name)) return true;
    }
    return false;
}

// Upright before slanted, normal width before condensed or expanded, then
// the nearest weight.
double face_distance(const InstalledFace& face, double weight) {
    // The factors keep the criteria from trading against each other. Fontconfig's named weights
    // span 0 to 215, less than the 1000 for a single step of width, and its named widths differ
    // from normal by at most 100, or 100000, less than the 1000000 for a slant.
    return (face.slant == FC_SLANT_ROMAN ? 0.0 : 1.0e6) +
           std::abs(face.width - FC_WIDTH_NORMAL) * 1.0e3 + std::abs(face.weight - weight);
}

double cap_height_of(FT_Face face) {
    const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    // The field exists only from version 2 of the OS/2 table, and a zero there counts as unset. A
    // height of 1400 in a 2000-unit em gives 0.7.
    if (os2 != nullptr && os2->version >= 2 && os2->sCapHeight > 0) {
        return os2->sCapHeight / static_cast<double>(face->units_per_EM);
    }
    // Older tables lack the cap height: the top of the capital H.
    const FT_UInt h = FT_Get_Char_Index(face, 'H');
    if (h != 0 &&
        FT_Load_Glyph(face, h, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) == 0 &&
        face->glyph->format == FT_GLYPH_FORMAT_OUTLINE) {
        FT_BBox box;
        FT_Outline_Get_CBox(&face->glyph->outline, &box);
        return box.yMax / static_cast<double>(face->units_per_EM);
    }
    // Last resort for a font with neither the table value nor an outline for H; the ascender is
    // often taller than the capitals.
    return face->ascender / static_cast<double>(face->units_per_EM);
}

// Opens the file once with FreeType for outlines and once with HarfBuzz for shaping. Each early
// return destroys the handle and with it whatever was opened so far; the result is null on
// failure.
FontFaceHandle load_face(const InstalledFace& installed) {
    FontFaceHandle handle(new FontFace);
    if (FT_Init_FreeType(&handle->library) != 0) {
        handle->library = nullptr;
        return nullptr;
    }
    if (FT_New_Face(handle->library, installed.file.c_str(), installed.index, &handle->face) != 0) {
        handle->face = nullptr;
        return nullptr;
    }
    FT_Face face = handle->face;
    if (!FT_IS_SCALABLE(face) || face->units_per_EM == 0) return nullptr;
    hb_blob_t* blob = hb_blob_create_from_file_or_fail(installed.file.c_str());
    if (blob == nullptr) return nullptr;
    hb_face_t* hb_face = hb_face_create(blob, static_cast<unsigned>(installed.index));
    // HarfBuzz objects are reference counted: the face keeps the blob and the font keeps the face,
    // so the local references can be dropped at once.
    hb_blob_destroy(blob);
    handle->font = hb_font_create(hb_face);
    hb_face_destroy(hb_face);
    // HarfBuzz reports a failed creation by returning its shared empty font, not null.
    if (handle->font == hb_font_get_empty()) {
        handle->font = nullptr;
        return nullptr;
    }
    // Positions come back in font units; they are scaled in doubles, so no
    // size is ever rounded to a whole or 1/64 pixel.
    hb_font_set_scale(handle->font, face->units_per_EM, face->units_per_EM);
    handle->units_per_em = face->units_per_EM;
    handle->metrics.ascent = face->ascender / handle->units_per_em;
    // FreeType gives the descender as negative below the baseline; the stored descent is positive
    // downwards.
    handle->metrics.descent = -face->descender / handle->units_per_em;
    handle->metrics.cap_height = cap_height_of(face);
    return handle;
}

// What paint_spans needs for one glyph, handed through FreeType's user pointer. It only borrows
// the canvas and paint, and lives until the render call returns.
struct SpanTarget {
    const PixelCanvas* canvas;
    std::span<const float> paint;
    int x_offset;
};

// Called by FreeType with the covered runs of one row. Rows outside the canvas are dropped and
// columns are cut to it after x_offset is added back.
void paint_spans(int y, int count, const FT_Span* spans, void* user) {
    const auto& target = *static_cast<const SpanTarget*>(user);
    const PixelCanvas& canvas = *target.canvas;
    if (y < 0 || static_cast<std::uint32_t>(y) >= canvas.height) return;
    const std::uint32_t channels = canvas.channels;
    float* row =
        canvas.pixels + std::size_t{static_cast<std::uint32_t>(y)} * canvas.width * channels;
    for (int s = 0; s < count; ++s) {
        const long first = long{spans[s].x} + target.x_offset;
        const long last = std::min<long>(first + spans[s].len, canvas.width);
        const float c = spans[s].coverage / 255.0f;
        for (long x = std::max<long>(first, 0); x < last; ++x) {
            float* pixel = row + static_cast<std::size_t>(x) * channels;
            for (std::uint32_t k = 0; k < channels; ++k) {
                // Mixes by coverage, the same for each channel: a coverage of 51 is 0.2, so paint
                // 1.0 over 0.5 gives 0.6.
                pixel[k] = c * target.paint[k] + (1.0f - c) * pixel[k];
            }
        }
    }
}

}  // namespace

FontFaceHandle find_font_face(std::string_view name, double weight) {
    const FontList& fonts = installed_fonts();
    const std::string_view wanted = name.empty() ? std::string_view(fonts.interface_family) : name;
    // Without this, an empty name would match faces that have no PostScript name.
    if (wanted.empty()) return nullptr;
    const double target = fontconfig_weight(weight);
    const InstalledFace* best = nullptr;
    for (const InstalledFace& face : fonts.faces) {
        if (!has_name(face, wanted)) continue;
        // The strict comparison keeps the first listed face when two are equally near.
        if (best == nullptr || face_distance(face, target) < face_distance(*best, target)) {
            best = &face;
        }
    }
    return best == nullptr ? nullptr : load_face(*best);
}

FaceMetrics face_metrics(const FontFace& face) { return face.metrics; }

ShapedText shape_text(const FontFace& face, std::string_view text, double tracking) {
    ShapedText shaped;
    hb_buffer_t* buffer = hb_buffer_create();
    hb_buffer_add_utf8(buffer, text.data(), static_cast<int>(text.size()), 0,
                       static_cast<int>(text.size()));
    // Guesses script, direction and language from the buffer's contents, so it has to follow the
    // adding of the text and precede shaping.
    hb_buffer_guess_segment_properties(buffer);
    hb_shape(face.font, buffer, nullptr, 0);
    unsigned count = 0;
    const hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(buffer, &count);
    const hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(buffer, &count);
    const double unit = 1.0 / face.units_per_em;
    double pen_x = 0.0;
    double pen_y = 0.0;
    shaped.glyphs.reserve(count);
    for (unsigned i = 0; i < count; ++i) {
        // After shaping, codepoint holds a glyph number of this face, no longer a character.
        shaped.glyphs.push_back({infos[i].codepoint, pen_x + positions[i].x_offset * unit,
                                 pen_y + positions[i].y_offset * unit});
        // Tracking is in ems and follows every glyph, the last included. With 1000 units per em,
        // advances of 600 and 500 and tracking 0.05, the second glyph starts at 0.65 and the total
        // advance is 1.2.
        pen_x += positions[i].x_advance * unit + tracking;
        pen_y += positions[i].y_advance * unit;
    }
    shaped.advance = pen_x;
    hb_buffer_destroy(buffer);
    return shaped;
}

void paint_text(const FontFace& face, const ShapedText& text, double size, double x,
                double baseline, std::span<const float> paint, const PixelCanvas& canvas) {
    // paint_spans reads one paint value per channel without checking, so a shorter paint is
    // refused here.
    if (canvas.pixels == nullptr || canvas.width == 0 || canvas.height == 0 ||
        paint.size() < canvas.channels) {
        return;
    }
    const double scale = size / face.units_per_em;
    for (const PlacedGlyph& glyph : text.glyphs) {
        // Reloaded for each glyph, even a repeated one, because the code below overwrites the
        // slot's points with pixel positions.
        if (FT_Load_Glyph(face.face, glyph.glyph,
                          FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0 ||
            face.face->glyph->format != FT_GLYPH_FORMAT_OUTLINE) {
            continue;
        }
        FT_Outline& outline = face.face->glyph->outline;
        if (outline.n_points == 0) continue;
        const double origin_x = x + glyph.x * size;
        const double origin_y = baseline - glyph.y * size;
        // In pixels with y downwards, in 1/64 pixel. Flipping y reverses the
        // contours' direction, which the non-zero fill does not mind.
        double left = std::numeric_limits<double>::infinity();
        double right = -left;
        double top = left;
        double bottom = -left;
        for (short i = 0; i < outline.n_points; ++i) {
            const double px = origin_x + outline.points[i].x * scale;
            // At size 20 with 1000 units per em, a point 700 units up lies 14 pixels above the
            // baseline: a baseline at 30 puts it at 16.
            const double py = origin_y - outline.points[i].y * scale;
            left = std::min(left, px);
            right = std::max(right, px);
            top = std::min(top, py);
            bottom = std::max(bottom, py);
        }
        // Skips glyphs wholly off the canvas, which also keeps the column offset below within its
        // width.
        if (!(right > 0.0 && left < canvas.width && bottom > 0.0 && top < canvas.height)) continue;
        // Spans carry 16-bit columns: the glyph is rasterised from its own
        // left edge and moved into place when painted.
        const int x_offset = static_cast<int>(std::max(std::floor(left), 0.0));
        // Replaces the font units in place, so the bounds had to be taken first.
        for (short i = 0; i < outline.n_points; ++i) {
            const double px = origin_x + outline.points[i].x * scale - x_offset;
            const double py = origin_y - outline.points[i].y * scale;
            outline.points[i].x = static_cast<FT_Pos>(std::llround(px * 64.0));
            outline.points[i].y = static_cast<FT_Pos>(std::llround(py * 64.0));
        }
        SpanTarget target{&canvas, paint, x_offset};
        FT_Raster_Params params{};
        params.source = &outline;
        // Direct mode sends spans to the callback instead of filling a bitmap, and the clip flag
        // makes FreeType honour clip_box, which is in whole pixels.
        params.flags = FT_RASTER_FLAG_AA | FT_RASTER_FLAG_DIRECT | FT_RASTER_FLAG_CLIP;
        params.gray_spans = paint_spans;
        params.user = &target;
        params.clip_box.xMin = 0;
        params.clip_box.yMin = 0;
        params.clip_box.xMax =
            std::min<FT_Pos>(static_cast<FT_Pos>(canvas.width) - x_offset, 32767);
        params.clip_box.yMax = canvas.height;
        FT_Outline_Render(face.library, &outline, &params);
    }
}

}  // namespace palomir::io::detail
