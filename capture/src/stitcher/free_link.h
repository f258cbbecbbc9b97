// How a free-mode shot is chained to the previous one.
//
// A free-mode shot is placed by the previous shot's placement times a link from the shot to the
// previous one. The ECC alignment between the two pictures measures that link as a homography.
// Chained whole, the homographies compound their perspective noise: on a row of 64 shots the last
// ones stood up to 10 % of a frame width off. The affine map nearest to each alignment drops that
// noise, but also the real perspective of the hand's turns between shots, and the rows then shrink
// or grow along their length (1.4 % of a frame width on a two-row snake). The link is therefore the
// affine map between the two shots turned square on to the shelf by the rotations their motion
// sensors measured: seen square on, one shot is an enlarged or reduced, shifted copy of the other.
//
// The sensors' rotations must then hold to a few hundredths of a degree from shot to shot, and the
// heading must drift little over the sweep. On the two-row snake the worst shot stands 0.2 % of a
// frame width off with exact sensors; with 0.05 degrees of independent error per shot on each angle
// 0.7 %, with 0.1 degrees 1.4 % (as without the sensors); with a heading that drifts 0.01 degrees
// per shot 1.0 %, 0.02 degrees 1.9 %. Pitch and roll, which gravity anchors, do not drift; on their
// own they leave the snake's worst shot at 0.8 % and a 64-shot row's at 1.5 % (1.0 % with the heading).
#pragma once

#include <opencv2/core.hpp>

#include "frame/frame.h"
#include "pose/camera.h"

namespace Retail {

// The homography from a shot's pixels to those of a camera at the same place held square on to the
// shelf: the shot's sensor pitch and roll, and its heading counted from the first shot's (without a
// rotation sensor the heading reads 0 throughout and only pitch and roll count).
cv::Matx33d squareOnView(const Frame& shot, const Frame& first, const Camera& camera);

// The link from `shot` to `previous`: the affine map nearest to `alignment` (shot pixels to previous
// pixels) between the two square-on views, over the square-on view of the shot, carried back to
// the shots' own pixels. The alignment itself when no such map can be fitted.
cv::Matx33d freeModeLink(const cv::Matx33d& alignment, const cv::Matx33d& previousView, const cv::Matx33d& view,
                         const Camera& camera);

}  // namespace Retail
