// Polishing a pairwise matrix by enhanced-correlation-coefficient alignment. Offered to callers; the
// stitch pipeline does not use it.
#pragma once

#include <string>

#include <opencv2/core.hpp>

namespace stitchsdk {

// Aligns image B to image A (template), both read as grey, with a homography motion model started from
// H (8 iterations or an update below 0.001). Score above 0.6: H becomes the refined float matrix;
// below 0.3 (a failed alignment scores 0): H becomes the float identity; otherwise H is left as it was.
// Returns 0.
int refineHomographyECC(const std::string& path_a, const std::string& path_b, cv::Mat& H);

}  // namespace stitchsdk
