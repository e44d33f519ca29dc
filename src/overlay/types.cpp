/*
 * Converts JSON command arguments into slots, rectangles and surfaces, and slots back into their
 * names. The list readers share one template that applies a single-element reader to each entry,
 * and that reader fills its struct through a table pairing keys with pointers to members. The
 * first failure travels up unchanged as the error text of the whole call, whereas an unreadable
 * slot gives just an empty optional.
 */
#include "overlay/types.hpp"

#include <array>
#include <span>
#include <string_view>

namespace overlay {
namespace {

constexpr std::array<Slot, 4> kSlots{Slot::top, Slot::bottom, Slot::left, Slot::right};

// Goes through slot_name so that reading and writing share one spelling; the match is exact, so
// "Top" finds nothing.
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
      // dump() already puts the string in double quotes, so no backticks are added.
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

// The string "5" where a number belongs gives: invalid type: string "5", expected f64.
std::string invalid_type(const shell::Json& value, std::string_view expected) {
  return "invalid type: " + describe(value) + ", expected " + std::string(expected);
}

// One coordinate: any JSON number, integers taken as the nearest double.
common::Result<double> read_number(const shell::Json& value) {
  if (!value.is_number()) return common::fail(invalid_type(value, "f64"));
  return value.get<double>();
}

// The named numbers of an object, in the order given; a missing one fails unless it is optional
// (then it keeps its value).
struct NumberField {
  const char* key;
  // Points into the caller's struct, which must outlive the read.
  double* target;
  bool optional = false;
};
// Keys not in the table are ignored. On failure the earlier targets have already been written, so
// callers must drop the half-filled struct.
common::Outcome read_fields(const shell::Json& object, std::span<const NumberField> fields) {
  for (const NumberField& field : fields) {
    const auto found = object.find(field.key);
    if (found == object.end()) {
      if (field.optional) continue;
      return common::fail(std::string("missing field `") + field.key + "`");
    }
    auto number = read_number(*found);
    if (!number) return common::fail(number.take_error());
    *field.target = *number;
  }
  return {};
}

common::Result<Rect> read_rect(const shell::Json& value) {
  Rect rect;
  // The order matters: it assigns the positions of the array form, so [1, 2, 30, 40] is x 1, y 2,
  // width 30, height 40.
  const std::array<NumberField, 4> fields{{
      {"x", &rect.x},
      {"y", &rect.y},
      {"width", &rect.width},
      {"height", &rect.height},
  }};
  if (value.is_array()) {
    for (std::size_t i = 0; i < fields.size(); ++i) {
      // Tested before value[i] is touched, since a short array has no such element. [1, 2, 3]
      // stops at i = 3 and reports length 3, but a wrong type earlier in the array is reported
      // first.
      if (i == value.size())
        return common::fail("invalid length " + std::to_string(i) +
                            ", expected struct Rect with 4 elements");
      auto number = read_number(value[i]);
      if (!number) return common::fail(number.take_error());
      *fields[i].target = *number;
    }
    // Reached only once the first four elements have read as numbers; a fifth one is refused, not
    // ignored.
    if (value.size() > fields.size()) {
      return common::fail("invalid length " + std::to_string(value.size()) +
                          ", expected fewer elements in array");
    }
    return rect;
  }
  if (value.is_object()) {
    if (auto read = read_fields(value, fields); !read) return common::fail(read.error());
    return rect;
  }
  return common::fail(invalid_type(value, "struct Rect"));
}

common::Result<Surface> read_surface(const shell::Json& value) {
  // Unlike a rectangle, a surface has no array form.
  if (!value.is_object()) return common::fail(invalid_type(value, "struct Surface"));
  Surface surface;
  const std::array<NumberField, 5> fields{{
      {"x", &surface.x},
      {"y", &surface.y},
      {"width", &surface.width},
      {"height", &surface.height},
      {"radius", &surface.radius, true},
  }};
  if (auto read = read_fields(value, fields); !read) return common::fail(read.error());
  return surface;
}

// A list read element by element; the first element that does not read fails the whole list.
template <class T>
common::Result<std::vector<T>> read_list(const shell::Json& value,
                                         common::Result<T> (*read_one)(const shell::Json&)) {
  // An empty array passes and gives an empty list; null or a lone object is an error.
  if (!value.is_array()) return common::fail(invalid_type(value, "a sequence"));
  std::vector<T> list;
  list.reserve(value.size());
  for (const shell::Json& element : value) {
    auto read = read_one(element);
    // The element's message is passed on as it is, without its index, and the elements read so far
    // are discarded.
    if (!read) return common::fail(read.take_error());
    list.push_back(*read);
  }
  return list;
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
  // Reached only by a value outside the enumerators, such as one cast from an integer.
  return "bottom";
}

std::optional<Slot> read_slot(const shell::Json& value) {
  // A string settles the matter here: an unknown name returns nothing without trying the object
  // form.
  if (value.is_string()) return slot_named(value.get_ref<const std::string&>());
  // The externally tagged form of a unit variant: {"left": null}.
  if (value.is_object() && value.size() == 1 && value.begin().value().is_null()) {
    // The size test above guarantees that begin() has an entry to refer to.
    return slot_named(value.begin().key());
  }
  return std::nullopt;
}

common::Result<std::vector<Rect>> read_rects(const shell::Json& value) {
  return read_list(value, read_rect);
}

common::Result<std::vector<Surface>> read_surfaces(const shell::Json& value) {
  return read_list(value, read_surface);
}

}  // namespace overlay
