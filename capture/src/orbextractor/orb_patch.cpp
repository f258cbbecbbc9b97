#include "orbextractor/orb_patch.h"

#include <cmath>

// The sample offsets must round exactly as written; a fused multiply-add would change ties.
#if defined(__clang__)
#pragma STDC FP_CONTRACT OFF
#endif

namespace Retail {

float patchAngle(const cv::Mat& image, cv::Point2f pt, const std::vector<int>& umax) {
  const uchar* center = &image.at<uchar>(cvRound(pt.y), cvRound(pt.x));
  const int step = static_cast<int>(image.step);

  int m01 = 0;
  int m10 = 0;
  for (int u = -kHalfPatchSize; u <= kHalfPatchSize; ++u) m10 += u * center[u];

  // Rows v and -v together: their difference weighs m01, their sum m10.
  for (int v = 1; v <= kHalfPatchSize; ++v) {
    int vSum = 0;
    const int d = umax[v];
    for (int u = -d; u <= d; ++u) {
      const int below = center[u + v * step];
      const int above = center[u - v * step];
      vSum += below - above;
      m10 += u * (below + above);
    }
    m01 += v * vSum;
  }
  return cv::fastAtan2(static_cast<float>(m01), static_cast<float>(m10));
}

void describeKeyPoint(const cv::Mat& image, const cv::KeyPoint& kpt, const cv::Point* pattern,
                      uchar* desc) {
  const float angle = kpt.angle * 0.017453292f;
  const float a = static_cast<float>(std::cos(static_cast<double>(angle)));
  const float b = static_cast<float>(std::sin(static_cast<double>(angle)));
  const uchar* center = &image.at<uchar>(cvRound(kpt.pt.y), cvRound(kpt.pt.x));
  const int step = static_cast<int>(image.step);

  const auto value = [&](const cv::Point& p) {
    const float x = p.x * a - p.y * b;
    const float y = p.x * b + p.y * a;
    return center[cvRound(y) * step + cvRound(x)];
  };

  for (int i = 0; i < 32; ++i, pattern += 16) {
    int byte = 0;
    for (int bit = 0; bit < 8; ++bit)
      byte |= (value(pattern[2 * bit]) < value(pattern[2 * bit + 1])) << bit;
    desc[i] = static_cast<uchar>(byte);
  }
}

}  // namespace Retail
