/*
 * Checks how a set of probe flags becomes one multitasker number, and how that number becomes the
 * tag shown to the sysop. The number also gives the rank: when several flags are set, the highest
 * one wins. The last test runs the real probe, whose answer depends on the common memory name it
 * is given.
 */
#include "sysop/multitasker.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace tvx {
namespace {

TEST(DetectMultitasker, NoneFires) {
  EXPECT_EQ(DetectMultitasker(MultitaskerProbe{}), kNoMultitasker);
  EXPECT_EQ(MultitaskerTag(kNoMultitasker), "");
}

TEST(DetectMultitasker, EachTestAlone) {
  MultitaskerProbe p;
  p.Os2 = true;
  EXPECT_EQ(DetectMultitasker(p), 9);
  // Clearing the whole probe before each step leaves one flag set, so the answer can come from no
  // other.
  p = {};
  p.Windows3 = true;
  EXPECT_EQ(DetectMultitasker(p), 8);
  p = {};
  p.Windows2 = true;
  EXPECT_EQ(DetectMultitasker(p), 7);
  p = {};
  p.DoubleDos = true;
  EXPECT_EQ(DetectMultitasker(p), 6);
  p = {};
  p.MultiDos = true;
  EXPECT_EQ(DetectMultitasker(p), 4);
  p = {};
  p.DesqView = true;
  EXPECT_EQ(DetectMultitasker(p), 3);
  p = {};
  p.TopView = true;
  EXPECT_EQ(DetectMultitasker(p), 2);
  p = {};
  p.Tame = true;
  EXPECT_EQ(DetectMultitasker(p), 1);
}

TEST(DetectMultitasker, FirstInOrderWins) {
  MultitaskerProbe all;
  // Starts with every flag set and clears the winner each time, so each check shows which test is
  // next in line. The order is 9, 8, 7, 6, 4, 3, 2, 1.
  all.Os2 = all.Windows3 = all.Windows2 = all.DoubleDos = all.MultiDos = all.DesqView =
      all.TopView = all.Tame = true;
  EXPECT_EQ(DetectMultitasker(all), kOs2);
  all.Os2 = false;
  EXPECT_EQ(DetectMultitasker(all), kWindows3);
  all.Windows3 = false;
  EXPECT_EQ(DetectMultitasker(all), kWindows2);
  all.Windows2 = false;  // e.g. INT 2Fh AX=1600h answered 80h: go on to test 4
  EXPECT_EQ(DetectMultitasker(all), kDoubleDos);
  all.DoubleDos = false;
  EXPECT_EQ(DetectMultitasker(all), kMultiDos);
  all.MultiDos = false;
  EXPECT_EQ(DetectMultitasker(all), kDesqView);
  all.DesqView = false;
  EXPECT_EQ(DetectMultitasker(all), kTopView);
  all.TopView = false;
  EXPECT_EQ(DetectMultitasker(all), kTame);
}

TEST(MultitaskerTag, Table) {
  EXPECT_EQ(MultitaskerTag(9), "[OS/2]");
  EXPECT_EQ(MultitaskerTag(8), "[WIN3]");
  EXPECT_EQ(MultitaskerTag(7), "[WIN2]");
  EXPECT_EQ(MultitaskerTag(6), "[DD]");
  EXPECT_EQ(MultitaskerTag(4), "[MD2]");
  EXPECT_EQ(MultitaskerTag(3), "[DV]");
  EXPECT_EQ(MultitaskerTag(2), "[TVIEW]");
  EXPECT_EQ(MultitaskerTag(1), "[TAME]");
  // 5 is a gap in the numbering. It gives an empty tag like any number outside the table, here
  // 200.
  EXPECT_EQ(MultitaskerTag(5), "");
  EXPECT_EQ(MultitaskerTag(200), "");
}

// Says nothing about DesqView itself; it holds when no other flag is set, so callers check
// DesqView beside it.
bool OnlyDesqView(const MultitaskerProbe& p) {
  return !p.Os2 && !p.Windows3 && !p.Windows2 && !p.DoubleDos && !p.MultiDos && !p.TopView &&
         !p.Tame;
}

// An empty name sets no flag at all, and a name sets DesqView alone, which then travels through
// detection to the "[DV]" tag.
TEST(ProbeMultitasker, DesqViewOnlyWhenCommonIsSet) {
  MultitaskerProbe p = ProbeMultitasker("");
  EXPECT_FALSE(p.DesqView);
  EXPECT_TRUE(OnlyDesqView(p));
  EXPECT_EQ(DetectMultitasker(p), kNoMultitasker);

  p = ProbeMultitasker("/tolvex");
  EXPECT_TRUE(p.DesqView);
  EXPECT_TRUE(OnlyDesqView(p));
  EXPECT_EQ(DetectMultitasker(p), kDesqView);
  EXPECT_EQ(MultitaskerTag(DetectMultitasker(p)), "[DV]");
}

}  // namespace
}  // namespace tvx
