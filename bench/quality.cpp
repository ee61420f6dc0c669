// Compares a picture with what the X680x0 shows of it: quality ORIGINAL SHOWN
// prints PSNR over the three channels, PSNR after a Gaussian blur of sigma 1
// pixel of both (edges padded), and SSIM of the luma (0.299 R + 0.587 G +
// 0.114 B) with a Gaussian window of sigma 1.5 and the usual constants.
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "host/cli.h"
#include "picture/picture.h"

namespace {

using Plane = std::vector<double>;

// Fills one plane of doubles per channel in the order red, green, blue, with pixel (x, y) at index
// y * w + x. The planes and both sizes hold a picture only when the result is true.
bool Load(const char* path, std::vector<double> planes[3], std::size_t& w, std::size_t& h) {
    std::vector<std::uint8_t> file;
    const bool unread = !host::ReadFileUpTo(path, picture::kMaxPictureFileSize, "noun-picture", file).ok();
    picture::Image image;
    if (unread || !picture::ReadPicture(file, picture::ReadOptions{}, image).ok()) {
        std::fprintf(stderr, "quality: cannot read %s\n", path);
        return false;
    }
    w = image.width;
    h = image.height;
    for (int c = 0; c < 3; ++c) planes[c].assign(w * h, 0);
    // Must precede the loop, which reads three bytes a pixel: pixel 2 is rgb[6] to rgb[8].
    if (!picture::ToTrueColour(image).ok()) return false;
    for (std::size_t i = 0; i < w * h; ++i)
        for (int c = 0; c < 3; ++c) planes[c][i] = image.rgb[3 * i + static_cast<std::size_t>(c)];
    return true;
}

// A two-dimensional Gaussian splits into a pass along the rows and one down the columns, so a
// pixel costs two short sums instead of a square of weights. The kernel stops at three sigma,
// rounded up: sigma 1 gives radius 3 and 7 weights, sigma 1.5 radius 5 and 11.
Plane Blur(const Plane& in, std::size_t w, std::size_t h, double sigma) {
    const int radius = static_cast<int>(std::ceil(3 * sigma));
    std::vector<double> k(static_cast<std::size_t>(2 * radius + 1));
    double sum = 0;
    for (int i = -radius; i <= radius; ++i) sum += k[static_cast<std::size_t>(i + radius)] = std::exp(-i * i / (2 * sigma * sigma));
    // Weights that sum to 1 leave a flat area at its own value; Ssim's means and variances depend
    // on that.
    for (double& v : k) v /= sum;
    Plane across(in.size()), out(in.size());
    // Repeats the edge pixel outside the picture: for n = 10, -2 becomes 0 and 11 becomes 9. The
    // index is signed because x + i falls below zero at the left edge.
    auto clampi = [](long v, long n) { return v < 0 ? 0 : v >= n ? n - 1 : v; };
    for (std::size_t y = 0; y < h; ++y)
        for (std::size_t x = 0; x < w; ++x) {
            double s = 0;
            for (int i = -radius; i <= radius; ++i)
                s += k[static_cast<std::size_t>(i + radius)] *
                     in[y * w + static_cast<std::size_t>(clampi(static_cast<long>(x) + i, static_cast<long>(w)))];
            across[y * w + x] = s;
        }
    for (std::size_t y = 0; y < h; ++y)
        for (std::size_t x = 0; x < w; ++x) {
            double s = 0;
            for (int i = -radius; i <= radius; ++i)
                s += k[static_cast<std::size_t>(i + radius)] *
                     across[static_cast<std::size_t>(clampi(static_cast<long>(y) + i, static_cast<long>(h))) * w + x];
            out[y * w + x] = s;
        }
    return out;
}

double Psnr(const Plane a[3], const Plane b[3]) {
    double sum = 0;
    std::size_t n = 0;
    for (int c = 0; c < 3; ++c)
        for (std::size_t i = 0; i < a[c].size(); ++i, ++n) sum += (a[c][i] - b[c][i]) * (a[c][i] - b[c][i]);
    const double mse = sum / static_cast<double>(n);
    // Equal pictures would divide by zero, so they get 99 dB; a mean squared error of 65.025 gives
    // 30 dB.
    return mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

double Ssim(const Plane a[3], const Plane b[3], std::size_t w, std::size_t h) {
    Plane x(w * h), y(w * h);
    for (std::size_t i = 0; i < w * h; ++i) {
        x[i] = 0.299 * a[0][i] + 0.587 * a[1][i] + 0.114 * a[2][i];
        y[i] = 0.299 * b[0][i] + 0.587 * b[1][i] + 0.114 * b[2][i];
    }
    Plane xx(w * h), yy(w * h), xy(w * h);
    for (std::size_t i = 0; i < w * h; ++i) {
        xx[i] = x[i] * x[i];
        yy[i] = y[i] * y[i];
        xy[i] = x[i] * y[i];
    }
    // Blurring serves as the weighted local mean, so the variance below is the mean of the squares
    // less the square of the mean, and the covariance likewise. All five planes need the same
    // sigma for this to hold.
    const Plane mx = Blur(x, w, h, 1.5), my = Blur(y, w, h, 1.5), sxx = Blur(xx, w, h, 1.5), syy = Blur(yy, w, h, 1.5),
                sxy = Blur(xy, w, h, 1.5);
    // These come to 6.5025 and 58.5225 and keep the quotient defined where both pictures are black
    // and flat.
    const double c1 = (0.01 * 255) * (0.01 * 255), c2 = (0.03 * 255) * (0.03 * 255);
    double sum = 0;
    for (std::size_t i = 0; i < w * h; ++i) {
        const double vx = sxx[i] - mx[i] * mx[i], vy = syy[i] - my[i] * my[i], cxy = sxy[i] - mx[i] * my[i];
        sum += ((2 * mx[i] * my[i] + c1) * (2 * cxy + c2)) / ((mx[i] * mx[i] + my[i] * my[i] + c1) * (vx + vy + c2));
    }
    return sum / static_cast<double>(w * h);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: quality ORIGINAL SHOWN\n");
        return 2;
    }
    Plane a[3], b[3];
    std::size_t w, h, w2, h2;
    if (!Load(argv[1], a, w, h) || !Load(argv[2], b, w2, h2)) return 1;
    // Psnr and Ssim walk both pictures with one index, so the sizes must agree.
    if (w != w2 || h != h2) {
        std::fprintf(stderr, "quality: %zu x %zu against %zu x %zu\n", w, h, w2, h2);
        return 1;
    }
    Plane ba[3], bb[3];
    for (int c = 0; c < 3; ++c) {
        ba[c] = Blur(a[c], w, h, 1.0);
        bb[c] = Blur(b[c], w, h, 1.0);
    }
    // Ssim gets the unblurred planes because it applies its own window. Identical pictures print
    // 99.000 99.000 1.00000.
    std::printf("%.3f %.3f %.5f\n", Psnr(a, b), Psnr(ba, bb), Ssim(a, b, w, h));
    return 0;
}
