// Command-line options of the simulator's tools: "--name value" pairs and bare "--flag"s.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "sim/scene.h"
#include "sim/sweep.h"

namespace sim::cli {

class Options {
public:
    // Throws std::invalid_argument for a word that is not an option or an option not in `known`.
    Options(int argc, char** argv, const std::set<std::string>& known, const std::set<std::string>& flags);

    bool has(const std::string& name) const { return values_.count(name) > 0; }
    std::string text(const std::string& name, const std::string& fallback) const;
    int integer(const std::string& name, int fallback) const;
    double number(const std::string& name, double fallback) const;
    cv::Size size(const std::string& name, cv::Size fallback) const;
    std::vector<std::string> all(const std::string& name) const;

private:
    std::map<std::string, std::vector<std::string>> values_;
};

// The options that describe a sweep, shared by the tools.
extern const std::set<std::string> kSweepOptions;
extern const char* const kSweepUsage;

std::shared_ptr<const Scene> sceneFromOptions(const Options& options);
SweepSettings sweepSettingsFromOptions(const Options& options);

}  // namespace sim::cli
