# cmake -DINPUT=<file> -DOUTPUT=<source> -P embed.cmake: a C++ source whose
# shell::detail::page_bridge_module() answers the bytes of INPUT.
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" digits)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "((0x[0-9a-f][0-9a-f],){32})" "\\1\n" bytes "${bytes}")
file(CONFIGURE OUTPUT "${OUTPUT}" CONTENT [[// Generated from the page bridge module by embed.cmake.
#include <span>

namespace shell::detail {
namespace {
alignas(16) constexpr unsigned char kModule[] = {
@bytes@
};
}  // namespace
std::span<const unsigned char> page_bridge_module() { return kModule; }
}  // namespace shell::detail
]] @ONLY)
