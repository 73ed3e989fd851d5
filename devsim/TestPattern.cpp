#include "devsim/TestPattern.h"

#include <algorithm>
#include <cstdio>

namespace devsim
{

namespace
{

struct Glyph {
    char c;
    uint8_t rows[7]; // 5 bits a row, bit 4 leftmost
};

constexpr Glyph kGlyphs[] = {
    {'0', {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}}, {'1', {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {'2', {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}}, {'3', {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E}},
    {'4', {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}}, {'5', {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E}},
    {'6', {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}}, {'7', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08}},
    {'8', {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}}, {'9', {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C}},
    {':', {0x00, 0x0C, 0x0C, 0x00, 0x0C, 0x0C, 0x00}}, {'#', {0x0A, 0x0A, 0x1F, 0x0A, 0x1F, 0x0A, 0x0A}},
    {'.', {0x00, 0x00, 0x00, 0x00, 0x00, 0x0C, 0x0C}}, {'-', {0x00, 0x00, 0x00, 0x1F, 0x00, 0x00, 0x00}},
    {'C', {0x0E, 0x11, 0x10, 0x10, 0x10, 0x11, 0x0E}}, {'H', {0x11, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}},
    {'x', {0x00, 0x00, 0x11, 0x0A, 0x04, 0x0A, 0x11}}, {'A', {0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}},
    {'L', {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1F}}, {'R', {0x1E, 0x11, 0x11, 0x1E, 0x14, 0x12, 0x11}},
    {'M', {0x11, 0x1B, 0x15, 0x15, 0x11, 0x11, 0x11}},
};

const Glyph* FindGlyph(char c)
{
    for (const Glyph& g : kGlyphs)
        if (g.c == c) return &g;
    return nullptr;
}

void FillRect(BgrImage& image, int x0, int y0, int x1, int y1, uint8_t b, uint8_t g, uint8_t r)
{
    x0 = std::max(x0, 0);
    y0 = std::max(y0, 0);
    x1 = std::min(x1, image.width);
    y1 = std::min(y1, image.height);
    for (int y = y0; y < y1; ++y) {
        uint8_t* p = image.pixels.data() + (size_t(y) * image.width + x0) * 3;
        for (int x = x0; x < x1; ++x, p += 3) {
            p[0] = b;
            p[1] = g;
            p[2] = r;
        }
    }
}

} // namespace

void BgrImage::Resize(int w, int h)
{
    width = w;
    height = h;
    pixels.resize(size_t(w) * h * 3);
}

int TextWidth(const std::string& text, int scale)
{
    return static_cast<int>(text.size()) * 6 * scale;
}

void DrawText(BgrImage& image, int x, int y, int scale, const std::string& text, uint8_t b, uint8_t g,
              uint8_t r)
{
    for (size_t i = 0; i < text.size(); ++i) {
        const Glyph* glyph = FindGlyph(text[i]);
        if (!glyph) continue;
        const int gx = x + static_cast<int>(i) * 6 * scale;
        for (int row = 0; row < 7; ++row)
            for (int col = 0; col < 5; ++col)
                if (glyph->rows[row] & (0x10 >> col))
                    FillRect(image, gx + col * scale, y + row * scale, gx + (col + 1) * scale,
                             y + (row + 1) * scale, b, g, r);
    }
}

void DrawTestPattern(BgrImage& image, const PatternInfo& info)
{
    const int w = info.size.width;
    const int h = info.size.height;
    image.Resize(w, h);

    // Colour bars at three quarters of full level, blue-green-red order.
    static const uint8_t bars[8][3] = {{191, 191, 191}, {0, 191, 191}, {191, 191, 0}, {0, 191, 0},
                                       {191, 0, 191},   {0, 0, 191},   {191, 0, 0},   {16, 16, 16}};
    const int barsBottom = h * 3 / 5;
    for (int i = 0; i < 8; ++i)
        FillRect(image, w * i / 8, 0, w * (i + 1) / 8, barsBottom, bars[i][0], bars[i][1], bars[i][2]);

    // A checkerboard that scrolls one pixel a frame over a grey ramp: fine
    // detail, so the frames weigh what a camera's would.
    const int shift = static_cast<int>(info.frame % 16);
    for (int y = barsBottom; y < h; ++y) {
        uint8_t* p = image.pixels.data() + size_t(y) * w * 3;
        for (int x = 0; x < w; ++x, p += 3) {
            const bool dark = (((x + shift) >> 2) ^ (y >> 2)) & 1;
            const int ramp = 32 + x * 192 / w;
            const auto v = static_cast<uint8_t>(dark ? ramp / 3 : ramp);
            p[0] = v;
            p[1] = v;
            p[2] = static_cast<uint8_t>(std::min(255, v + 24));
        }
    }

    // The player draws its own texts over the top and bottom 28 rows of the
    // picture as it shows it (a field, the full-width sizes, at twice its
    // rows): those rows are a dark ground for them, and the rest of the
    // picture keeps out of them.
    const int shownRows = ResolutionCodeOf(info.size) == 1 ? 2 : 1;
    const int band = 28 / shownRows;

    // A bar that crosses the picture every few seconds.
    const int barWidth = std::max(4, w / 40);
    const int barX = static_cast<int>((info.frame * 4u) % static_cast<uint32_t>(w));
    FillRect(image, barX, band, barX + barWidth, h - band, 255, 255, 255);

    if (info.alarm) {
        // Unmistakable in a recording: a red frame round the picture (and a
        // red "ALARM" plate in its middle, below).
        const int border = std::max(4, w / 60);
        FillRect(image, 0, band, w, band + border, 0, 0, 230);
        FillRect(image, 0, h - band - border, w, h - band, 0, 0, 230);
        FillRect(image, 0, band, border, h - band, 0, 0, 230);
        FillRect(image, w - border, band, w, h - band, 0, 0, 230);
    }

    FillRect(image, 0, 0, w, band, 40, 36, 32);
    FillRect(image, 0, h - band, w, h, 40, 36, 32);

    // The burned-in texts keep clear of the player's rows, a field's too.
    const int clearRows = 32;
    const int scale = 2;
    char line1[32], line2[32];
    std::snprintf(line1, sizeof line1, "CH%d %02u:%02u:%02u", info.channel, info.time.wHour,
                  info.time.wMinute, info.time.wSecond);
    std::snprintf(line2, sizeof line2, "#%06u", info.frame % 1000000u);
    const int lineHeight = 9 * scale;
    const int boxWidth = std::max(TextWidth(line1, scale), TextWidth(line2, scale)) + 8;
    const int top = clearRows;
    FillRect(image, 4, top, 4 + boxWidth, top + 2 * lineHeight + 6, 24, 24, 24);
    DrawText(image, 8, top + 4, scale, line1, 255, 255, 255);
    DrawText(image, 8, top + 4 + lineHeight, scale, line2, 64, 224, 255);

    const std::string sizeText = FormatFrameSize(info.size);
    const int bottom = h - clearRows;
    const int sx = w - TextWidth(sizeText, scale) - 8;
    const int sy = bottom - lineHeight + 2;
    FillRect(image, sx - 4, sy - 4, w - 4, bottom, 24, 24, 24);
    DrawText(image, sx, sy, scale, sizeText, 255, 255, 255);

    if (info.alarm) {
        const int big = std::max(2, w / 80);
        const std::string text = "ALARM";
        const int tw = TextWidth(text, big);
        const int tx = (w - tw) / 2, ty = h / 2 - 4 * big;
        FillRect(image, tx - 2 * big, ty - 2 * big, tx + tw + big, ty + 9 * big, 0, 0, 200);
        DrawText(image, tx, ty, big, text, 255, 255, 255);
    }
}

} // namespace devsim
