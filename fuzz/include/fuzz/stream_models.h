// The generated test models of the streaming stitcher, loaded once per fuzz process through the C
// interface, so that engines configured for the learned extractor and matcher can be built and the
// unit detector runs on frames.
#pragma once

#include <string>

namespace pano::fuzz {

// Loads the unit detector, XFeat and LightGlue test models from the generated assets folder (once).
void loadStreamTestModels();

// A configuration of the ten keys, with panorama and feature sizes small enough for many runs a second.
std::string streamConfig(const char* detector, const char* matcher, int maxKeyframes);

}  // namespace pano::fuzz
