// The walk over a row's groups of pixels that the vector row conversions share. Internal
// linkage: each source compiled for its own instruction set makes its own copy, so no copy built
// for a wider set can be picked for another.
// Thread contract: none; a pure function of its arguments.
#pragma once

namespace kvgraphics {
namespace {

// Calls convert(i) for the groups of `group` pixels of a row of `count` (at least one group)
// from pixel `first` on, the last overlapping the one before when the row does not end on a
// group; it writes the same values again, since results depend on the source alone.
template <class Convert>
void EachGroup(int first, int count, int group, Convert convert) {
  if (first >= count) return;
  for (int i = first;; i += group) {
    if (i > count - group) i = count - group;
    convert(i);
    if (i == count - group) break;
  }
}

}  // namespace
}  // namespace kvgraphics
