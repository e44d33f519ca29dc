#include "overlay/types.hpp"

#include <array>
#include <string_view>

namespace overlay {
namespace {

constexpr std::array<Slot, 4> kSlots{Slot::top, Slot::bottom, Slot::left, Slot::right};

std::optional<Slot> slot_named(std::string_view name) {
  for (Slot slot : kSlots) {
    if (name == slot_name(slot)) return slot;
  }
  return std::nullopt;
}

// How a JSON value is named in a reader's error.
std::string describe(const shell::Json& value) {
  switch (value.type()) {
    case shell::Json::value_t::null:
      return "null";
    case shell::Json::value_t::boolean:
      return "boolean `" + value.dump() + "`";
    case shell::Json::value_t::string:
      return "string " + value.dump();
    case shell::Json::value_t::number_integer:
    case shell::Json::value_t::number_unsigned:
      return "integer `" + value.dump() + "`";
    case shell::Json::value_t::number_float:
      return "floating point `" + value.dump() + "`";
    case shell::Json::value_t::array:
      return "sequence";
    case shell::Json::value_t::object:
      return "map";
    default:
      return "value";
  }
}

std::string invalid_type(const shell::Json& value, std::string_view expected) {
  return "invalid type: " + describe(value) + ", expected " + std::string(expected);
}

// One coordinate: any JSON number, integers taken as the nearest double.
bool read_number(const shell::Json& value, double& out, std::string& error) {
  if (!value.is_number()) {
    error = invalid_type(value, "f64");
    return false;
  }
  out = value.get<double>();
  return true;
}

std::optional<Rect> read_rect(const shell::Json& value, std::string& error) {
  Rect rect;
  const std::array<std::pair<const char*, double*>, 4> fields{{
      {"x", &rect.x},
      {"y", &rect.y},
      {"width", &rect.width},
      {"height", &rect.height},
  }};
  if (value.is_array()) {
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (i == value.size()) {
        error = "invalid length " + std::to_string(i) + ", expected struct Rect with 4 elements";
        return std::nullopt;
      }
      if (!read_number(value[i], *fields[i].second, error)) return std::nullopt;
    }
    if (value.size() > fields.size()) {
      error =
          "invalid length " + std::to_string(value.size()) + ", expected fewer elements in array";
      return std::nullopt;
    }
    return rect;
  }
  if (value.is_object()) {
    for (const auto& [key, target] : fields) {
      const auto found = value.find(key);
      if (found == value.end()) {
        error = std::string("missing field `") + key + "`";
        return std::nullopt;
      }
      if (!read_number(*found, *target, error)) return std::nullopt;
    }
    return rect;
  }
  error = invalid_type(value, "struct Rect");
  return std::nullopt;
}

}  // namespace

const char* slot_name(Slot slot) {
  switch (slot) {
    case Slot::top:
      return "top";
    case Slot::bottom:
      return "bottom";
    case Slot::left:
      return "left";
    case Slot::right:
      return "right";
  }
  return "bottom";
}

std::optional<Slot> read_slot(const shell::Json& value) {
  if (value.is_string()) return slot_named(value.get_ref<const std::string&>());
  // The externally tagged form of a unit variant: {"left": null}.
  if (value.is_object() && value.size() == 1 && value.begin().value().is_null()) {
    return slot_named(value.begin().key());
  }
  return std::nullopt;
}

RectsReading read_rects_explained(const shell::Json& value) {
  RectsReading reading;
  if (!value.is_array()) {
    reading.error = invalid_type(value, "a sequence");
    return reading;
  }
  std::vector<Rect> rects;
  rects.reserve(value.size());
  for (const shell::Json& element : value) {
    std::optional<Rect> rect = read_rect(element, reading.error);
    if (!rect) return reading;
    rects.push_back(*rect);
  }
  reading.rects = std::move(rects);
  return reading;
}

std::optional<std::vector<Rect>> read_rects(const shell::Json& value) {
  return read_rects_explained(value).rects;
}

}  // namespace overlay
