/*
 * Fits a rotated elliptical Gaussian, A·exp(−(u²/2σx² + v²/2σy²)) + B, to one star by
 * Levenberg–Marquardt and turns the fit into a PSFModel. The parameter layout used throughout is
 * p[0] amplitude, p[1] background, p[2] and p[3] the centre's offset in x and y, p[4] and p[5] the
 * widths σx and σy, and p[6] the rotation θ. FitStar samples the image bilinearly on a square grid
 * over the star's box and hands those samples to levenbergMarquardt. levenbergMarquardt alternates
 * computeResidualsAndJacobian at the accepted point, a damped solve by solveLinear, and cost at
 * each trial point. ModelTerms gathers the per-parameter-set terms shared by the value and
 * gradient formulas. The sample buffers and residual buffers are thread_local, so each thread
 * reuses its own across fits.
 */
#include "lucidra/psf.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "lucidra/imageutil.h"

namespace lucidra {

namespace {

// Applies max before min, so each component ends inside [lower[k], upper[k]] whenever lower[k] ≤
// upper[k].
Params clampLM(Params p, const Params& lower, const Params& upper) {
    for (size_t k = 0; k < p.size(); ++k) p[k] = std::min(std::max(p[k], lower[k]), upper[k]);
    return p;
}

double sumOfSquares(const std::vector<double>& r) {
    double s = 0;
    for (double v : r) s += v * v;
    return s;
}

// The terms of the model that depend only on the parameters, worked out once per parameter set
// instead of once per sample: the rotation's cosine and sine and the widths' denominators. Each
// is the same expression the per-sample formulas below evaluate, so every value is unchanged.
struct ModelTerms {
    double c, sn;        // cos θ, sin θ
    double valueDenX;    // 2·σx·σx, as the model value divides
    double valueDenY;
    double sx2, sy2;     // σx², σy², as the gradient divides
    double inverseDiff;  // 1/σy² − 1/σx²
    explicit ModelTerms(const Params& p)
        : c(std::cos(p[6])), sn(std::sin(p[6])), valueDenX(2 * p[4] * p[4]), valueDenY(2 * p[5] * p[5]),
          sx2(p[4] * p[4]), sy2(p[5] * p[5]), inverseDiff(1 / (p[5] * p[5]) - 1 / (p[4] * p[4])) {}
};

// The rotated offsets of a sample from the centre.
struct Rotated {
    double u, v;
};
// Worked example: θ = π/2, dx = 1, dy = 0 gives u ≈ 0 and v = −1.
inline Rotated rotate(const Params& p, const ModelTerms& t, Sample s) {
    const double dx = s.x - p[2], dy = s.y - p[3];
    return {dx * t.c + dy * t.sn, -dx * t.sn + dy * t.c};
}

inline double modelValue(const Params& p, const ModelTerms& t, Sample s) {
    const auto [u, v] = rotate(p, t, s);
    return p[0] * std::exp(-(u * u / t.valueDenX + v * v / t.valueDenY)) + p[1];
}

// The residual and the gradient of one sample. The value's exponent and the gradient's are
// written differently (2·σ·σ and 2·σ²) and agree unless σ² is subnormal; exp is computed once
// when they agree.
inline double residualAndGradient(const Params& p, const ModelTerms& t, Sample s, double value, double* out) {
    const auto [u, v] = rotate(p, t, s);
    const double valueExponent = -(u * u / t.valueDenX + v * v / t.valueDenY);
    const double gradientExponent = -(u * u / (2 * t.sx2) + v * v / (2 * t.sy2));
    const double e = std::exp(gradientExponent);
    const double ev = valueExponent == gradientExponent ? e : std::exp(valueExponent);
    const double A = p[0], sx = p[4], sy = p[5];
    out[0] = e;
    out[1] = 1;
    out[2] = A * e * (u * t.c / t.sx2 - v * t.sn / t.sy2);
    out[3] = A * e * (u * t.sn / t.sx2 + v * t.c / t.sy2);
    out[4] = A * e * u * u / (t.sx2 * sx);
    out[5] = A * e * v * v / (t.sy2 * sy);
    out[6] = A * e * u * v * t.inverseDiff;
    return p[0] * ev + p[1] - value;
}

// The same sum of squares that sumOfSquares gives for computeResidualsAndJacobian's residuals, but
// without gradients, for trial points that may be rejected.
double cost(const std::vector<Sample>& samples, const std::vector<double>& values, const Params& p) {
    const ModelTerms t(p);
    double s = 0;
    for (size_t i = 0; i < samples.size(); ++i) {
        double r = modelValue(p, t, samples[i]) - values[i];
        s += r * r;
    }
    return s;
}

}  // namespace

std::shared_ptr<PSFModel> NewPSFModel(StarDetectorPSFFitType type, double offsetX, double offsetY, double peak,
                                      double background, double sigmaX, double sigmaY, double fwhmX, double fwhmY,
                                      double theta, double rSquared, double pixelScale) {
    auto m = std::make_shared<PSFModel>();
    m->PSFType = type;
    m->OffsetX = offsetX;
    m->OffsetY = offsetY;
    m->Peak = peak;
    m->Background = background;
    m->SigmaX = sigmaX;
    m->SigmaY = sigmaY;
    m->Sigma = std::sqrt(sigmaX * sigmaY);
    m->FWHMx = fwhmX;
    m->FWHMy = fwhmY;
    m->ThetaRadians = theta;
    const double lo = std::min(fwhmX, fwhmY), hi = std::max(fwhmX, fwhmY);
    // Worked example: FWHMs 3 and 5 give √(1 − 9/25) = 0.8, and FWHMPixels is √15 ≈ 3.87.
    m->Eccentricity = std::sqrt(1 - (lo * lo) / (hi * hi));
    m->FWHMPixels = std::sqrt(fwhmX * fwhmY);
    m->FWHMArcsecs = pixelScale * m->FWHMPixels;
    m->RSquared = rSquared;
    return m;
}

double gaussianValue(const Params& p, Sample s) { return modelValue(p, ModelTerms(p), s); }

// Passes a value of 0 and discards the residual; only the gradient is wanted.
void gaussianGradient(const Params& p, Sample s, double* out) { (void)residualAndGradient(p, ModelTerms(p), s, 0, out); }

void computeResidualsAndJacobian(const std::vector<Sample>& samples, const std::vector<double>& values, const Params& p,
                                 std::vector<double>& residuals, std::vector<std::array<double, 7>>& jacobian) {
    residuals.resize(samples.size());
    jacobian.resize(samples.size());
    const ModelTerms t(p);
    for (size_t i = 0; i < samples.size(); ++i)
        residuals[i] = residualAndGradient(p, t, samples[i], values[i], jacobian[i].data());
}

// Gaussian elimination with partial pivoting on copies of the first n rows; returns false when the
// largest remaining pivot is below 1e-30, leaving out unchanged.
bool solveLinear(const std::array<std::array<double, 7>, 7>& matrix, const std::array<double, 7>& rhs,
                 std::array<double, 7>& out, int n) {
    auto a = matrix;
    auto b = rhs;
    for (int i = 0; i < n; ++i) {
        int pivot = i;
        double best = std::fabs(a[i][i]);
        for (int j = i + 1; j < n; ++j)
            if (std::fabs(a[j][i]) > best) {
                best = std::fabs(a[j][i]);
                pivot = j;
            }
        if (best < 1e-30) return false;
        std::swap(a[i], a[pivot]);
        std::swap(b[i], b[pivot]);
        for (int k = i + 1; k < n; ++k) {
            double f = a[k][i] / a[i][i];
            for (int c = i; c < n; ++c) a[k][c] -= f * a[i][c];
            b[k] -= f * b[i];
        }
    }
    for (int j = n - 1; j >= 0; --j) {
        double s = b[j];
        for (int k = j + 1; k < n; ++k) s -= a[j][k] * out[k];
        out[j] = s / a[j][j];
    }
    return true;
}

Params levenbergMarquardt(const std::vector<Sample>& samples, const std::vector<double>& values, Params p,
                          double tolerance, const Params& lower, const Params& upper, const Params& scales,
                          int iterationLimit) {
    // Hold the residuals and Jacobian at the current accepted p, reused between calls on the same
    // thread.
    thread_local std::vector<double> r;
    thread_local std::vector<std::array<double, 7>> J;
    p = clampLM(p, lower, upper);
    computeResidualsAndJacobian(samples, values, p, r, J);
    double S = sumOfSquares(r);
    double lambda = 0.001, nu = 2;
    for (int it = 0; it < iterationLimit; ++it) {
        // Builds the normal equations g = Jᵀr and H = JᵀJ, filling the upper triangle and then
        // mirroring it.
        std::array<double, 7> g{};
        std::array<std::array<double, 7>, 7> H{};
        for (size_t i = 0; i < r.size(); ++i) {
            const auto& row = J[i];
            for (int a = 0; a < 7; ++a) {
                g[a] += row[a] * r[i];
                for (int b = a; b < 7; ++b) H[a][b] += row[a] * row[b];
            }
        }
        for (int a = 0; a < 7; ++a)
            for (int b = 0; b < a; ++b) H[a][b] = H[b][a];
        double gnorm = 0;
        for (double v : g) gnorm += v * v;
        // Stops once |g| < tolerance·S, e.g. tolerance 1e-8 and S = 0.5 stop below 5e-9.
        if (tolerance * S > std::sqrt(gnorm)) return p;
        for (int attempt = 0; attempt < 20; ++attempt) {
            auto M = H;
            // Damping is scaled per parameter by scales[k]², so a step in a parameter with a small
            // scale is damped less.
            for (int k = 0; k < 7; ++k) M[k][k] += lambda * scales[k] * scales[k];
            std::array<double, 7> minusG{}, delta{};
            for (int k = 0; k < 7; ++k) minusG[k] = -g[k];
            const double lambdaNext = lambda * nu;
            // A singular system raises λ by ν without doubling ν.
            if (!solveLinear(M, minusG, delta, 7)) {
                lambda = lambdaNext;
                continue;
            }
            Params trial = p;
            for (int k = 0; k < 7; ++k) trial[k] += delta[k];
            trial = clampLM(trial, lower, upper);
            const double S2 = cost(samples, values, trial);
            // An accepted step lowers λ by 3 (never below 1e-15), resets ν, and recomputes r and J
            // at the new point before the relative-decrease test.
            if (S2 < S) {
                p = trial;
                lambda = std::max(lambda / 3, 1e-15);
                computeResidualsAndJacobian(samples, values, p, r, J);
                if ((S - S2) / S < tolerance) return p;
                S = S2;
                nu = 2;
                break;
            }
            // Each rejection doubles ν, so λ grows faster: from 0.001 it becomes 0.002, 0.008,
            // 0.064; past 1e16 the current p is returned.
            if (lambdaNext > 1e16) return p;
            nu = 2 * nu;
            lambda = lambdaNext;
        }
    }
    return p;
}

double computeRSquared(const std::vector<Sample>& samples, const std::vector<double>& values, const Params& p) {
    if (values.empty()) return 0;
    double mean = 0;
    for (double v : values) mean += v;
    mean /= static_cast<double>(values.size());
    double total = 0, residual = 0;
    const ModelTerms t(p);
    for (size_t i = 0; i < values.size(); ++i) {
        total += (values[i] - mean) * (values[i] - mean);
        double d = modelValue(p, t, samples[i]) - values[i];
        residual += d * d;
    }
    // Returns 0 when the values are all equal, since there is no variance to explain.
    return total > 0 ? 1 - residual / total : 0;
}

// For positive b the result lies in [0, b), e.g. a = −1, b = π gives π − 1.
double euclidianModulus(double a, double b) { return std::fmod(std::fmod(a, b) + b, b); }

std::shared_ptr<PSFModel> FitStar(const Star& star, const Mat& image, double pixelScale, double minRSquared,
                                  int samplesPerSide) {
    const Rect& box = star.StarBoundingBox;
    const double w = box.Dx(), h = box.Dy();
    // Worked example: a 20×10 box with 10 samples per side gives spacing o = √200/10 ≈ 1.41.
    const double o = std::sqrt(w * h) / samplesPerSide;
    const double cx = star.Center.X, cy = star.Center.Y;
    // Steps back from the centre by whole spacings, so one grid point lies on the centre; e.g. cx
    // = 15.3, MinX = 5, o = 2 gives x0 = 5.3.
    const double x0 = cx - std::floor((cx - box.MinX) / o) * o;
    const double y0 = cy - std::floor((cy - box.MinY) / o) * o;
    // Counts grid points per axis, with 0.0001 excluding a point that lands exactly on Max; six or
    // fewer cannot fix seven parameters.
    const double estimate = (std::floor((box.MaxX - x0 - 0.0001) / o) + 1) * (std::floor((box.MaxY - y0 - 0.0001) / o) + 1);
    if (estimate <= 6) return nullptr;

    thread_local std::vector<Sample> samples;
    thread_local std::vector<double> values;
    samples.clear();
    values.clear();
    const double amplitude = std::max(0.0, BilinearSamplePixelValue(image, cy, cx) - star.Background);
    for (double y = y0; y < box.MaxY; y += o)
        for (double x = x0; x < box.MaxX; x += o) {
            values.push_back(BilinearSamplePixelValue(image, y, x));
            // Samples are offsets from the centre, so p[2] and p[3] are the fitted centre's
            // offset, bounded to ±w/8 and ±h/8.
            samples.push_back({x - cx, y - cy});
        }
    if (samples.size() <= 6) return nullptr;

    const double d = std::sqrt(w * w + h * h);
    const Params initial{amplitude, star.Background, 0, 0, w / 3, h / 3, 0};
    const Params lower{0, 0, -w / 8, -h / 8, 0, 0, -std::numbers::pi / 2};
    const Params upper{2, 1, w / 8, h / 8, d / 2, d / 2, std::numbers::pi / 2};
    const Params scales{0.01, 0.01, 0.1, 0.1, 1, 1, 1};
    Params p = levenbergMarquardt(samples, values, initial, 1e-8, lower, upper, scales, 200);
    if (std::isnan(p[4]) || std::isnan(p[5])) return nullptr;

    // Folds θ into (−π/2, π/2] and negates it; when σx < σy the widths swap and the angle turns by
    // a quarter, e.g. t = 0.3 gives π/2 − 0.3 ≈ 1.27.
    double t = euclidianModulus(p[6], std::numbers::pi);
    if (t > std::numbers::pi / 2) t -= std::numbers::pi;
    double angle = -t;
    double major = p[4], minor = p[5];
    if (major < minor) {
        std::swap(major, minor);
        angle = t > 0 ? std::numbers::pi / 2 - t : -t - std::numbers::pi / 2;
    }
    const double r2 = computeRSquared(samples, values, p);
    // Fits that explain less of the variance than minRSquared yield no model.
    if (r2 < minRSquared) return nullptr;
    return NewPSFModel(PSFGaussianRotatedElliptical, p[2], p[3], p[0], p[1], major, minor, kFWHMFactor * major,
                       kFWHMFactor * minor, angle, r2, pixelScale);
}

}  // namespace lucidra
