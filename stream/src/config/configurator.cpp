/*
 * Turns the members of a JSON object into text entries of a map, read from a file or from memory,
 * and answers lookups from that map. Both readers parse the whole document before fill touches the
 * map, so a syntax error changes no entry. The file reader lets that error out, while the buffer
 * reader catches it.
 */
#include "config/configurator.h"

#include <cstdint>
#include <fstream>
#include <iostream>

#include <nlohmann/json.hpp>

#include "stream_log.h"

namespace stitchsdk {
namespace {

using json = nlohmann::json;

void fill(std::map<std::string, std::string>& values, const json& document) {
    if (!document.is_object()) return;
    // Entries are overwritten key by key, so a second read merges into what the map already holds.
    for (const auto& [key, value] : document.items()) {
        switch (value.type()) {
            case json::value_t::string:
                values[key] = value.get<std::string>();
                break;
            case json::value_t::number_integer:
                values[key] = std::to_string(static_cast<int32_t>(value.get<int64_t>()));
                break;
            case json::value_t::number_unsigned:
                // The cast keeps the low 32 bits: 4294967295 is stored as "-1".
                values[key] = std::to_string(static_cast<int32_t>(value.get<uint64_t>()));
                break;
            case json::value_t::number_float:
                values[key] = std::to_string(value.get<double>());  // "%f"
                break;
            case json::value_t::boolean:
                values[key] = value.get<bool>() ? "true" : "false";
                break;
            default:
                LOGE("Unsupported type for key: %s", key.c_str());
                break;
        }
    }
}

}  // namespace

Configurator::Configurator(const std::string& path) {
    // The result code is dropped: a file that cannot be opened leaves an empty map, while a parse
    // exception leaves the constructor.
    readConfigFile(path);
}

Configurator::Configurator(const char* buffer, size_t length) {
    readConfigBuffer(buffer, length);
}

int Configurator::readConfigFile(const std::string& path) {
    std::ifstream file(path);
    if (!file) {
        LOGE("Unable to open config file: %s", path.c_str());
        return 1;
    }
    fill(values_, json::parse(file));
    return 0;
}

void Configurator::readConfigBuffer(const char* buffer, size_t length) {
    try {
        // Null with length 0 is an empty range, which the parser rejects as a syntax error, caught
        // below.
        if (buffer == nullptr) length = 0;
        fill(values_, json::parse(buffer, buffer + length, nullptr, true, false));
    } catch (const std::exception& e) {
        LOGE("Error: %s", e.what());
        std::cerr << e.what() << std::endl;
    }
}

std::string Configurator::getValue(const std::string& key) const {
    const auto found = values_.find(key);
    // An absent key and a stored empty string look alike here; contains tells them apart.
    return found == values_.end() ? std::string() : found->second;
}

bool Configurator::contains(const std::string& key) const {
    return values_.count(key) != 0;
}

std::vector<std::string> Configurator::getKeys() const {
    std::vector<std::string> keys;
    keys.reserve(values_.size());
    for (const auto& entry : values_) keys.push_back(entry.first);
    return keys;
}

}  // namespace stitchsdk
