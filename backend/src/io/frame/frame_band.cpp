/*
 * Lays out and paints the band below a framed photo. draw_frame_band fills the ground, asks
 * plan_frame_band for positions, then composites the mark and the text lines over it in that
 * order. The plan is pure geometry in band pixels with y downwards, computed from the layout, the
 * caption, the font and the proportions of the shared mark. Colours go through paint_of first, so
 * blending happens in the encoded values that the canvas holds.
 */
#include "frame/frame_band.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "frame/frame_mark.hpp"
#include "text/utf8_text.hpp"

namespace palomir::io::detail {

namespace {

constexpr const char* k_name = "PALOMIR";

// The ground fills the band, primary paints the name and the details, secondary the title. Each is
// a packed hexadecimal sRGB colour for srgb_of_hex.
struct ToneColors {
    unsigned ground;
    unsigned primary;
    unsigned secondary;
};

ToneColors colors_of(FrameTone tone) {
    if (tone == FrameTone::black) return {0x000000, 0xF5F3EE, 0x939089};
    return {0xFFFFFF, 0x111110, 0x706E69};
}

// The result is in the canvas's own values and can be mixed with its pixels without further
// conversion.
std::array<float, 3> paint_of(const PaintEncoding& encoding, const std::array<double, 3>& srgb) {
    return encoded(encoding, rec2020_of_srgb(srgb));
}

std::array<double, 3> srgb_of_bytes(int red, int green, int blue) {
    return {red / 255.0, green / 255.0, blue / 255.0};
}

// Premultiplied RGBA over a whole-pixel box of the band.
struct Layer {
    // Offset of the box in the band: the sample at column i, row j belongs to band pixel (x0 + i,
    // y0 + j).
    std::int64_t x0 = 0;
    std::int64_t y0 = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    // Four floats a pixel, row by row; empty when the box does not overlap the band.
    std::vector<float> rgba;
};

// Bilinear read of the mark at a point of the picture's pixel grid (pixel
// centres at half units), neighbours clamped to the picture.
template <typename Read>
void bilinear(const FrameMark& mark, double sx, double sy, Read read, float* out, int channels) {
    // The half-pixel shift makes 0.5 read pixel 0 exactly. At 3.25 the position is 2.75, which
    // mixes a quarter of pixel 2 with three quarters of pixel 3.
    const double fx = std::clamp(sx - 0.5, 0.0, mark.width - 1.0);
    const double fy = std::clamp(sy - 0.5, 0.0, mark.height - 1.0);
    const auto x0 = static_cast<std::uint32_t>(fx);
    const auto y0 = static_cast<std::uint32_t>(fy);
    const std::uint32_t x1 = std::min(x0 + 1, mark.width - 1);
    const std::uint32_t y1 = std::min(y0 + 1, mark.height - 1);
    const double tx = fx - x0;
    const double ty = fy - y0;
    for (int c = 0; c < channels; ++c) {
        const double top = read(x0, y0, c) * (1 - tx) + read(x1, y0, c) * tx;
        const double bottom = read(x0, y1, c) * (1 - tx) + read(x1, y1, c) * tx;
        // Adds to `out` instead of overwriting it, so the caller must zero it first and divide by
        // the number of samples.
        out[c] += static_cast<float>(top * (1 - ty) + bottom * ty);
    }
}

// The fade of the mark's ends: transparent at its left edge, opaque from a
// fifth to seven tenths of its width, transparent again at its right edge.
double fade(double t) {
    if (t <= 0.0 || t >= 1.0) return 0.0;
    // The ramps meet the flat part without a step: 0.1 gives 0.5, 0.2 gives 1, and 0.85 gives 0.5
    // again.
    if (t < 0.2) return t / 0.2;
    if (t <= 0.7) return 1.0;
    return (1.0 - t) / 0.3;
}

// The mark drawn into a layer: the white tone fills the mark's paint with
// its colour, the black tone shows the picture itself; both faded at the
// ends. `margin` pixels around the rectangle stay free for the shadow.
Layer mark_layer(const FrameMark& mark, const BandPlan& plan, FrameTone tone,
                 const PaintEncoding& encoding, double margin, const PixelCanvas& band) {
    Layer layer;
    // The box is rounded outwards and cut to the band. draw_mark relies on this, as it writes the
    // layer back without checking bounds.
    const double left = std::max(0.0, std::floor(plan.mark_x - margin));
    const double top = std::max(0.0, std::floor(plan.mark_y - margin));
    const double right =
        std::min<double>(band.width, std::ceil(plan.mark_x + plan.mark_width + margin));
    const double bottom =
        std::min<double>(band.height, std::ceil(plan.mark_y + plan.mark_height + margin));
    if (!(right > left && bottom > top)) return layer;
    layer.x0 = static_cast<std::int64_t>(left);
    layer.y0 = static_cast<std::int64_t>(top);
    layer.width = static_cast<std::uint32_t>(right - left);
    layer.height = static_cast<std::uint32_t>(bottom - top);
    layer.rgba.assign(std::size_t{layer.width} * layer.height * 4, 0.0f);
    // Enough samples a pixel that every picture pixel under it counts.
    const int n = static_cast<int>(std::clamp(std::ceil(mark.width / plan.mark_width), 1.0, 8.0));
    const std::array<float, 3> fill = paint_of(encoding, srgb_of_bytes(242, 207, 29));
    const auto read_paint = [&](std::uint32_t x, std::uint32_t y, int) {
        return mark.paint[std::size_t{y} * mark.width + x] / 255.0;
    };
    const auto read_picture = [&](std::uint32_t x, std::uint32_t y, int c) {
        return static_cast<double>(mark.rgba[4 * (std::size_t{y} * mark.width + x) + c]);
    };
    for (std::uint32_t j = 0; j < layer.height; ++j) {
        for (std::uint32_t i = 0; i < layer.width; ++i) {
            float sum[4] = {0, 0, 0, 0};
            int inside = 0;
            for (int sy = 0; sy < n; ++sy) {
                for (int sx = 0; sx < n; ++sx) {
                    const double u =
                        (layer.x0 + i + (sx + 0.5) / n - plan.mark_x) / plan.mark_width;
                    const double v =
                        (layer.y0 + j + (sy + 0.5) / n - plan.mark_y) / plan.mark_height;
                    // Samples beyond the rectangle add nothing but still count in the n * n
                    // divisor below. A pixel with half its samples inside an opaque mark therefore
                    // gets alpha 0.5, which smooths the edges.
                    if (u < 0.0 || u >= 1.0 || v < 0.0 || v >= 1.0) continue;
                    ++inside;
                    if (tone == FrameTone::white) {
                        // The white tone needs coverage alone, so the single channel goes into the
                        // alpha slot and the colour comes from `fill`.
                        bilinear(mark, u * mark.width, v * mark.height, read_paint, sum + 3, 1);
                    } else {
                        bilinear(mark, u * mark.width, v * mark.height, read_picture, sum, 4);
                    }
                }
            }
            if (inside == 0) continue;
            const float share = 1.0f / static_cast<float>(n * n);
            // The fade is taken once at the pixel's centre, not for each sample.
            const double t = (layer.x0 + i + 0.5 - plan.mark_x) / plan.mark_width;
            const auto faded = static_cast<float>(fade(t));
            float* out = &layer.rgba[4 * (std::size_t{j} * layer.width + i)];
            const float alpha = std::clamp(sum[3] * share, 0.0f, 1.0f);
            std::array<float, 3> color = fill;
            // The averaged colour still carries its alpha. It is divided out before encoding,
            // because a curved encoding of a premultiplied value would shift the colour; the test
            // on alpha also prevents a division by zero.
            if (tone == FrameTone::black && alpha > 0.0f) {
                const std::array<float, 3> linear{sum[0] * share / alpha, sum[1] * share / alpha,
                                                  sum[2] * share / alpha};
                color = encoded(encoding, linear);
            }
            // Colour and alpha take the same fade factor, which keeps the layer premultiplied.
            for (int c = 0; c < 3; ++c) out[c] = color[c] * alpha * faded;
            out[3] = alpha * faded;
        }
    }
    return layer;
}

// A Gaussian blur of the layer's alpha with standard deviation `sigma`.
std::vector<float> blurred_alpha(const Layer& layer, double sigma) {
    const std::size_t count = std::size_t{layer.width} * layer.height;
    std::vector<float> alpha(count);
    for (std::size_t i = 0; i < count; ++i) alpha[i] = layer.rgba[4 * i + 3];
    // Without a positive deviation the weights would divide by zero, so the alpha is returned
    // unblurred.
    if (!(sigma > 0.0)) return alpha;
    // The kernel stops at three deviations: a sigma of 2 gives radius 6 and 13 weights.
    const int radius = static_cast<int>(std::ceil(3.0 * sigma));
    std::vector<float> weights(2 * radius + 1);
    double total = 0.0;
    for (int k = -radius; k <= radius; ++k) {
        weights[k + radius] = static_cast<float>(std::exp(-0.5 * k * k / (sigma * sigma)));
        total += weights[k + radius];
    }
    // Scaled to a sum of 1, so the blur spreads the alpha without strengthening it.
    for (float& w : weights) w = static_cast<float>(w / total);
    // A Gaussian can be split into a pass along the rows and one along the columns. `pass` holds
    // the first result, since writing into `alpha` at once would feed blurred values back into the
    // sums.
    std::vector<float> pass(count, 0.0f);
    const auto w = static_cast<int>(layer.width);
    const auto h = static_cast<int>(layer.height);
    // Outside the layer the alpha is 0.
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            float sum = 0.0f;
            // The limits keep x + k within the row: at x = 2 with radius 6, k starts at -2. The
            // weights left out are not made up for, so the blur darkens towards zero at the
            // layer's edge.
            for (int k = std::max(-radius, -x); k <= std::min(radius, w - 1 - x); ++k) {
                sum += weights[k + radius] * alpha[std::size_t(y) * w + x + k];
            }
            pass[std::size_t(y) * w + x] = sum;
        }
    }
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            float sum = 0.0f;
            for (int k = std::max(-radius, -y); k <= std::min(radius, h - 1 - y); ++k) {
                sum += weights[k + radius] * pass[std::size_t(y + k) * w + x];
            }
            alpha[std::size_t(y) * w + x] = sum;
        }
    }
    return alpha;
}

void draw_mark(const PixelCanvas& band, const BandPlan& plan, FrameTone tone,
               const PaintEncoding& encoding) {
    const FrameMark& picture = mark();
    const bool shadowed = tone == FrameTone::white;
    // The shadow's blur of m_h / 40 taken as twice the Gaussian's deviation.
    const double sigma = plan.mark_height / 40.0 / 2.0;
    // The margin gives the blur room for its whole radius and one pixel more. A mark 80 pixels
    // high has sigma 1 and a margin of 4; without it the shadow would be cut off at the mark's
    // rectangle.
    const Layer layer = mark_layer(picture, plan, tone, encoding,
                                   shadowed ? std::ceil(3.0 * sigma) + 1.0 : 0.0, band);
    if (layer.rgba.empty()) return;
    std::vector<float> shadow;
    std::array<float, 3> shadow_color{};
    if (shadowed) {
        shadow = blurred_alpha(layer, sigma);
        shadow_color = paint_of(encoding, srgb_of_bytes(92, 74, 0));
    }
    for (std::uint32_t j = 0; j < layer.height; ++j) {
        float* row = band.pixels + (std::size_t(layer.y0) + j) * band.width * 3;
        for (std::uint32_t i = 0; i < layer.width; ++i) {
            float* pixel = row + (std::size_t(layer.x0) + i) * 3;
            const std::size_t k = std::size_t{j} * layer.width + i;
            if (shadowed) {
                // The shadow comes from the already faded alpha, so it vanishes with the mark's
                // ends, and it covers at most 0.6 of the ground.
                const float s = 0.6f * shadow[k];
                for (int c = 0; c < 3; ++c) pixel[c] = s * shadow_color[c] + (1.0f - s) * pixel[c];
            }
            const float* source = &layer.rgba[4 * k];
            // The source colour is premultiplied and must not be multiplied by its alpha again,
            // unlike the shadow colour above.
            for (int c = 0; c < 3; ++c) pixel[c] = source[c] + (1.0f - source[3]) * pixel[c];
        }
    }
}

// Shapes the caption at scale `k` and measures the details row. Positions stay 0 for
// plan_frame_band to fill in. The outputs are reset first, because the planner may call this a
// second time with a smaller scale.
Status lay_out_caption(const FrameLayout& layout, const FrameCaption& caption, double k,
                       std::vector<PlacedLine>& details, std::optional<PlacedLine>& title,
                       double& details_width) {
    const double u = layout.unit;
    details.clear();
    title.reset();
    details_width = 0.0;
    for (const std::string& item : caption.details) {
        Result<FrameTextLine> line = frame_text_line(item, 2.4 * u * k, 0.23, 0.0);
        if (!line) return std::move(line).error();
        // The width has to be read before the line is moved into the list.
        details_width += line->width;
        details.push_back({std::move(*line), 0.0, 0.0});
    }
    // Gaps stand between items: four details at unit 40 and scale 1 add 3 gaps of 96 pixels. The
    // test also keeps size() - 1 from wrapping round on an empty list.
    if (details.size() > 1) details_width += (details.size() - 1) * 2.4 * u * k;
    if (!caption.title.empty()) {
        Result<FrameTextLine> line =
            frame_text_line(upper_cased(caption.title), 1.55 * u * k, 0.0, 0.08);
        if (!line) return std::move(line).error();
        title = PlacedLine{std::move(*line), 0.0, 0.0};
    }
    return {};
}

}  // namespace

Result<FrameTextLine> frame_text_line(std::string_view text, double size, double weight,
                                      double tracking) {
    FrameTextLine line;
    line.face = find_font_face({}, weight);
    if (!line.face) {
        return Error(ErrorCode::internal, "the frame cannot be drawn")
            .with_detail("reason", "no system font");
    }
    line.size = size;
    line.shaped = shape_text(*line.face, text, tracking);
    // The advance is in ems and includes the tracking after the last letter, which is taken off so
    // that right-aligned text ends at its last letter. At size 50, tracking 0.08 and advance 6 the
    // width is 300 - 4 = 296.
    line.width = line.shaped.advance * size - size * tracking;
    line.cap_height = face_metrics(*line.face).cap_height * size;
    return line;
}

// Places the mark and the name first, because the room left for the caption depends on where the
// name ends. The caption is laid out at full size and, if too wide, once more at the scale that
// fits.
Result<BandPlan> plan_frame_band(const FrameLayout& layout, const FrameCaption& caption) {
    const double u = layout.unit;
    const double h = layout.band_height;
    const double w = layout.width;
    BandPlan plan;
    const double s = 2.1 * u;
    Result<FrameTextLine> name = frame_text_line(k_name, s, 0.3, 0.236);
    if (!name) return std::move(name).error();
    const FrameMark& picture = mark();
    plan.mark_height = s * 30.0 / 11.0;
    plan.mark_width = plan.mark_height * picture.width / picture.height;
    // Moved left by the mark's unpainted share, so its first painted column, not the picture's
    // edge, stands on the margin of 4 units.
    plan.mark_x = 4.0 * u - plan.mark_width * picture.left;
    plan.mark_y = h / 2.0 - plan.mark_height / 2.0;
    const double name_x = 1.35 * s + (plan.mark_x + plan.mark_width * picture.light);
    // Read before the name is moved into the plan. Half of it below the middle as baseline centres
    // the capitals vertically.
    const double name_cap = name->cap_height;
    plan.name = {std::move(*name), name_x, h / 2.0 + name_cap / 2.0};

    const double right = w - 4.0 * u;
    double details_width = 0.0;
    Status laid = lay_out_caption(layout, caption, 1.0, plan.details, plan.title, details_width);
    if (!laid) return std::move(laid).error();
    const double needed =
        plan.title ? std::max(details_width, plan.title->line.width) : details_width;
    const double available = w - 4.0 * u - (3.0 * u + name_x + plan.name.line.width);
    if (needed > available && needed > 0.0) {
        // Widths and gaps grow in proportion to the scale, so one correction is enough: 1200
        // pixels needed and 900 available give 0.75.
        plan.scale = std::max(available, 0.0) / needed;
        if (plan.scale == 0.0) {
            plan.details.clear();
            plan.title.reset();
            return plan;
        }
        laid =
            lay_out_caption(layout, caption, plan.scale, plan.details, plan.title, details_width);
        if (!laid) return std::move(laid).error();
    }
    // The details share one face and size, so the first one's cap height holds for the whole row.
    const double cap_details = plan.details.empty() ? 0.0 : plan.details.front().line.cap_height;
    const double cap_title = plan.title ? plan.title->line.cap_height : 0.0;
    const double gap = plan.details.empty() || !plan.title ? 0.0 : u * plan.scale;
    // Baselines measured upwards from the band's bottom, then turned around.
    const double details_up = h / 2.0 + (gap + cap_details + cap_title) / 2.0 - cap_details;
    const double title_up = details_up - gap - cap_title;
    double x = right - details_width;
    for (PlacedLine& item : plan.details) {
        item.x = x;
        item.baseline = h - details_up;
        // Must use the same gap as lay_out_caption, or the last item would not end at the right
        // margin.
        x += item.line.width + 2.4 * u * plan.scale;
    }
    if (plan.title) {
        plan.title->x = right - plan.title->line.width;
        plan.title->baseline = h - title_up;
    }
    return plan;
}

Status draw_frame_band(const PixelCanvas& band, const FrameLayout& layout,
                       const PictureFrame& frame, const FrameCaption& caption,
                       const PaintEncoding& encoding) {
    const ToneColors tone = colors_of(frame.tone);
    const std::array<float, 3> ground = paint_of(encoding, srgb_of_hex(tone.ground));
    const std::size_t pixels = std::size_t{band.width} * band.height;
    // Overwrites the whole band, so the blending that follows never picks up earlier contents. If
    // planning fails, the ground is already painted.
    for (std::size_t i = 0; i < pixels; ++i) {
        std::copy(ground.begin(), ground.end(), band.pixels + 3 * i);
    }
    Result<BandPlan> plan = plan_frame_band(layout, caption);
    if (!plan) return std::move(plan).error();
    draw_mark(band, *plan, frame.tone, encoding);
    const std::array<float, 3> primary = paint_of(encoding, srgb_of_hex(tone.primary));
    const std::array<float, 3> secondary = paint_of(encoding, srgb_of_hex(tone.secondary));
    const auto draw = [&](const PlacedLine& placed, const std::array<float, 3>& paint) {
        paint_text(*placed.line.face, placed.line.shaped, placed.line.size, placed.x,
                   placed.baseline, paint, band);
    };
    draw(plan->name, primary);
    for (const PlacedLine& item : plan->details) draw(item, primary);
    if (plan->title) draw(*plan->title, secondary);
    return {};
}

}  // namespace palomir::io::detail
