// Process-wide configuration store: options are bound under their long names and
// the flows read text, boolean and list values from it by key.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace cmd {

enum class OptionType { String, Bool, List };

// The value of one option as the parser leaves it; the command tree owns it and the
// store reads it at look-up time, so a binding made before parsing sees the parsed value.
struct OptionValue {
  OptionType Type = OptionType::String;
  bool Changed = false;  // given on the command line
  std::string DefString;
  bool DefBool = false;
  std::vector<std::string> DefList;
  std::string String;
  bool Bool = false;
  std::vector<std::string> List;

  // Resets the current value to the default and clears Changed.
  void Reset();
};

// Binds key to an option's value (a later binding of the same key replaces it).
void BindOption(const std::string& key, std::shared_ptr<const OptionValue> value);
// Sets key to a fixed value that wins over any binding.
void SetString(const std::string& key, const std::string& value);
void SetBool(const std::string& key, bool value);
void SetStringSlice(const std::string& key, const std::vector<std::string>& value);
// True when key is bound or set.
bool IsBound(const std::string& key);
// Text of key: the given value, else the default; "" when unbound. A boolean reads as
// "true"/"false", a list as its items joined by ",".
std::string GetString(const std::string& key);
// Boolean of key; false when unbound. A text reads as true for 1, t, T, true, TRUE, True.
bool GetBool(const std::string& key);
// List of key; empty when unbound. A text reads as its comma-separated items.
std::vector<std::string> GetStringSlice(const std::string& key);
// Forgets every binding and set value.
void ResetStore();

}  // namespace cmd
