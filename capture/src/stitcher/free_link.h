// How a free-mode shot is chained to the previous one.
//
// A free-mode shot is placed by the previous shot's placement times a link from the shot to the
// previous one. The ECC alignment between the two pictures measures that link as a homography.
// Chained whole, the homographies compound their perspective noise: on a row of 64 shots the last
// ones stood up to 10 % of a frame width off. The affine map nearest to each alignment drops that
// noise, but also the real perspective of the hand's turns between shots, and the rows then shrink
// or grow along their length (1.4 % of a frame width on a two-row snake). The link is therefore the
// affine map between the two shots turned square on by the rotations their motion sensors measured:
// seen square on, one shot is an enlarged or reduced, shifted copy of the other.
//
// The sensors give the heading only from the first shot's, and the first shot is rarely square to
// the shelf. Against a shelf turned by h, a link across the shelf by t scales across and up or down
// differently, by about h t / focal, which one link cannot tell from noise. Over a row it is
// systematic and reveals h: once three links across are known, the shelf's heading is read from
// them, and with a rotation sensor every shot is placed anew square on to the shelf itself, each
// link with one scale for both axes. That scale is the one along the side the two pictures share
// over its whole length, which an alignment measures five times more precisely than the scale
// across their narrower overlap. On a row of 64 shots the worst shot went from 1.0 % of a frame
// width to 0.4 %.
//
// The sensors' rotations must hold to a few hundredths of a degree from shot to shot, and the
// heading must drift little over the sweep: the shelf's heading is one for the whole sweep. Measured
// on the two-row snake, the worst shot stands 0.15 % of a frame width off with exact sensors; with
// 0.05 degrees of independent error per shot on each angle 0.5 %, with 0.1 degrees 0.9 %; with a
// heading that drifts 0.01 degrees per shot 0.75 %, 0.02 degrees 1.35 % (1.4 % with the plain
// nearest affine map, which uses no sensor). On a row of 64 shots, 0.05 degrees of independent
// error leave the worst shot at 0.3 %, but a drift of 0.01 degrees per shot at 4.4 % (1.4 % with
// the plain map): a sensor that drifts that much would need a shelf heading that varies along the row.
#pragma once

#include <vector>

#include <opencv2/core.hpp>

#include "frame/frame.h"
#include "pose/camera.h"

namespace Retail {

// The homography from a shot's pixels to those of a camera at the same place held square on to the
// shelf: the shot's sensor pitch and roll, and its heading counted from the first shot's, less the
// shelf's heading `shelfHeading` counted likewise (radians). Without a rotation sensor the headings
// read 0 throughout and only pitch and roll count.
cv::Matx33d squareOnView(const Frame& shot, const Frame& first, double shelfHeading, const Camera& camera);

// The link from a shot to the previous one: the affine map nearest to `alignment` (shot pixels to
// previous pixels) between the two square-on views `previousView` and `view`, over the square-on
// view of the shot, carried back to the shots' own pixels; the alignment itself when no such map
// can be fitted. With `uniformScale` the map keeps one scale for both axes, the one along the side
// the two pictures share (measured over their whole overlap), which holds once the views are square
// on to the shelf itself.
cv::Matx33d freeModeLink(const cv::Matx33d& alignment, const cv::Matx33d& previousView, const cv::Matx33d& view,
                         const Camera& camera, bool uniformScale);

// The shelf's heading counted from the first shot's, read from the links of `shots` (each holding
// its alignment to the one before it in homographyToLastImage): the heading under which the links
// that move across the shelf keep equal scales across and up or down. `found` is false, and the
// result 0, with fewer than three such links or a heading beyond 10 degrees.
double shelfHeading(const std::vector<Frame*>& shots, const Camera& camera, bool& found);

// Places shots[1...] anew from shots[0]'s placement (homographyOfPano), each by its link to the one
// before it under the shelf's heading with one scale; a link that makes an implausible placement is
// replaced by the shot's alignment itself.
void chainSquareOn(const std::vector<Frame*>& shots, double shelfHeading, const Camera& camera);

}  // namespace Retail
