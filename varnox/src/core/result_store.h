// SPDX-License-Identifier: MIT
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varnox {

// Key/value texts parsed from device answers. Keys keep their first insertion order; a write replaces the
// value of an exactly matching key, a read matches keys ignoring ASCII case. Nothing is ever removed, so a
// value stays readable until the same key is written again.
class ResultStore {
  public:
    bool set(std::string_view key, std::string_view value);
    std::optional<std::string_view> get(std::string_view key) const;
    std::size_t size() const { return entries_.size(); }

  private:
    struct Entry {
        std::string key;
        std::string value;
    };
    std::vector<Entry> entries_;
};

} // namespace varnox
