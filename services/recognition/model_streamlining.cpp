/*
 * Rewrites a serialised ONNX model so that scale-and-shift pairs and four-step hard swishes take
 * fewer passes, then serialises it again. streamlinedModel parses the bytes, turns away models
 * with operator sets below 9 or with subgraphs, and wraps the main graph in Graph. Graph moves the
 * nodes out into a vector, marks the replaced ones as removed and indexes constants by name. The
 * three rewrites run in a fixed order over that one Graph, editing nodes in place and adding new
 * constants to it. store must come last: until it runs, the graph proto holds no nodes.
 */
#include "services/recognition/model_streamlining.h"

#include <onnx/onnx_pb.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <vector>

namespace lumoset::recognition {

namespace {

using onnx::AttributeProto;
using onnx::NodeProto;
using onnx::TensorProto;

// The graph's nodes in order, taken out of it until they are stored back, those removed marked;
// and its constants by name, the new ones kept here.
class Graph {
  public:
    // Every node is moved out before the Constant scan below, so the vector no longer grows and
    // the pointers taken into its attribute tensors stay valid. Until store, graph_ keeps only its
    // initializers, inputs and outputs.
    explicit Graph(onnx::GraphProto& graph) : graph_(graph) {
        for (NodeProto& node : *graph.mutable_node()) {
            nodes_.push_back(std::move(node));
            alive_.push_back(true);
        }
        graph.clear_node();
        for (const TensorProto& tensor : graph.initializer()) {
            constants_[tensor.name()] = &tensor;
        }
        for (const NodeProto& node : nodes_) {
            // Only a single-output Constant with a tensor "value" attribute is indexed. Other
            // forms of Constant are not treated as constants.
            if (node.op_type() != "Constant" || node.output_size() != 1) {
                continue;
            }
            for (const AttributeProto& attribute : node.attribute()) {
                if (attribute.name() == "value" && attribute.has_t()) {
                    constants_[node.output(0)] = &attribute.t();
                }
            }
        }
        // Graph outputs are recorded so that readers() can keep any rewrite from removing a value
        // the model returns.
        for (const auto& output : graph.output()) {
            outputs_.insert(output.name());
        }
    }

    std::size_t size() const { return nodes_.size(); }
    bool alive(std::size_t i) const { return alive_[i]; }
    NodeProto& node(std::size_t i) { return nodes_[i]; }
    const NodeProto& node(std::size_t i) const { return nodes_[i]; }
    // This only marks the node. It stays in nodes_ so that the indices the rewrites hold remain
    // valid, and store leaves it out.
    void remove(std::size_t i) { alive_[i] = false; }

    // The values of the float constant `name`; empty when it is no float constant.
    std::vector<float> floats(const std::string& name) const {
        const auto found = constants_.find(name);
        if (found == constants_.end() || found->second->data_type() != TensorProto::FLOAT) {
            return {};
        }
        const TensorProto& tensor = *found->second;
        // The count is the product of the dimensions, with negatives taken as 0. A tensor with no
        // dims counts 1. For example, dims {2, 3} give 6, so raw_data must hold exactly 24 bytes.
        std::size_t count = 1;
        for (const auto dimension : tensor.dims()) {
            count *= static_cast<std::size_t>(std::max<std::int64_t>(dimension, 0));
        }
        std::vector<float> values(count);
        if (tensor.has_raw_data()) {
            // A size that does not match gives the empty result, so callers treat the tensor as
            // unusable.
            if (tensor.raw_data().size() != count * sizeof(float)) {
                return {};
            }
            std::memcpy(values.data(), tensor.raw_data().data(), tensor.raw_data().size());
        } else {
            if (static_cast<std::size_t>(tensor.float_data_size()) != count) {
                return {};
            }
            std::copy(tensor.float_data().begin(), tensor.float_data().end(), values.begin());
        }
        return values;
    }

    // Works for a constant of any type. It is empty both for an unknown name and for a scalar with
    // no dims.
    std::vector<std::int64_t> dims(const std::string& name) const {
        const auto found = constants_.find(name);
        return found == constants_.end() ? std::vector<std::int64_t>{}
                                         : std::vector<std::int64_t>(found->second->dims().begin(),
                                                                     found->second->dims().end());
    }

    bool constant(const std::string& name) const { return constants_.count(name) != 0; }

    // Any float constant holding exactly one value counts, whether its shape is {}, {1} or {1, 1}.
    std::optional<float> scalar(const std::string& name) const {
        const std::vector<float> values = floats(name);
        return values.size() == 1 ? std::optional<float>(values[0]) : std::nullopt;
    }

    // The nodes that read `name`; none when the graph gives it out.
    std::vector<std::size_t> readers(const std::string& name) const {
        std::vector<std::size_t> found;
        // The empty result for a graph output makes onlyReader fail and makes shortenAffines skip
        // the pair. A node that reads `name` twice is listed once.
        if (outputs_.count(name) != 0) {
            return {};
        }
        for (std::size_t i = 0; i < nodes_.size(); ++i) {
            if (alive_[i] && std::find(nodes_[i].input().begin(), nodes_[i].input().end(), name) !=
                                 nodes_[i].input().end()) {
                found.push_back(i);
            }
        }
        return found;
    }

    // The one node that reads `name`, when it is an `op`.
    std::optional<std::size_t> onlyReader(const std::string& name, const char* op) const {
        const std::vector<std::size_t> found = readers(name);
        if (found.size() != 1 || nodes_[found[0]].op_type() != op) {
            return std::nullopt;
        }
        return found[0];
    }

    // The node that makes `name`.
    std::optional<std::size_t> maker(const std::string& name) const {
        for (std::size_t i = 0; i < nodes_.size(); ++i) {
            // Only each node's first output is compared, so a value made as a later output has no
            // maker here.
            if (alive_[i] && nodes_[i].output_size() > 0 && nodes_[i].output(0) == name) {
                return i;
            }
        }
        return std::nullopt;
    }

    // A new float constant, its name made from `base`.
    std::string add(const std::string& base, const std::vector<std::int64_t>& dims,
                    const std::vector<float>& values) {
        std::string name = base;
        // Apostrophes are appended until the name is free. For example, if "w.streamlined" is
        // taken, the new name is "w.streamlined'".
        while (constants_.count(name) != 0) {
            name += "'";
        }
        // Elements of a std::map keep their addresses, so the pointer stored in constants_ stays
        // valid as more constants are added.
        TensorProto& tensor = added_[name];
        tensor.set_name(name);
        tensor.set_data_type(TensorProto::FLOAT);
        for (const std::int64_t dimension : dims) {
            tensor.add_dims(dimension);
        }
        tensor.set_raw_data(std::string(reinterpret_cast<const char*>(values.data()),
                                        values.size() * sizeof(float)));
        constants_[name] = &tensor;
        return name;
    }

    // Writes the nodes left back into the graph, without the constants no node reads any more.
    void store() {
        // Graph outputs count as read even when no node reads them.
        std::set<std::string> read(outputs_.begin(), outputs_.end());
        for (std::size_t i = 0; i < nodes_.size(); ++i) {
            if (alive_[i]) {
                read.insert(nodes_[i].input().begin(), nodes_[i].input().end());
            }
        }
        for (std::size_t i = 0; i < nodes_.size(); ++i) {
            // Constant nodes that nothing reads any more are dropped along with the removed nodes,
            // for example the scalar inputs of folded Mul and Add nodes. After this, constants_
            // may point into moved tensors, so no lookup may follow store.
            const bool unread = nodes_[i].op_type() == "Constant" && nodes_[i].output_size() == 1 &&
                                read.count(nodes_[i].output(0)) == 0;
            if (alive_[i] && !unread) {
                *graph_.add_node() = std::move(nodes_[i]);
            }
        }
        auto* initializers = graph_.mutable_initializer();
        // This also drops original weights and biases once their convolutions read the new copies.
        initializers->erase(std::remove_if(initializers->begin(), initializers->end(),
                                           [&](const TensorProto& tensor) {
                                               return read.count(tensor.name()) == 0;
                                           }),
                            initializers->end());
        // Added constants that were later replaced are left out. For example, when a convolution
        // is rewritten twice, its "w.streamlined" weights are superseded by
        // "w.streamlined.streamlined" and only the second is read.
        for (auto& [name, tensor] : added_) {
            if (read.count(name) != 0) {
                *graph_.add_initializer() = std::move(tensor);
            }
        }
    }

  private:
    onnx::GraphProto& graph_;
    std::vector<NodeProto> nodes_;
    std::vector<bool> alive_;
    std::map<std::string, const TensorProto*> constants_;
    std::map<std::string, TensorProto> added_;
    std::set<std::string> outputs_;
};

// The input of the two-input `node` that is not a scalar constant, and that scalar.
std::optional<std::pair<std::string, float>> withScalar(const Graph& graph, const NodeProto& node) {
    // Input 0 is tried as the scalar first. If both inputs are constants, nothing is returned, so
    // steps between two constants are never rewritten.
    if (node.input_size() != 2) {
        return std::nullopt;
    }
    for (int k = 0; k < 2; ++k) {
        const std::optional<float> value = graph.scalar(node.input(k));
        if (value && !graph.constant(node.input(1 - k))) {
            return std::pair{node.input(1 - k), *value};
        }
    }
    return std::nullopt;
}

// Returns the first attribute with that name, or nullptr when there is none.
const AttributeProto* attribute(const NodeProto& node, const char* name) {
    for (const AttributeProto& a : node.attribute()) {
        if (a.name() == name) {
            return &a;
        }
    }
    return nullptr;
}

// This appends without checking for an existing attribute, so callers clear the attributes first.
void addAttribute(NodeProto& node, const char* name, float value) {
    AttributeProto* attribute = node.add_attribute();
    attribute->set_name(name);
    attribute->set_type(AttributeProto::FLOAT);
    attribute->set_f(value);
}

// A convolution with its weights constant: their shape and values, and its bias (zeros when it
// has none).
struct Convolution {
    std::vector<std::int64_t> shape;  // output channels, input channels per group, kernel
    // Flat, with each output channel's values together, which is why the fold loops index them as
    // o * perOutput + j.
    std::vector<float> weights;
    std::vector<float> bias;
};

std::optional<Convolution> convolution(const Graph& graph, const NodeProto& node) {
    // Only a Conv with data, weights and an optional bias qualifies.
    if (node.op_type() != "Conv" || node.input_size() < 2 || node.input_size() > 3) {
        return std::nullopt;
    }
    Convolution c{graph.dims(node.input(1)), graph.floats(node.input(1)), {}};
    // Needs a rank of at least 3 and weights that are a float constant whose data matches their
    // dims.
    if (c.shape.size() < 3 || c.weights.empty()) {
        return std::nullopt;
    }
    const auto outputs = static_cast<std::size_t>(c.shape[0]);
    // A missing bias becomes zeros so that a shift always has a bias to be added to. A bias that
    // is present must be a float constant with one value per output channel.
    c.bias = node.input_size() == 3 ? graph.floats(node.input(2)) : std::vector<float>(outputs, 0);
    if (c.bias.size() != outputs || c.weights.size() % outputs != 0) {
        return std::nullopt;
    }
    return c;
}

// Gives `node` (a convolution) the weights and bias of `c`.
void setConvolution(Graph& graph, NodeProto& node, const Convolution& c) {
    // New constants are added rather than editing the existing ones, since other nodes may read
    // the same initializer. store drops the old ones once nothing reads them.
    const std::string weights = graph.add(node.input(1) + ".streamlined", c.shape, c.weights);
    // The bias is named from the output because a convolution without a bias has no input(2) to
    // name it from. Callers invoke this before renaming the output.
    const std::string bias = graph.add(node.output(0) + ".bias.streamlined",
                                       {static_cast<std::int64_t>(c.bias.size())}, c.bias);
    node.set_input(1, weights);
    if (node.input_size() == 3) {
        node.set_input(2, bias);
    } else {
        node.add_input(bias);
    }
}

// Both checks must agree: every explicit pad must be 0, and auto_pad must be absent, NOTSET or
// VALID. SAME_UPPER and SAME_LOWER count as padding.
bool padsNothing(const NodeProto& node) {
    if (const AttributeProto* pads = attribute(node, "pads")) {
        for (const auto pad : pads->ints()) {
            if (pad != 0) {
                return false;
            }
        }
    }
    const AttributeProto* automatic = attribute(node, "auto_pad");
    return automatic == nullptr || automatic->s() == "NOTSET" || automatic->s() == "VALID";
}

// Conv → Mul(a) → Add(b): the weights times a, the bias times a plus b.
int foldIntoConvolutions(Graph& graph) {
    // Example: weight 2 and bias 1, then Mul by 0.5 and Add 3, give weight 1 and bias 3.5, since
    // 0.5·(2x + 1) + 3 = x + 3.5. Only the Mul may read the convolution's output, and only the Add
    // may read the Mul's output, so no other node loses the intermediate values.
    int folded = 0;
    for (std::size_t i = 0; i < graph.size(); ++i) {
        if (!graph.alive(i) || graph.node(i).op_type() != "Conv") {
            continue;
        }
        std::optional<Convolution> c = convolution(graph, graph.node(i));
        const auto mul = graph.onlyReader(graph.node(i).output(0), "Mul");
        if (!c || !mul) {
            continue;
        }
        const auto scale = withScalar(graph, graph.node(*mul));
        const auto add = graph.onlyReader(graph.node(*mul).output(0), "Add");
        if (!scale || !add) {
            continue;
        }
        const auto shift = withScalar(graph, graph.node(*add));
        if (!shift) {
            continue;
        }
        // The scale is held as a double so that each product is rounded to float once.
        const double a = scale->second;
        for (float& w : c->weights) {
            w = static_cast<float>(w * a);
        }
        for (float& b : c->bias) {
            b = static_cast<float>(b * a + shift->second);
        }
        setConvolution(graph, graph.node(i), *c);
        // The convolution takes over the Add's output name, so every later reader is left
        // unchanged.
        graph.node(i).set_output(0, graph.node(*add).output(0));
        graph.remove(*mul);
        graph.remove(*add);
        ++folded;
    }
    return folded;
}

// Add(x, 3) → Clip(0, 6) → Mul(x, ·) → Div(·, 6): HardSigmoid(x) and Mul(x, ·).
int shortenHardSwishes(Graph& graph) {
    int shortened = 0;
    for (std::size_t i = 0; i < graph.size(); ++i) {
        if (!graph.alive(i) || graph.node(i).op_type() != "Add") {
            continue;
        }
        const auto three = withScalar(graph, graph.node(i));
        // The comparison is exact: an Add of 2.9999 is not matched.
        if (!three || three->second != 3.0f) {
            continue;
        }
        const std::string x = three->first;
        const auto clip = graph.onlyReader(graph.node(i).output(0), "Clip");
        if (!clip) {
            continue;
        }
        const NodeProto& clipNode = graph.node(*clip);
        std::optional<float> low;
        std::optional<float> high;
        // Clip bounds come either as inputs (three inputs) or as min and max attributes. Any other
        // form leaves both optionals empty.
        if (clipNode.input_size() == 3) {
            low = graph.scalar(clipNode.input(1));
            high = graph.scalar(clipNode.input(2));
        } else if (clipNode.input_size() == 1 && attribute(clipNode, "min") != nullptr &&
                   attribute(clipNode, "max") != nullptr) {
            low = attribute(clipNode, "min")->f();
            high = attribute(clipNode, "max")->f();
        }
        // An empty optional compares unequal to any value, so a Clip whose bounds were not found
        // is skipped.
        if (low != 0.0f || high != 6.0f) {
            continue;
        }
        const auto mul = graph.onlyReader(clipNode.output(0), "Mul");
        if (!mul) {
            continue;
        }
        const NodeProto& mulNode = graph.node(*mul);
        // The Mul must multiply the same x that went into the Add by the Clip's output, in either
        // order.
        const bool timesX = mulNode.input_size() == 2 &&
                            ((mulNode.input(0) == x && mulNode.input(1) == clipNode.output(0)) ||
                             (mulNode.input(1) == x && mulNode.input(0) == clipNode.output(0)));
        const auto div = graph.onlyReader(mulNode.output(0), "Div");
        // The Div must divide the product by 6, not divide 6 by the product.
        if (!timesX || !div || graph.node(*div).input(0) != mulNode.output(0) ||
            graph.scalar(graph.node(*div).input(1)) != 6.0f) {
            continue;
        }
        // The Add node is reused as the HardSigmoid and keeps its output name. With alpha 1/6 and
        // beta 0.5, x = 0 gives 0.5, matching clip(3, 0, 6) / 6, and x = -3 and x = 3 give 0 and
        // 1.
        NodeProto& sigmoid = graph.node(i);
        sigmoid.set_op_type("HardSigmoid");
        sigmoid.clear_input();
        sigmoid.add_input(x);
        sigmoid.clear_attribute();
        addAttribute(sigmoid, "alpha", 1.0f / 6);
        addAttribute(sigmoid, "beta", 0.5f);
        // The Mul is reused and takes the Div's output name. The Clip's bound constants and the
        // Div's 6 are then unread, and store drops them.
        NodeProto& product = graph.node(*mul);
        product.set_input(0, x);
        product.set_input(1, sigmoid.output(0));
        product.set_output(0, graph.node(*div).output(0));
        graph.remove(*clip);
        graph.remove(*div);
        ++shortened;
    }
    return shortened;
}

// The channels of the image tensor `name`, followed back through element-wise steps to the
// convolution that made it; 0 when unknown.
std::int64_t channels(const Graph& graph, std::string name) {
    // The search gives up after 8 steps back.
    for (int depth = 0; depth < 8; ++depth) {
        const auto made = graph.maker(name);
        if (!made) {
            return 0;
        }
        const NodeProto& node = graph.node(*made);
        if (node.op_type() == "Conv") {
            const std::vector<std::int64_t> shape = graph.dims(node.input(1));
            // Dimension 0 of the weights is the output channel count.
            return shape.size() >= 3 ? shape[0] : 0;
        }
        static const std::set<std::string> elementWise = {
            "Mul", "Add", "Div", "Clip", "HardSigmoid", "BatchNormalization", "Relu"};
        if (elementWise.count(node.op_type()) == 0 || node.input_size() == 0) {
            return 0;
        }
        // Follows the non-constant operand, so Mul(constant, t) continues with t and Mul(t,
        // constant) continues with t as well.
        name =
            graph.constant(node.input(0)) && node.input_size() > 1 ? node.input(1) : node.input(0);
    }
    return 0;
}

// Mul(c) → Add(d) on an image: into the convolutions that read it when none of them pads,
// otherwise one BatchNormalization.
int shortenAffines(Graph& graph) {
    int shortened = 0;
    for (std::size_t i = 0; i < graph.size(); ++i) {
        if (!graph.alive(i) || graph.node(i).op_type() != "Mul") {
            continue;
        }
        const auto scale = withScalar(graph, graph.node(i));
        const auto add = graph.onlyReader(graph.node(i).output(0), "Add");
        if (!scale || !add) {
            continue;
        }
        const auto shift = withScalar(graph, graph.node(*add));
        const std::string shifted = graph.node(*add).output(0);
        // No readers means the Add's output is a graph output or unread, and the pair is left
        // alone.
        const std::vector<std::size_t> readers = graph.readers(shifted);
        if (!shift || readers.empty()) {
            continue;
        }
        const std::string y = scale->first;
        const double c = scale->second;
        const double d = shift->second;
        bool intoConvolutions = true;
        std::vector<Convolution> convolutions;
        for (const std::size_t reader : readers) {
            const NodeProto& node = graph.node(reader);
            std::optional<Convolution> conv = convolution(graph, node);
            // Each reader must be a padding-free convolution that takes the shifted value as its
            // data input, not as weights or bias. One reader that fails sends the whole pair to
            // the BatchNormalization path.
            if (!conv || node.input(0) != shifted || !padsNothing(node)) {
                intoConvolutions = false;
                break;
            }
            convolutions.push_back(std::move(*conv));
        }
        if (intoConvolutions) {
            // W·(c·y + d) + b = (c·W)·y + (b + d·ΣW), where W sees no padding.
            for (std::size_t k = 0; k < readers.size(); ++k) {
                Convolution& conv = convolutions[k];
                // Example for one output with weights [1, 2], bias 1, c = 2 and d = 0.5: the sum
                // is 3, the weights become [2, 4] and the bias becomes 1 + 0.5·3 = 2.5, and 1·(2y
                // + 0.5) + 2·(2y + 0.5) + 1 = 6y + 2.5.
                const std::size_t perOutput = conv.weights.size() / conv.bias.size();
                for (std::size_t o = 0; o < conv.bias.size(); ++o) {
                    double sum = 0;
                    for (std::size_t j = 0; j < perOutput; ++j) {
                        float& w = conv.weights[o * perOutput + j];
                        // Each weight is summed before it is scaled, so the shift is spread by the
                        // original weights.
                        sum += w;
                        w = static_cast<float>(w * c);
                    }
                    conv.bias[o] = static_cast<float>(conv.bias[o] + d * sum);
                }
                NodeProto& node = graph.node(readers[k]);
                // Every reader now takes y directly, so both the Mul and the Add can go.
                node.set_input(0, y);
                setConvolution(graph, node, conv);
            }
            graph.remove(i);
            graph.remove(*add);
            ++shortened;
            continue;
        }
        // The per-channel constants need the channel count. When it cannot be found, the pair is
        // left as it is.
        const std::int64_t count = channels(graph, y);
        if (count <= 0) {
            continue;
        }
        // Each constant holds `count` copies of one value and is named from the shifted tensor
        // plus `part`.
        const auto fill = [&](const char* part, double value) {
            return graph.add(
                shifted + part, {count},
                std::vector<float>(static_cast<std::size_t>(count), static_cast<float>(value)));
        };
        // The Mul node is reused and takes the Add's output name. With mean 0, variance 1 and
        // epsilon 0, the result is (y − 0) / √1 · c + d = c·y + d.
        NodeProto& norm = graph.node(i);
        norm.set_op_type("BatchNormalization");
        norm.clear_input();
        norm.add_input(y);
        norm.add_input(fill(".scale", c));
        norm.add_input(fill(".shift", d));
        norm.add_input(fill(".mean", 0));
        norm.add_input(fill(".variance", 1));
        norm.clear_attribute();
        addAttribute(norm, "epsilon", 0.0f);
        norm.set_output(0, shifted);
        graph.remove(*add);
        ++shortened;
    }
    return shortened;
}

}  // namespace

// A model that does not parse is returned as it was, with every count 0.
Streamlining streamlinedModel(const std::string& model) {
    onnx::ModelProto proto;
    if (!proto.ParseFromString(model)) {
        return {model};
    }
    // Only graphs of the operator versions the rewrites are written for, without subgraphs
    // whose names the rewrites would not see.
    for (const auto& set : proto.opset_import()) {
        // An empty domain and "ai.onnx" both name the standard operators. Any standard set below
        // version 9 stops the rewrite.
        if ((set.domain().empty() || set.domain() == "ai.onnx") && set.version() < 9) {
            return {model};
        }
    }
    // Only attributes of the main graph's nodes are checked.
    for (const NodeProto& node : proto.graph().node()) {
        for (const AttributeProto& a : node.attribute()) {
            if (a.has_g() || a.graphs_size() > 0) {
                return {model};
            }
        }
    }
    // From here the nodes live in Graph until store puts them back.
    Graph graph(*proto.mutable_graph());
    Streamlining result;
    // The fold into a preceding convolution runs first, so shortenAffines only sees pairs that do
    // not directly follow a convolution.
    result.convolutions = foldIntoConvolutions(graph);
    result.hardSwishes = shortenHardSwishes(graph);
    result.affines = shortenAffines(graph);
    graph.store();
    result.model = proto.SerializeAsString();
    return result;
}

}  // namespace lumoset::recognition
