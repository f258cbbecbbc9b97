/*
 * Refuses a serialised ONNX model unless its tensors hold the data their dimensions claim and its
 * names resolve. checkGraph finds the model's graph and hands its bytes to checkGraphMessage,
 * which checks tensors while it walks the fields and keeps node and output names aside; names are
 * resolved only after the walk, because protobuf fields may arrive in any order. A failure travels
 * outwards as false through the nested forEachField handlers. The innermost check that knows the
 * reason writes `fault`, and the outer levels supply a general text only where it is still empty.
 */
#include "pano/onnx/graph_check.h"

#include <set>
#include <vector>

#include "pano/onnx/protobuf_wire.h"

namespace pano::onnx {
namespace {

// Field numbers of the ONNX messages read here (onnx.proto3).
constexpr uint32_t kModelGraph = 7;
// Field numbers are local to their message: 5 is an initialiser in a graph, an attribute in a
// node, a tensor in an attribute and the int32 list in a tensor. Each constant is therefore only
// valid inside the handler for its own message.
constexpr uint32_t kGraphNode = 1;
constexpr uint32_t kGraphInitializer = 5;
constexpr uint32_t kGraphInput = 11;
constexpr uint32_t kGraphOutput = 12;
constexpr uint32_t kNodeInput = 1;
constexpr uint32_t kNodeOutput = 2;
constexpr uint32_t kNodeAttribute = 5;
constexpr uint32_t kAttributeTensor = 5;
constexpr uint32_t kAttributeTensors = 11;
constexpr uint32_t kValueInfoName = 1;
constexpr uint32_t kTensorDims = 1;
constexpr uint32_t kTensorDataType = 2;
constexpr uint32_t kTensorFloatData = 4;
constexpr uint32_t kTensorInt32Data = 5;
constexpr uint32_t kTensorInt64Data = 7;
constexpr uint32_t kTensorName = 8;
constexpr uint32_t kTensorRawData = 9;
constexpr uint32_t kTensorDoubleData = 10;
constexpr uint32_t kTensorUint64Data = 11;
constexpr uint32_t kTensorDataLocation = 14;

// More elements than any model of ours could hold: the product is not formed past this.
constexpr uint64_t kMaxElements = uint64_t{1} << 40;

// The bytes per element in raw data and the typed list that holds the values, per
// TensorProto.DataType; 0 for the types not checked (strings, complex numbers, unknown).
struct ElementType {
    uint32_t bytes;
    uint32_t list;
};

// One- and two-byte types share the int32 list, where each element takes a whole entry. Three
// FLOAT16 elements thus need 6 raw bytes or 3 list entries.
ElementType elementType(uint64_t dataType) {
    switch (dataType) {
        case 1:  // FLOAT
            return {4, kTensorFloatData};
        case 2:  // UINT8
        case 3:  // INT8
        case 9:  // BOOL
            return {1, kTensorInt32Data};
        case 4:   // UINT16
        case 5:   // INT16
        case 10:  // FLOAT16
        case 16:  // BFLOAT16
            return {2, kTensorInt32Data};
        case 6:  // INT32
            return {4, kTensorInt32Data};
        case 7:  // INT64
            return {8, kTensorInt64Data};
        case 11:  // DOUBLE
            return {8, kTensorDoubleData};
        case 12:  // UINT32
            return {4, kTensorUint64Data};
        case 13:  // UINT64
            return {8, kTensorUint64Data};
        default:
            return {0, 0};
    }
}

// The number of values of one occurrence of a repeated scalar field, packed or not.
bool countValues(Wire& wire, uint32_t type, uint64_t& count) {
    if (type != kLengthDelimited) {
        count += 1;
        return wire.skip(type);
    }
    Wire packed(nullptr, nullptr);
    if (!wire.message(packed)) return false;
    // Varints differ in length, so they can only be counted by decoding them; one cut off by the
    // end of the payload makes the field malformed.
    while (!packed.done()) {
        uint64_t ignored = 0;
        if (!packed.varint(ignored)) return false;
        ++count;
    }
    return true;
}

// Fixed-width packed values: the payload's length over the width.
bool countFixed(Wire& wire, uint32_t type, uint32_t width, uint64_t& count) {
    if (type != kLengthDelimited) {
        count += 1;
        return wire.skip(type);
    }
    Wire packed(nullptr, nullptr);
    if (!wire.message(packed)) return false;
    // Adds to the count, since a repeated field may be split over several occurrences. The
    // division drops a partial last value: 10 bytes at width 4 count as 2.
    count += packed.left() / width;
    return true;
}

// Gathers everything first and judges after the walk, because the data may precede the dimensions
// or the type. `name` is an output, left as it was when the tensor carries none.
bool checkTensor(Wire wire, std::string& name, std::string& fault) {
    uint64_t dataType = 0;
    // The empty product: a tensor without dimensions is a scalar and needs one value.
    uint64_t elements = 1;
    bool raw = false;
    uint64_t rawBytes = 0;
    uint64_t location = 0;
    // Indexed directly by field number, so its size must follow the highest-numbered list that is
    // counted.
    uint64_t counts[kTensorUint64Data + 1] = {};
    bool dimsOk = true;
    const bool wellFormed = forEachField(wire, [&](uint32_t field, uint32_t type, Wire& w) {
        switch (field) {
            case kTensorDims: {
                const auto multiply = [&](uint64_t dim) {
                    const int64_t value = static_cast<int64_t>(dim);
                    // Dividing the limit keeps the product from ever overflowing: with 2^40
                    // elements so far, a further dimension of 2 is refused because 2^40 > 2^39. A
                    // zero dimension is allowed and brings the product to 0, so no data is needed.
                    if (value < 0 || (value > 0 && elements > kMaxElements / static_cast<uint64_t>(value))) {
                        // Noted rather than returned, so that the walk goes on to find the
                        // tensor's name and the fault differs from that of malformed bytes.
                        dimsOk = false;
                    } else {
                        elements *= static_cast<uint64_t>(value);
                    }
                };
                // Dimensions may come as one varint per field or packed together; both forms feed
                // the same product.
                if (type == kVarint) {
                    uint64_t dim = 0;
                    if (!w.varint(dim)) return false;
                    multiply(dim);
                    return true;
                }
                if (type != kLengthDelimited) return w.skip(type);
                Wire packed(nullptr, nullptr);
                if (!w.message(packed)) return false;
                while (!packed.done()) {
                    uint64_t dim = 0;
                    if (!packed.varint(dim)) return false;
                    multiply(dim);
                }
                return true;
            }
            case kTensorDataType:
                return type == kVarint ? w.varint(dataType) : w.skip(type);
            case kTensorDataLocation:
                return type == kVarint ? w.varint(location) : w.skip(type);
            case kTensorName:
                return type == kLengthDelimited ? w.text(name) : w.skip(type);
            case kTensorRawData: {
                if (type != kLengthDelimited) return w.skip(type);
                Wire bytes(nullptr, nullptr);
                if (!w.message(bytes)) return false;
                // Once raw data is present, even empty, the typed lists no longer count.
                raw = true;
                rawBytes = bytes.left();
                return true;
            }
            case kTensorFloatData:
                return countFixed(w, type, 4, counts[field]);
            case kTensorDoubleData:
                return countFixed(w, type, 8, counts[field]);
            case kTensorInt32Data:
            case kTensorInt64Data:
            case kTensorUint64Data:
                return countValues(w, type, counts[field]);
            default:
                return w.skip(type);
        }
    });
    if (!wellFormed) {
        fault = "a tensor is not a well-formed message";
        return false;
    }
    if (!dimsOk) {
        fault = "tensor " + name + " has a negative or vast dimension";
        return false;
    }
    if (location != 0) {
        fault = "tensor " + name + " keeps its data outside the file";
        return false;
    }
    const ElementType element = elementType(dataType);
    if (element.bytes == 0) return true;
    // Whole elements are compared, and a surplus is accepted. A FLOAT tensor of 2 x 3 needs 6: 24
    // raw bytes give 6 and pass, 23 give 5 and fail.
    const bool covered = raw ? rawBytes / element.bytes >= elements : counts[element.list] >= elements;
    if (!covered) fault = "tensor " + name + " holds fewer values than its dimensions give";
    return covered;
}

struct Node {
    std::vector<std::string> inputs;
    std::vector<std::string> outputs;
};

bool readNode(Wire wire, Node& node, std::string& fault) {
    return forEachField(wire, [&](uint32_t field, uint32_t type, Wire& w) {
        if (type != kLengthDelimited) return w.skip(type);
        if (field == kNodeInput || field == kNodeOutput) {
            std::string name;
            if (!w.text(name)) return false;
            (field == kNodeInput ? node.inputs : node.outputs).push_back(std::move(name));
            return true;
        }
        if (field != kNodeAttribute) return w.skip(type);
        Wire attribute(nullptr, nullptr);
        if (!w.message(attribute)) return false;
        // Tensors are checked in the attributes of every node, whatever its operator; other
        // attribute fields, subgraphs among them, are skipped.
        return forEachField(attribute, [&](uint32_t f, uint32_t t, Wire& a) {
            if ((f != kAttributeTensor && f != kAttributeTensors) || t != kLengthDelimited) return a.skip(t);
            Wire tensor(nullptr, nullptr);
            std::string name;
            return a.message(tensor) && checkTensor(tensor, name, fault);
        });
    });
}

bool checkGraphMessage(Wire wire, std::string& fault) {
    // During the walk this receives only graph inputs and initialisers. Node outputs join it in
    // the later pass, which is what makes the order of nodes count.
    std::set<std::string> defined;
    std::vector<Node> nodes;
    std::vector<std::string> outputs;
    const bool wellFormed = forEachField(wire, [&](uint32_t field, uint32_t type, Wire& w) {
        if (type != kLengthDelimited ||
            (field != kGraphNode && field != kGraphInitializer && field != kGraphInput && field != kGraphOutput)) {
            return w.skip(type);
        }
        Wire inner(nullptr, nullptr);
        if (!w.message(inner)) return false;
        if (field == kGraphNode) {
            nodes.emplace_back();
            return readNode(inner, nodes.back(), fault);
        }
        std::string name;
        if (field == kGraphInitializer) {
            if (!checkTensor(inner, name, fault)) return false;
        } else if (!forEachField(inner, [&](uint32_t f, uint32_t t, Wire& v) {
                       return f == kValueInfoName && t == kLengthDelimited ? v.text(name) : v.skip(t);
                   })) {
            return false;
        }
        if (field == kGraphOutput)
            outputs.push_back(std::move(name));
        else
            defined.insert(std::move(name));
        return true;
    });
    if (!wellFormed) {
        if (fault.empty()) fault = "the graph is not a well-formed message";
        return false;
    }
    // Nodes come in topological order: each input is produced before it is used.
    for (const Node& node : nodes) {
        for (const std::string& input : node.inputs) {
            // An empty name is how ONNX marks an optional input left out, so it needs no producer.
            if (!input.empty() && defined.count(input) == 0) {
                fault = "node input " + input + " is produced by nothing before it";
                return false;
            }
        }
        // Added only after the node's own inputs were checked, so a node cannot feed itself. If a
        // node reading y stands before the one writing y, the lookup fails.
        defined.insert(node.outputs.begin(), node.outputs.end());
    }
    // A net without outputs has no layer to run up to, and the importer dereferences it anyway.
    if (outputs.empty()) {
        fault = "the graph has no output";
        return false;
    }
    for (const std::string& output : outputs) {
        if (defined.count(output) == 0) {
            fault = "graph output " + output + " is produced by nothing";
            return false;
        }
    }
    return true;
}

}  // namespace

// `fault` is cleared first because the levels below test whether it is empty. Zero bytes form a
// valid message without fields and end as "no graph".
bool checkGraph(const uint8_t* data, size_t size, std::string& fault) {
    fault.clear();
    if (data == nullptr) {
        fault = "no bytes";
        return false;
    }
    bool hasGraph = false;
    const bool sound = forEachField(Wire(data, data + size), [&](uint32_t field, uint32_t type, Wire& w) {
        if (field != kModelGraph || type != kLengthDelimited) return w.skip(type);
        Wire graph(nullptr, nullptr);
        hasGraph = true;
        return w.message(graph) && checkGraphMessage(graph, fault);
    });
    if (!sound) {
        if (fault.empty()) fault = "not a well-formed protobuf message";
        return false;
    }
    if (!hasGraph) fault = "no graph";
    return hasGraph;
}

}  // namespace pano::onnx
