// A flat JSON configuration object turned into a map from key to text, from a file or a buffer.
//
// Strings are stored as they are, integers narrowed to 32 bits in decimal, floating-point numbers as
// "%f" (0.5 becomes "0.500000"), booleans as "true"/"false". Null, array and object values are logged
// and skipped. Only the members of a top-level object are read.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <vector>

namespace stitchsdk {

class Configurator {
public:
    Configurator() = default;
    explicit Configurator(const std::string& path);
    Configurator(const char* buffer, size_t length);

    // 1 with an empty map when the file cannot be opened (logged); 0 otherwise. A JSON syntax error
    // propagates as an exception.
    int readConfigFile(const std::string& path);
    // Parses exactly `length` bytes (a null buffer reads as empty). A parse error is logged and written
    // to standard error; the map keeps what was filled before it.
    void readConfigBuffer(const char* buffer, size_t length);

    // The stored text, or "" when the key is absent.
    std::string getValue(const std::string& key) const;
    std::string operator[](const std::string& key) const { return getValue(key); }
    bool contains(const std::string& key) const;
    // All keys in ascending byte order.
    std::vector<std::string> getKeys() const;

private:
    std::map<std::string, std::string> values_;
};

}  // namespace stitchsdk
