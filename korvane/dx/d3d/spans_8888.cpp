// The specialised loops of X8R8G8B8 targets.
#include "korvane/dx/d3d/spans_table.h"

namespace kvd3d::detail {

extern const FormatTable kTable8888;
constexpr FormatTable kTable8888 = MakeTable<TargetFormat::X8R8G8B8>();

}  // namespace kvd3d::detail
