// The checks of an ONNX model file before OpenCV's importer sees it: the generated test model passes,
// and each fault the importer would trip over (found by fuzzing the model loaders) is refused with a
// reason, on models written byte by byte here.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "pano/onnx/graph_check.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Builds ONNX models in protobuf's wire format from small writers that nest: varint and key make
// up fields, fields make up tensors and nodes, and model wraps these in a graph. A table then
// feeds sound and faulty models to pano::onnx::checkGraph and compares its verdict and reason.
// Inner messages must be complete before they are wrapped, since field writes the payload's length
// ahead of it. The last test gives the same check a model read from disk.
void varint(Bytes& out, uint64_t value) {
    while (value >= 0x80) {
        // The cast keeps the low eight bits and the set top bit says that more follow: 300 goes
        // out as 0xAC, then 0x02.
        out.push_back(static_cast<uint8_t>(value | 0x80));
        value >>= 7;
    }
    out.push_back(static_cast<uint8_t>(value));
}

void key(Bytes& out, uint32_t field, uint32_t type) {
    // The shift binds before the or: field 7 of type 2 gives 7 * 8 + 2 = 0x3a, the byte that opens
    // the table's "a length past the end" case.
    varint(out, uint64_t{field} << 3 | type);
}

// A length-delimited field.
Bytes& field(Bytes& out, uint32_t number, const Bytes& payload) {
    key(out, number, 2);
    varint(out, payload.size());
    out.insert(out.end(), payload.begin(), payload.end());
    // Returning `out` lets a call serve as the payload of another, as model does for its input and
    // output.
    return out;
}

Bytes text(const std::string& value) {
    return Bytes(value.begin(), value.end());
}

Bytes varintField(uint32_t number, uint64_t value) {
    Bytes out;
    key(out, number, 0);
    varint(out, value);
    return out;
}

// Appending bytes to a finished message adds fields to it, because a message does not store its
// own length; the case "data outside the file" adds field 14 to kFourFloats this way. `a` is a
// copy, so the shared constant stays unchanged.
Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// TensorProto fields: dims 1, data_type 2, float_data 4, int64_data 7, name 8, raw_data 9,
// data_location 14.
Bytes tensor(const std::string& name, std::vector<int64_t> dims, uint64_t dataType, const Bytes& data) {
    Bytes packedDims;
    // A negative dimension wraps to a huge unsigned value and takes ten bytes, which is how
    // protobuf writes a negative int64.
    for (const int64_t d : dims) varint(packedDims, static_cast<uint64_t>(d));
    Bytes out;
    field(out, 1, packedDims);
    out = out + varintField(2, dataType);
    field(out, 8, text(name));
    return out + data;
}

// Counts bytes, not elements: raw(12) holds three floats.
Bytes raw(size_t bytes) {
    Bytes out;
    return field(out, 9, Bytes(bytes, 0));
}

Bytes packedFloats(size_t count) {
    Bytes out;
    return field(out, 4, Bytes(4 * count, 0));
}

Bytes unpackedFloats(size_t count) {
    Bytes out;
    for (size_t i = 0; i < count; ++i) {
        // Type 5 is a fixed four-byte value, so each float has its own key and no length.
        key(out, 4, 5);
        out.insert(out.end(), 4, 0);
    }
    return out;
}

// Elements differ in width: 1, 300 and 70000 take one, two and three bytes, so the payload's six
// bytes do not tell that it holds three values.
Bytes packedInt64s(std::vector<uint64_t> values) {
    Bytes payload;
    for (const uint64_t v : values) varint(payload, v);
    Bytes out;
    return field(out, 7, payload);
}

// NodeProto: input 1, output 2, op_type 4, attribute 5 (AttributeProto: name 1, t 5).
Bytes node(const std::vector<std::string>& inputs, const std::string& output, const Bytes& attributeTensor = {}) {
    Bytes out;
    for (const std::string& input : inputs) field(out, 1, text(input));
    field(out, 2, text(output));
    field(out, 4, text("Add"));
    // An empty tensor means no attribute is written at all.
    if (!attributeTensor.empty()) {
        Bytes attribute;
        field(attribute, 1, text("value"));
        field(attribute, 5, attributeTensor);
        field(out, 5, attribute);
    }
    return out;
}

// ModelProto { graph 7: GraphProto { node 1..., initializer 5, input 11 { name "x" },
// output 12 { name `output` } (none when empty) } }.
Bytes model(const std::vector<Bytes>& nodes, const Bytes& initializer, const std::string& output = "y") {
    Bytes graph;
    // Order matters: a node may use only names that exist before it, which the case "an input
    // produced later" breaks by swapping two nodes.
    for (const Bytes& n : nodes) field(graph, 1, n);
    if (!initializer.empty()) field(graph, 5, initializer);
    Bytes input;
    field(graph, 11, field(input, 1, text("x")));
    Bytes result;
    if (!output.empty()) field(graph, 12, field(result, 1, text(output)));
    Bytes out = varintField(1, 7);  // ir_version
    return field(out, 7, graph);
}

// Four elements of type 1 (float) at four bytes each need exactly these 16 bytes.
const Bytes kFourFloats = tensor("w", {2, 2}, 1, raw(16));
// "x" is the graph input that model declares, "w" the initializer's name and "y" model's default
// output, so the faulty cases can each upset one of these links.
const std::vector<Bytes> kAdd = {node({"x", "w"}, "y")};

struct Case {
    const char* name;
    Bytes model;
    const char* fault;  // null: the model is sound
};

TEST(OnnxGraphCheckTest, RefusesWhatTheImporterWouldTrustBlindly) {
    // Sizes are chosen around the element count. Dimensions {1, 122, 1, 1} need 488 bytes of
    // floats and get 12, while {0, 5} has no elements and so is sound without data. In "a length
    // past the end", 0x7f promises 127 bytes and one follows.
    const Case cases[] = {
        {"raw data for every element", model(kAdd, kFourFloats), nullptr},
        {"packed floats for every element", model(kAdd, tensor("w", {2, 2}, 1, packedFloats(4))), nullptr},
        {"unpacked floats for every element", model(kAdd, tensor("w", {4}, 1, unpackedFloats(4))), nullptr},
        {"int64 values for every element", model(kAdd, tensor("w", {3}, 7, packedInt64s({1, 300, 70000}))), nullptr},
        {"an empty tensor", model(kAdd, tensor("w", {0, 5}, 1, {})), nullptr},
        {"an omitted optional input", model({node({"x", "w", ""}, "y")}, kFourFloats), nullptr},
        {"a chain of nodes", model({node({"x", "w"}, "y"), node({"y", "x"}, "z")}, kFourFloats, "z"), nullptr},
        {"raw data for 122 of them 3", model(kAdd, tensor("w", {1, 122, 1, 1}, 1, raw(12))), "fewer values"},
        {"packed floats short by one", model(kAdd, tensor("w", {2, 2}, 1, packedFloats(3))), "fewer values"},
        {"int64 values short by one", model(kAdd, tensor("w", {3}, 7, packedInt64s({1, 2}))), "fewer values"},
        {"no data at all", model(kAdd, tensor("w", {2}, 1, {})), "fewer values"},
        {"a negative dimension", model(kAdd, tensor("w", {-1, 4}, 1, raw(16))), "negative or vast"},
        {"a vast dimension", model(kAdd, tensor("w", {1 << 30, 1 << 30}, 1, raw(16))), "negative or vast"},
        {"data outside the file", model(kAdd, kFourFloats + varintField(14, 1)), "outside the file"},
        {"a Constant node's short tensor",
         model({node({}, "c", tensor("v", {8}, 1, raw(4))), node({"x", "c"}, "y")}, {}), "fewer values"},
        {"an input nothing produces", model({node({"x", "v"}, "y")}, kFourFloats), "produced by nothing"},
        {"an input produced later", model({node({"x", "z"}, "y"), node({"x", "w"}, "z")}, kFourFloats),
         "produced by nothing"},
        {"no graph output", model(kAdd, kFourFloats, ""), "no output"},
        {"an output nothing produces", model(kAdd, kFourFloats, "q"), "output q is produced by nothing"},
        {"a length past the end", Bytes{0x3a, 0x7f, 0x0a}, "well-formed"},
        {"no graph", varintField(1, 7), "no graph"},
    };
    for (const Case& c : cases) {
        std::string fault;
        const bool sound = pano::onnx::checkGraph(c.model.data(), c.model.size(), fault);
        if (c.fault == nullptr) {
            EXPECT_TRUE(sound) << c.name << ": " << fault;
        } else {
            EXPECT_FALSE(sound) << c.name;
            // A refusal for another reason fails too, so a case cannot pass by tripping over a
            // different check.
            EXPECT_NE(fault.find(c.fault), std::string::npos) << c.name << ": " << fault;
        }
    }
}

TEST(OnnxGraphCheckTest, TheGeneratedModelIsSound) {
    std::ifstream file(std::string(PANO_TEST_MODELS) + "/grey.onnx", std::ios::binary);
    ASSERT_TRUE(file);
    // The extra parentheses around the first argument keep this from being parsed as a function
    // declaration.
    const Bytes bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::string fault;
    EXPECT_TRUE(pano::onnx::checkGraph(bytes.data(), bytes.size(), fault)) << fault;
}

}  // namespace
