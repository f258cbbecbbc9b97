#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Retail {

// An immutable JSON value that serialises in one line the way the task files are read back:
// objects with their keys in ascending byte order, ", " between items, ": " after keys, integers in
// decimal, other numbers with 17 significant digits ("%.17g") and non-finite numbers as null.
class Json {
public:
    enum class Type { Null, Bool, Int, Double, String, Array, Object };
    using array = std::vector<Json>;
    using object = std::map<std::string, Json>;

    Json();
    Json(std::nullptr_t);
    Json(bool value);
    Json(int value);
    Json(double value);
    Json(const char* value);
    Json(std::string value);
    Json(array values);
    Json(object values);
    // Any other pointer would silently become a bool.
    Json(const void*) = delete;

    Type type() const;

    std::string dump() const;
    void dump(std::string& out) const;

private:
    struct Node;
    std::shared_ptr<const Node> mNode;
};

}  // namespace Retail
