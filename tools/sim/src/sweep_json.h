// Conversion between sweeps and the JSON document of "sweep.json".
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "sim/sweep_io.h"

namespace sim {

constexpr int kSweepVersion = 1;
constexpr const char* kSweepFile = "sweep.json";
constexpr const char* kSceneFile = "scene.png";

std::string frameFileName(int index, const SweepSettings& settings, Storage storage);

// Throws nlohmann::json exceptions for missing keys or wrong types and std::runtime_error for
// values out of range.
SweepFile sweepFromJson(const nlohmann::json& j, const std::string& folder);

}  // namespace sim
