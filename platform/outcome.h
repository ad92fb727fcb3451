// What a conversion gives back: its result, or a failure of its own kind.
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace lumoset {

// Why a conversion failed: a code of the conversion's own (each core lists its codes) and a
// message for people, in UTF-8.
struct Failure {
    int code = 0;
    std::string message;
};

template <typename Value>
class Outcome {
  public:
    Outcome(Value value) : state_(std::in_place_index<0>, std::move(value)) {}
    Outcome(Failure failure) : state_(std::in_place_index<1>, std::move(failure)) {}

    bool ok() const { return state_.index() == 0; }
    explicit operator bool() const { return ok(); }

    const Value& value() const { return std::get<0>(state_); }
    Value& value() { return std::get<0>(state_); }
    const Failure& failure() const { return std::get<1>(state_); }

  private:
    std::variant<Value, Failure> state_;
};

}  // namespace lumoset
