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
common::Result<double> read_number(const shell::Json& value) {
  if (!value.is_number()) return common::fail(invalid_type(value, "f64"));
  return value.get<double>();
}

common::Result<Rect> read_rect(const shell::Json& value) {
  Rect rect;
  const std::array<std::pair<const char*, double*>, 4> fields{{
      {"x", &rect.x},
      {"y", &rect.y},
      {"width", &rect.width},
      {"height", &rect.height},
  }};
  if (value.is_array()) {
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (i == value.size())
        return common::fail("invalid length " + std::to_string(i) +
                            ", expected struct Rect with 4 elements");
      auto number = read_number(value[i]);
      if (!number) return common::fail(number.take_error());
      *fields[i].second = *number;
    }
    if (value.size() > fields.size()) {
      return common::fail("invalid length " + std::to_string(value.size()) +
                          ", expected fewer elements in array");
    }
    return rect;
  }
  if (value.is_object()) {
    for (const auto& [key, target] : fields) {
      const auto found = value.find(key);
      if (found == value.end()) return common::fail(std::string("missing field `") + key + "`");
      auto number = read_number(*found);
      if (!number) return common::fail(number.take_error());
      *target = *number;
    }
    return rect;
  }
  return common::fail(invalid_type(value, "struct Rect"));
}

common::Result<Surface> read_surface(const shell::Json& value) {
  if (!value.is_object()) return common::fail(invalid_type(value, "struct Surface"));
  Surface surface;
  const std::array<std::pair<const char*, double*>, 5> fields{{
      {"x", &surface.x},
      {"y", &surface.y},
      {"width", &surface.width},
      {"height", &surface.height},
      {"radius", &surface.radius},
  }};
  for (const auto& [key, target] : fields) {
    const auto found = value.find(key);
    if (found == value.end()) {
      if (target == &surface.radius) continue;
      return common::fail(std::string("missing field `") + key + "`");
    }
    auto number = read_number(*found);
    if (!number) return common::fail(number.take_error());
    *target = *number;
  }
  return surface;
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

common::Result<std::vector<Rect>> read_rects(const shell::Json& value) {
  if (!value.is_array()) return common::fail(invalid_type(value, "a sequence"));
  std::vector<Rect> rects;
  rects.reserve(value.size());
  for (const shell::Json& element : value) {
    auto rect = read_rect(element);
    if (!rect) return common::fail(rect.take_error());
    rects.push_back(*rect);
  }
  return rects;
}

common::Result<std::vector<Surface>> read_surfaces(const shell::Json& value) {
  if (!value.is_array()) return common::fail(invalid_type(value, "a sequence"));
  std::vector<Surface> surfaces;
  surfaces.reserve(value.size());
  for (const shell::Json& element : value) {
    auto surface = read_surface(element);
    if (!surface) return common::fail(surface.take_error());
    surfaces.push_back(*surface);
  }
  return surfaces;
}

}  // namespace overlay
