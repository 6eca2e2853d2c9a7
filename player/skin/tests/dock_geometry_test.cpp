// Dock zones, holding against the partner and the work-area snap, as tables of rectangles.
#include <gtest/gtest.h>
#include <skin/dock_geometry.h>

namespace {

const RECT kMaster = {100, 100, 400, 300};

TEST(DockGeometry, ProbeInsideTheZoneDocks) {
  const struct {
    RECT window;
    int side;
    bool docks;
  } cases[] = {
      {{410, 120, 560, 320}, kDockRight, true},   // left edge 10 px right of the master
      {{417, 120, 560, 320}, kDockRight, false},  // 17 px: outside the margin
      {{0, 100, 95, 300}, kDockLeft, true},
      {{100, 0, 400, 90}, kDockAbove, true},
      {{100, 310, 400, 400}, kDockBelow, true},
      {{100, 330, 400, 400}, kDockBelow, false},
      {{410, 500, 560, 600}, kDockRight, false},  // beside the master but far below it
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.window.left);
    EXPECT_EQ(InDockZone(c.window, kMaster, c.side), c.docks);
  }
}

TEST(DockGeometry, ADockedWindowIsHeldAgainstItsPartner) {
  const struct {
    int side, x, y;
    POINT expected;
  } cases[] = {
      {kDockRight, 412, 110, {400, 100}},  // top snaps within 15 px
      {kDockRight, 412, 140, {400, 140}},  // neither edge near: y kept
      {kDockRight, 412, 195, {400, 200}},  // bottom (195 + 100) snaps to 300
      {kDockLeft, 20, 100, {-50, 100}},
      {kDockAbove, 110, 0, {100, 0}},
      {kDockBelow, 260, 330, {250, 300}},  // right edge (260 + 150) snaps to 400
  };
  for (const auto& c : cases) {
    const POINT held = HoldAgainstPartner(c.side, kMaster, 150, 100, c.x, c.y);
    EXPECT_EQ(held.x, c.expected.x) << c.side << " " << c.x;
    EXPECT_EQ(held.y, c.expected.y) << c.side << " " << c.y;
  }
}

TEST(DockGeometry, ResizedMasterPlacesDockedEdges) {
  const RECT window = {420, 150, 570, 250};
  EXPECT_EQ(PlaceAgainstPartner(kDockRight, kMaster, window).x, 400);
  EXPECT_EQ(PlaceAgainstPartner(kDockRight, kMaster, window).y, 150);
  EXPECT_EQ(PlaceAgainstPartner(kDockLeft, kMaster, window).x, -50);
  EXPECT_EQ(PlaceAgainstPartner(kDockAbove, kMaster, window).y, 0);
  EXPECT_EQ(PlaceAgainstPartner(kDockBelow, kMaster, window).y, 300);
  EXPECT_TRUE(EdgesCoincide({400, 0, 500, 50}, kMaster, kDockRight));
  EXPECT_FALSE(EdgesCoincide({401, 0, 500, 50}, kMaster, kDockRight));
}

TEST(DockGeometry, SnapsToTheWorkAreaOnlyWhileMovingTowardIt) {
  const RECT work = {0, 0, 1024, 740};
  const RECT current = {50, 50, 250, 150};
  // Moving left to 10 px from the edge: snaps to 0.
  RECT r = SnapToWorkArea({10, 50, 210, 150}, current, work, kDockMargin);
  EXPECT_EQ(r.left, 0);
  EXPECT_EQ(r.right, 200);
  // At 10 px but moving right (away from the edge): unchanged.
  r = SnapToWorkArea({10, 50, 210, 150}, {5, 50, 205, 150}, work, kDockMargin);
  EXPECT_EQ(r.left, 10);
  // Moving down near the bottom edge.
  r = SnapToWorkArea({50, 630, 250, 730}, current, work, kDockMargin);
  EXPECT_EQ(r.bottom, 740);
  // 16 px away is not near.
  r = SnapToWorkArea({16, 50, 216, 150}, current, work, kDockMargin);
  EXPECT_EQ(r.left, 16);
}

TEST(DockGeometry, ProbeSidesOfTheInflatedRectangle) {
  EXPECT_EQ(ProbeSideAgainst({410, 120, 560, 320}, kMaster, kDockMargin), kDockRight);
  EXPECT_EQ(ProbeSideAgainst({0, 120, 90, 320}, kMaster, kDockMargin), kDockLeft);
  EXPECT_EQ(ProbeSideAgainst({120, 0, 300, 90}, kMaster, kDockMargin), kDockAbove);
  EXPECT_EQ(ProbeSideAgainst({120, 310, 300, 400}, kMaster, kDockMargin), kDockBelow);
  EXPECT_EQ(ProbeSideAgainst({600, 600, 700, 700}, kMaster, kDockMargin), kDockNone);
}

}  // namespace
