// PSF fitting: a rotated elliptical Gaussian with constant background, fitted by bounded
// Levenberg–Marquardt least squares to bilinearly resampled values around a star.
#pragma once

#include <array>
#include <memory>
#include <vector>

#include "lucidra/detector.h"

namespace lucidra {

enum StarDetectorPSFFitType : int { PSFGaussianRotatedElliptical = 1 };

struct PSFModel {
    StarDetectorPSFFitType PSFType = PSFGaussianRotatedElliptical;
    double OffsetX = 0, OffsetY = 0;
    double Peak = 0, Background = 0;
    double SigmaX = 0, SigmaY = 0, Sigma = 0;
    double FWHMx = 0, FWHMy = 0;
    double ThetaRadians = 0;
    double FWHMPixels = 0, FWHMArcsecs = 0;
    double Eccentricity = 0;
    double RSquared = 0;
};

inline constexpr double kFWHMFactor = 2.3548200450309493;  // 2·sqrt(2·ln 2)

using Params = std::array<double, 7>;  // A, B, x0, y0, σx, σy, θ
struct Sample {
    double x, y;
};

std::shared_ptr<PSFModel> NewPSFModel(StarDetectorPSFFitType type, double offsetX, double offsetY, double peak,
                                      double background, double sigmaX, double sigmaY, double fwhmX, double fwhmY,
                                      double theta, double rSquared, double pixelScale);
double gaussianValue(const Params& p, Sample s);
void gaussianGradient(const Params& p, Sample s, double* out);
void computeResidualsAndJacobian(const std::vector<Sample>& samples, const std::vector<double>& values, const Params& p,
                                 std::vector<double>& residuals, std::vector<std::array<double, 7>>& jacobian);
Params levenbergMarquardt(const std::vector<Sample>& samples, const std::vector<double>& values, Params initial,
                          double tolerance, const Params& lower, const Params& upper, const Params& scales,
                          int iterationLimit);
bool solveLinear(const std::array<std::array<double, 7>, 7>& a, const std::array<double, 7>& b,
                 std::array<double, 7>& out, int n);
double computeRSquared(const std::vector<Sample>& samples, const std::vector<double>& values, const Params& p);
double euclidianModulus(double a, double b);
// The fitted profile of one star, or nothing (too few samples, NaN width, R² below the minimum).
std::shared_ptr<PSFModel> FitStar(const Star& star, const Mat& image, double pixelScale, double minRSquared,
                                  int samplesPerSide);

}  // namespace lucidra
