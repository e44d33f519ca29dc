#include <gtest/gtest.h>

#include <array>
#include <string_view>

#include "manifest/asset_hash.hpp"
#include "manifest/assets.hpp"

namespace manifest {
namespace {

// A front end's fourteen paths in the slot order that key 0x493ed034b3eb670a with displacements
// (11, 11), (1, 8), (13, 0) gives them. Pins the SipHash variant, its word order and the slot rule.
constexpr std::string_view kGoldenPaths[] = {
    "/assets/native-Ck5vR9Kx.js",
    "/assets/event-CzIKAn4g.js",
    "/index.html",
    "/assets/core-CWtvOgqg.js",
    "/assets/window-U3gKhzva.js",
    "/assets/index-BCPU5u0a.js",
    "/assets/Overlay-Bo3aFpb9.js",
    "/assets/App-CJwSU4Ko.js",
    "/assets/jsx-runtime-19E0MsNo.js",
    "/assets/upgrade-LOK8ASBQ.js",
    "/assets/index-EP18Kse0.css",
    "/assets/styles-CQuuaL1_.js",
    "/assets/Guides-kKhN2MbR.js",
    "/assets/webviewWindow-BZ02UVii.js",
};
constexpr std::uint64_t kGoldenKey = 0x493ed034b3eb670a;
constexpr Displacement kGoldenDisplacements[] = {{11, 11}, {1, 8}, {13, 0}};
constexpr std::uint8_t kDummy[] = {0};

struct GoldenMap {
  std::array<AssetRecord, 14> records;
  AssetMap map;

  GoldenMap() {
    for (std::size_t i = 0; i < records.size(); ++i) records[i] = {kGoldenPaths[i], kDummy, 1};
    map = {kGoldenKey, kGoldenDisplacements, records};
  }
};

TEST(AssetMap, GoldenVectorPlacesEveryPathOnItsSlot) {
  const GoldenMap golden;
  for (std::size_t slot = 0; slot < golden.records.size(); ++slot) {
    EXPECT_EQ(find_asset(golden.map, kGoldenPaths[slot]), &golden.records[slot])
        << kGoldenPaths[slot];
  }
  // The worked examples: which displacement pair each path uses.
  EXPECT_EQ(displacement_index(hash_asset_path(kGoldenKey, "/index.html"), 3), 0u);
  EXPECT_EQ(displacement_index(hash_asset_path(kGoldenKey, "/assets/App-CJwSU4Ko.js"), 3), 0u);
  EXPECT_EQ(displacement_index(hash_asset_path(kGoldenKey, "/assets/Overlay-Bo3aFpb9.js"), 3), 1u);
}

TEST(AssetMap, NearMissesAreAbsent) {
  const GoldenMap golden;
  // All fourteen slots are taken, so each of these lands on some table path's slot and only the
  // length and byte comparison can turn it away.
  constexpr std::string_view kNearMisses[] = {
      "/index.htmm",
      "/Index.html",
      "/index.html/",
      "/index.htmlx",
      "/index.htm",
      "index.html",
      "/assets/App-CJwSU4Ko.jsx",
      "/assets/App-CJwSU4Ko.j",
      "/",
      "",
      std::string_view("/index.html\0", 12),
  };
  for (std::string_view path : kNearMisses) {
    EXPECT_EQ(find_asset(golden.map, path), nullptr) << '"' << path << '"';
  }
}

TEST(AssetMap, NoDisplacementsFindsNothing) {
  const GoldenMap golden;
  const AssetMap without_pairs{kGoldenKey, {}, golden.records};
  const AssetMap empty{0xe207de9eb6020399, {}, {}};
  for (std::string_view path : kGoldenPaths) {
    EXPECT_EQ(find_asset(without_pairs, path), nullptr);
    EXPECT_EQ(find_asset(empty, path), nullptr);
  }
}

}  // namespace
}  // namespace manifest
