/*
 * Converts an nlohmann ordered_json tree into a JsonValue tree recursively, setting only the
 * member that matches each value's kind.
 */
#include "apis/kubeadm/json_value.h"

namespace apis::kubeadm {

JsonValue JsonValue::From(const nlohmann::ordered_json& j) {
  using T = nlohmann::ordered_json::value_t;
  JsonValue v;
  switch (j.type()) {
    case T::boolean:
      v.kind = Kind::Bool;
      v.b = j.get<bool>();
      break;
    case T::number_integer:
      v.kind = Kind::Int;
      v.i = j.get<int64_t>();
      break;
    case T::number_unsigned:
      v.kind = Kind::Uint;
      v.u = j.get<uint64_t>();
      break;
    case T::number_float:
      v.kind = Kind::Float;
      v.f = j.get<double>();
      break;
    case T::string:
      v = String(j.get<std::string>());
      break;
    case T::array:
      v = Array();
      for (const auto& item : j) v.array.push_back(From(item));
      break;
    case T::object:
      v = Object();
      // Members are appended in the tree's stored order.
      for (auto it = j.begin(); it != j.end(); ++it) v.object.emplace_back(it.key(), From(it.value()));
      break;
    // Null leaves the default-constructed value, whose kind is already Null.
    default:  // null; the codec writes no binary values
      break;
  }
  return v;
}

}  // namespace apis::kubeadm
