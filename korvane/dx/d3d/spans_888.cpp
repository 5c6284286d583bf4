// The specialised loops of R8G8B8 targets.
#include "korvane/dx/d3d/spans_table.h"

namespace kvd3d::detail {

extern const FormatTable kTable888;
constexpr FormatTable kTable888 = MakeTable<TargetFormat::R8G8B8>();

}  // namespace kvd3d::detail
