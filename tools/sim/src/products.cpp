/*
 * Paints invented products and price tags onto a BGR canvas. A product takes two steps:
 * randomDesign draws its whole look from the random generator, and drawProduct paints that design
 * without further random numbers, so one design can be repeated as identical facings. The painter
 * of each shape lays out the body in fractions of the product's rectangle and passes a face area
 * to drawLabel for the print. Price tags, in contrast, draw random numbers while they are painted.
 * Adding, removing or reordering a draw changes the values that follow it for the same seed.
 */
#include "products.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <opencv2/imgproc.hpp>

namespace sim::detail {
namespace {

// A design stores an index into this list, and randomDesign takes its range from the list's
// length, so adding or reordering entries changes the pictures of existing seeds.
const int kFonts[] = {cv::FONT_HERSHEY_SIMPLEX, cv::FONT_HERSHEY_DUPLEX, cv::FONT_HERSHEY_TRIPLEX,
                      cv::FONT_HERSHEY_COMPLEX, cv::FONT_HERSHEY_SCRIPT_SIMPLEX};

cv::Scalar hsvColour(double h, double s, double v) {
    // A one-pixel image lets cvtColor do the conversion. In OpenCV's 8-bit HSV the hue counts in
    // steps of two degrees, 0 to 179, while saturation and value go up to 255.
    cv::Mat3b pixel(1, 1,
                    cv::Vec3b(cv::saturate_cast<uchar>(h), cv::saturate_cast<uchar>(s), cv::saturate_cast<uchar>(v)));
    cv::cvtColor(pixel, pixel, cv::COLOR_HSV2BGR);
    const cv::Vec3b c = pixel(0, 0);
    return {double(c[0]), double(c[1]), double(c[2])};
}

cv::Scalar randomColour(cv::RNG& rng) {
    // The lower limits keep colours away from grey and black. The upper limit of an integer draw
    // is excluded, so saturation ends at 255 and value at 245.
    return hsvColour(rng.uniform(0, 180), rng.uniform(110, 256), rng.uniform(70, 246));
}

// Factors above 1 brighten. The result may exceed 255 and is cut off only when drawn: 200 * 1.35 =
// 270 is painted as 255.
cv::Scalar shade(const cv::Scalar& c, double f) {
    return {c[0] * f, c[1] * f, c[2] * f};
}

std::string randomWord(cv::RNG& rng, int minLetters, int maxLetters) {
    static const char kConsonants[] = "BCDFGHKLMNPRSTVZ";
    static const char kVowels[] = "AEIOUY";
    // The + 1 makes maxLetters itself possible, as the upper limit is excluded.
    const int n = rng.uniform(minLetters, maxLetters + 1);
    std::string word;
    for (int i = 0; i < n; ++i) {
        // Alternating consonants and vowels, consonant first, give words that can be pronounced.
        // sizeof counts the string's closing zero, and the - 1 keeps that from being picked.
        word += (i % 2 == 0) ? kConsonants[rng.uniform(0, int(sizeof kConsonants) - 1)]
                             : kVowels[rng.uniform(0, int(sizeof kVowels) - 1)];
    }
    return word;
}

// Writes `text` centred in `box`, as large as fits.
void putFittedText(cv::Mat& canvas, const std::string& text, cv::Rect box, int font, const cv::Scalar& colour) {
    if (box.width < 4 || box.height < 4) return;
    int baseline = 0;
    // Measured at scale 1 to find the largest scale that fits. Text 100 wide and 32 high with its
    // baseline, in a 200 x 40 box, may grow by 1.8 in width but only by 1.0 in height, so 1.0 is
    // used.
    const cv::Size unit = cv::getTextSize(text, font, 1.0, 1, &baseline);
    const double scale = std::min(box.width * 0.9 / unit.width, box.height * 0.8 / (unit.height + baseline));
    // Text that would come out smaller than this is left out altogether, so narrow products carry
    // less print.
    if (scale < 0.25) return;
    const int thickness = std::max(1, int(std::lround(scale * 1.6)));
    const cv::Size size = cv::getTextSize(text, font, scale, thickness, &baseline);
    // putText expects the left end of the baseline, not the top corner, hence half the text height
    // is added to the box's middle.
    const cv::Point origin(box.x + (box.width - size.width) / 2, box.y + (box.height + size.height) / 2);
    cv::putText(canvas, text, origin, font, scale, colour, thickness, cv::LINE_AA);
}

void fillRoundedRect(cv::Mat& canvas, cv::Rect r, int radius, const cv::Scalar& colour) {
    // A radius above half the shorter side would make the corner arcs overlap; the lower limit of
    // 1 keeps the arcs from vanishing.
    radius = std::max(1, std::min(radius, std::min(r.width, r.height) / 2));
    std::vector<cv::Point> outline;
    const cv::Point centres[] = {{r.x + r.width - radius, r.y + r.height - radius},
                                 {r.x + radius, r.y + r.height - radius},
                                 {r.x + radius, r.y + radius},
                                 {r.x + r.width - radius, r.y + radius}};
    // Angles grow clockwise on the screen because y points down. The centres are listed from the
    // bottom right in that same direction, so the four arcs join into one convex outline, as
    // fillConvexPoly requires.
    for (int k = 0; k < 4; ++k) {
        std::vector<cv::Point> arc;
        cv::ellipse2Poly(centres[k], {radius, radius}, 0, 90 * k, 90 * k + 90, 15, arc);
        outline.insert(outline.end(), arc.begin(), arc.end());
    }
    cv::fillConvexPoly(canvas, outline, colour, cv::LINE_AA);
}

// Kinds other than 1 to 4 draw nothing; randomDesign uses 0 for a product without a logo.
void drawLogo(cv::Mat& canvas, int kind, cv::Point c, int r, const cv::Scalar& a, const cv::Scalar& b) {
    switch (kind) {
        case 1:
            cv::circle(canvas, c, r, a, cv::FILLED, cv::LINE_AA);
            cv::circle(canvas, c, r / 2, b, cv::FILLED, cv::LINE_AA);
            break;
        case 2: {
            const std::vector<cv::Point> tri = {{c.x, c.y - r}, {c.x + r, c.y + r * 3 / 4}, {c.x - r, c.y + r * 3 / 4}};
            cv::fillConvexPoly(canvas, tri, a, cv::LINE_AA);
            cv::circle(canvas, {c.x, c.y + r / 5}, r / 3, b, cv::FILLED, cv::LINE_AA);
            break;
        }
        case 3: {
            std::vector<cv::Point> star;
            // Ten points, 36 degrees apart and starting at the top, alternate between the full
            // radius and 0.45 of it, which gives five tips.
            for (int k = 0; k < 10; ++k) {
                const double angle = CV_PI * k / 5 - CV_PI / 2;
                const double rr = (k % 2 == 0) ? r : r * 0.45;
                star.emplace_back(c.x + int(rr * std::cos(angle)), c.y + int(rr * std::sin(angle)));
            }
            cv::fillPoly(canvas, std::vector<std::vector<cv::Point>>{star}, a, cv::LINE_AA);
            break;
        }
        case 4: {
            const std::vector<cv::Point> diamond = {{c.x, c.y - r}, {c.x + r, c.y}, {c.x, c.y + r}, {c.x - r, c.y}};
            cv::fillConvexPoly(canvas, diamond, a, cv::LINE_AA);
            cv::rectangle(canvas, cv::Rect(c.x - r / 4, c.y - r / 4, r / 2, r / 2), b, cv::FILLED);
            break;
        }
        default:
            break;
    }
}

void drawPattern(cv::Mat& canvas, int kind, cv::Rect r, const cv::Scalar& colour) {
    // Clipped first, because taking a region that reaches outside the canvas throws. From here on,
    // coordinates are relative to the clipped region, which also cuts off whatever is drawn past
    // its edges.
    r &= cv::Rect(0, 0, canvas.cols, canvas.rows);
    if (r.width < 4 || r.height < 4) return;
    cv::Mat roi = canvas(r);
    const int step = std::max(6, r.height / 4);
    switch (kind) {
        case 1:
            // The stripes lean to the right by as much as the area is high, so they have to start
            // one height to the left for the upper left corner to be covered.
            for (int x = -r.height; x < r.width; x += step)
                cv::line(roi, {x, r.height}, {x + r.height, 0}, colour, std::max(2, step / 3), cv::LINE_AA);
            break;
        case 2:
            for (int y = 0; y < r.height; y += step)
                cv::rectangle(roi, cv::Rect(0, y, r.width, std::max(2, step / 2)), colour, cv::FILLED);
            break;
        case 3:
            for (int y = 0; y < r.height; y += step)
                for (int x = ((y / step) % 2) * step; x < r.width; x += 2 * step)
                    cv::rectangle(roi, cv::Rect(x, y, step, step), colour, cv::FILLED);
            break;
        default:
            break;
    }
}

// The printed front of a product: brand, logo, pattern and fine print inside `face`.
void drawLabel(cv::Mat& canvas, const ProductDesign& d, cv::Rect face) {
    // The bands are stacked by percentage of the height: brand 3 to 28, fine print 29 to 36, logo
    // around 52, pattern 70 to 85, detail 85 to 100. On a face 100 high the logo's radius is at
    // most 14, so it spans 38 to 66 and touches neither neighbour. Moving one band means checking
    // the others.
    const int h = face.height, w = face.width;
    putFittedText(canvas, d.brand, cv::Rect(face.x, face.y + h * 3 / 100, w, h / 4), kFonts[d.font], d.ink);
    putFittedText(canvas, d.finePrint, cv::Rect(face.x + w / 10, face.y + h * 29 / 100, w * 8 / 10, h * 7 / 100),
                  cv::FONT_HERSHEY_PLAIN, d.ink);
    const int r = std::max(3, std::min(w / 6, h / 7));
    drawLogo(canvas, d.logo, {face.x + w / 2, face.y + h * 52 / 100}, r, d.accent, d.label);
    drawPattern(canvas, d.pattern, cv::Rect(face.x, face.y + h * 7 / 10, w, h * 3 / 20), d.accent);
    putFittedText(canvas, d.detail, cv::Rect(face.x, face.y + h * 17 / 20, w, h * 3 / 20), cv::FONT_HERSHEY_PLAIN,
                  d.ink);
}

void drawBox(cv::Mat& canvas, const ProductDesign& d, cv::Rect r) {
    cv::rectangle(canvas, r, d.body, cv::FILLED);
    cv::rectangle(canvas, cv::Rect(r.x, r.y, r.width, r.height / 6), d.accent, cv::FILLED);
    // A darker strip along the right edge suggests the side of the box.
    cv::rectangle(canvas, cv::Rect(r.x + r.width - r.width / 12, r.y, r.width / 12, r.height), shade(d.body, 0.7),
                  cv::FILLED);
    drawLabel(canvas, d, cv::Rect(r.x + r.width / 12, r.y + r.height / 5, r.width * 5 / 6, r.height * 3 / 4));
}

void drawBottle(cv::Mat& canvas, const ProductDesign& d, cv::Rect r) {
    // For a height of 200, the cap covers 0 to 20, the neck 20 to 76 and the body the rest.
    const int bodyTop = r.y + r.height * 38 / 100;
    const cv::Rect body(r.x, bodyTop, r.width, r.y + r.height - bodyTop);
    fillRoundedRect(canvas, body, r.width / 4, d.body);
    // Angles 180 to 360 are the upper half, as y points down. This shoulder rises a sixth of the
    // width above the body and leads over to the neck.
    cv::ellipse(canvas, {r.x + r.width / 2, bodyTop + r.width / 6}, {r.width / 2, r.width / 3}, 0, 180, 360, d.body,
                cv::FILLED, cv::LINE_AA);
    const int neckW = std::max(4, r.width / 3);
    const int neckTop = r.y + r.height * 10 / 100;
    cv::rectangle(canvas, cv::Rect(r.x + (r.width - neckW) / 2, neckTop, neckW, bodyTop - neckTop), d.body, cv::FILLED);
    cv::rectangle(canvas, cv::Rect(r.x + (r.width - neckW) / 2 - 2, r.y, neckW + 4, neckTop - r.y), d.accent,
                  cv::FILLED);
    const cv::Rect label(r.x + 2, bodyTop + body.height / 6, r.width - 4, body.height / 2);
    cv::rectangle(canvas, label, d.label, cv::FILLED);
    drawLabel(canvas, d, label);
    // The highlight comes last, so it runs across the label too, like a reflection on the surface.
    cv::line(canvas, {r.x + r.width / 5, bodyTop + 6}, {r.x + r.width / 5, r.y + r.height - 8}, shade(d.body, 1.35),
             std::max(2, r.width / 14), cv::LINE_AA);
}

void drawCan(cv::Mat& canvas, const ProductDesign& d, cv::Rect r) {
    // The straight part leaves out one rim at the top and one at the bottom, so the ellipses that
    // close it stay within the product's rectangle.
    const int rim = std::max(3, r.width / 8);
    cv::rectangle(canvas, cv::Rect(r.x, r.y + rim, r.width, r.height - 2 * rim), d.body, cv::FILLED);
    cv::ellipse(canvas, {r.x + r.width / 2, r.y + rim}, {r.width / 2, rim}, 0, 0, 360, {190, 190, 195}, cv::FILLED,
                cv::LINE_AA);
    cv::ellipse(canvas, {r.x + r.width / 2, r.y + r.height - rim}, {r.width / 2, rim}, 0, 0, 180, d.body, cv::FILLED,
                cv::LINE_AA);
    drawPattern(canvas, 2, cv::Rect(r.x, r.y + rim * 2, r.width, r.height / 8), d.accent);
    drawLabel(canvas, d, cv::Rect(r.x + 2, r.y + r.height / 4, r.width - 4, r.height * 2 / 3));
}

void drawJar(cv::Mat& canvas, const ProductDesign& d, cv::Rect r) {
    const int lid = r.height / 6;
    cv::rectangle(canvas, cv::Rect(r.x + r.width / 12, r.y, r.width * 5 / 6, lid), d.accent, cv::FILLED);
    // Ribs every 6 pixels. The lid runs from 1/12 to 11/12 of the width, which is where the loop
    // ends.
    for (int x = r.x + r.width / 12 + 3; x < r.x + r.width * 11 / 12; x += 6)
        cv::line(canvas, {x, r.y + 2}, {x, r.y + lid - 2}, shade(d.accent, 0.6), 1, cv::LINE_AA);
    fillRoundedRect(canvas, cv::Rect(r.x, r.y + lid, r.width, r.height - lid), r.width / 8, d.body);
    const cv::Rect label(r.x + 3, r.y + lid + r.height / 8, r.width - 6, r.height / 2);
    cv::rectangle(canvas, label, d.label, cv::FILLED);
    drawLabel(canvas, d, label);
}

void drawPouch(cv::Mat& canvas, const ProductDesign& d, cv::Rect r) {
    std::vector<cv::Point> outline;
    const int teeth = std::max(3, r.width / 12);
    // The top edge zigzags by 6 pixels. Multiplying before dividing places the last point exactly
    // on the right edge: a width of 60 gives 5 sections with points at 0, 12, up to 60. The
    // outline is not convex, so it needs fillPoly.
    for (int k = 0; k <= teeth; ++k) outline.emplace_back(r.x + r.width * k / teeth, r.y + ((k % 2) ? 6 : 0));
    outline.emplace_back(r.x + r.width, r.y + r.height);
    outline.emplace_back(r.x, r.y + r.height);
    cv::fillPoly(canvas, std::vector<std::vector<cv::Point>>{outline}, d.body, cv::LINE_AA);
    cv::ellipse(canvas, {r.x + r.width / 2, r.y + r.height * 65 / 100}, {r.width / 3, r.height / 7}, 0, 0, 360, d.label,
                cv::FILLED, cv::LINE_AA);
    drawLabel(canvas, d, cv::Rect(r.x + 4, r.y + r.height / 10, r.width - 8, r.height * 8 / 10));
}

}  // namespace

ProductDesign randomDesign(cv::RNG& rng, int maxHeight) {
    ProductDesign d;
    // Relies on the five shapes being numbered 0 to 4. A further shape needs a wider range here,
    // an aspect below and a case in drawProduct.
    d.shape = static_cast<Shape>(rng.uniform(0, 5));
    // Between 55 and just under 96 percent of the room: maxHeight 500 gives 275 to 479. The width
    // follows from the height and can exceed it, as boxes and jars reach an aspect of 1.1.
    d.height = rng.uniform(maxHeight * 55 / 100, maxHeight * 96 / 100);
    double aspect = 0.7;
    switch (d.shape) {
        case Shape::Box:
            aspect = rng.uniform(0.45, 1.1);
            break;
        case Shape::Bottle:
            aspect = rng.uniform(0.25, 0.38);
            break;
        case Shape::Can:
            aspect = rng.uniform(0.45, 0.7);
            break;
        case Shape::Jar:
            aspect = rng.uniform(0.75, 1.1);
            break;
        case Shape::Pouch:
            aspect = rng.uniform(0.6, 0.9);
            break;
    }
    d.width = std::max(12, int(d.height * aspect));
    d.body = randomColour(rng);
    d.accent = randomColour(rng);
    // Half of the labels are near white and the others a pale tint; two thirds of the inks are
    // near black and the rest a darkened random colour.
    d.label = rng.uniform(0, 2) ? cv::Scalar(235, 240, 242) : hsvColour(rng.uniform(0, 180), 40, 235);
    d.ink = rng.uniform(0, 3) ? cv::Scalar(25, 25, 30) : shade(randomColour(rng), 0.6);
    d.brand = randomWord(rng, 3, 7);
    d.finePrint = randomWord(rng, 3, 6) + " " + randomWord(rng, 2, 5) + " " + std::to_string(rng.uniform(10, 999));
    static const char* const kDetails[] = {"500g",    "NET WT 1kg",  "BIO",   "NEW",   "250 ml",   "x12",  "LIGHT",
                                           "CLASSIC", "FAMILY PACK", "1.5 L", "EXTRA", "ORIGINAL", "ZERO", "750g"};
    d.detail = kDetails[rng.uniform(0, int(sizeof kDetails / sizeof *kDetails))];
    d.logo = rng.uniform(0, 5);
    d.pattern = rng.uniform(0, 4);
    d.font = rng.uniform(0, int(sizeof kFonts / sizeof *kFonts));
    return d;
}

void drawProduct(cv::Mat& canvas, const ProductDesign& design, int left, int base) {
    // `base` is the lower edge, so products of different heights stand on the same board: base
    // 1000 and height 300 cover the pixel rows 700 to 999.
    const cv::Rect r(left, base - design.height, design.width, design.height);
    switch (design.shape) {
        case Shape::Box:
            drawBox(canvas, design, r);
            break;
        case Shape::Bottle:
            drawBottle(canvas, design, r);
            break;
        case Shape::Can:
            drawCan(canvas, design, r);
            break;
        case Shape::Jar:
            drawJar(canvas, design, r);
            break;
        case Shape::Pouch:
            drawPouch(canvas, design, r);
            break;
    }
}

void drawPriceTag(cv::Mat& canvas, cv::RNG& rng, cv::Point topLeft, cv::Size size) {
    // One tag in five, on average, is a promotion with a yellow ground and red price.
    const bool promo = rng.uniform(0, 5) == 0;
    const cv::Rect tag(topLeft, size);
    cv::rectangle(canvas, tag, promo ? cv::Scalar(40, 220, 250) : cv::Scalar(245, 245, 245), cv::FILLED);
    cv::rectangle(canvas, tag, {60, 60, 60}, 1);
    // The decimals are drawn from 10 to 99, so they have two digits without padding.
    const std::string price = std::to_string(rng.uniform(0, 20)) + "." + std::to_string(rng.uniform(10, 100));
    putFittedText(canvas, price, cv::Rect(tag.x, tag.y, tag.width * 6 / 10, tag.height * 7 / 10),
                  cv::FONT_HERSHEY_DUPLEX, promo ? cv::Scalar(20, 20, 200) : cv::Scalar(20, 20, 20));
    putFittedText(canvas, randomWord(rng, 4, 8),
                  cv::Rect(tag.x, tag.y + tag.height * 7 / 10, tag.width * 6 / 10, tag.height * 3 / 10),
                  cv::FONT_HERSHEY_PLAIN, {40, 40, 40});
    // Bar code on the right of the tag.
    int x = tag.x + tag.width * 65 / 100;
    const int barTop = tag.y + tag.height / 6, barHeight = tag.height * 2 / 3;
    // Bars and gaps are 1 to 3 pixels wide. The last bar starts at least 5 pixels before the tag's
    // right edge, so even the widest one stays clear of the border: with the edge at 300, a bar at
    // 295 covers 295 to 297.
    while (x < tag.x + tag.width - 4) {
        const int w = rng.uniform(1, 4);
        cv::rectangle(canvas, cv::Rect(x, barTop, w, barHeight), {10, 10, 10}, cv::FILLED);
        x += w + rng.uniform(1, 4);
    }
}

}  // namespace sim::detail
