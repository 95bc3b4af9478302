#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

struct Colour {
    uint8_t red;
    uint8_t green;
    uint8_t blue;
};

// A BGRA picture drawn from simple shapes. Edges are smoothed by the coverage of each pixel,
// taken from the shape's signed distance.
class Canvas {
public:
    Canvas(int width, int height);

    int Width() const { return width_; }
    int Height() const { return height_; }
    const std::vector<uint8_t>& Pixels() const { return pixels_; }

    // Top colour fading into the bottom colour.
    void VerticalGradient(Colour top, Colour bottom);
    void RoundedRect(double x, double y, double width, double height, double radius, Colour colour);
    void Disc(double cx, double cy, double radius, Colour colour);
    void Ring(double cx, double cy, double radius, double thickness, Colour colour);
    void Line(double x0, double y0, double x1, double y1, double thickness, Colour colour);
    // Block letters, `cell` pixels per block, centred on cx.
    void Text(std::string_view text, double cx, double top, int cell, Colour colour);

private:
    template <typename Distance>
    void Shape(double x0, double y0, double x1, double y1, Colour colour, Distance distance);
    void Blend(int x, int y, Colour colour, double coverage);

    int width_;
    int height_;
    std::vector<uint8_t> pixels_;
};
