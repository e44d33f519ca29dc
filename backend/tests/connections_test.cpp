#include <gtest/gtest.h>

#include "core/connections.hpp"

namespace backend {
namespace {

TEST(ConnectionTable, APeerAtItsCapShedsItsLongestIdleOrIsRefused) {
  ConnectionTable table(2);
  const auto a1 = table.admit("10.0.0.1").id, a2 = table.admit("10.0.0.1").id;
  ASSERT_TRUE(a1 && a2);
  // Both answering: nothing to shed, so the third is refused; another peer is not held back.
  EXPECT_EQ(table.admit("10.0.0.1").id, std::nullopt);
  const auto b1 = table.admit("10.0.0.2").id;
  ASSERT_TRUE(b1);
  table.idle(*b1);  // idle longest, but another peer's

  table.idle(*a2);
  table.idle(*a1);
  const auto third = table.admit("10.0.0.1");
  ASSERT_TRUE(third.id);
  EXPECT_EQ(third.shed, a2);
  EXPECT_EQ(table.count("10.0.0.1"), 2u);
  table.closed(*a2);  // the shed one ends later: counted once
  EXPECT_EQ(table.count("10.0.0.1"), 2u);

  table.busy(*a1);  // a request came in: no longer sheddable
  EXPECT_EQ(table.admit("10.0.0.1").id, std::nullopt);
  table.closed(*a1);
  EXPECT_TRUE(table.admit("10.0.0.1").id);
}

TEST(ConnectionTable, OutOfDescriptorsShedsTheLongestIdleOfAnyPeer) {
  ConnectionTable table(100);
  const auto a = *table.admit("a").id, b = *table.admit("b").id, c = *table.admit("c").id;
  table.idle(c);
  table.idle(a);
  table.idle(b);
  table.busy(c);
  table.idle(c);  // idle again: now the most recent
  EXPECT_EQ(table.shedOldest(), a);
  EXPECT_EQ(table.shedOldest(), b);
  EXPECT_EQ(table.shedOldest(), c);
  EXPECT_EQ(table.shedOldest(), std::nullopt);
  EXPECT_EQ(table.count("a") + table.count("b") + table.count("c"), 0u);
}

}  // namespace
}  // namespace backend
