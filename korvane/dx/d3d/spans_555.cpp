// The specialised loops of R5G5B5 targets.
#include "korvane/dx/d3d/spans_table.h"

namespace kvd3d::detail {

extern const FormatTable kTable555;
constexpr FormatTable kTable555 = MakeTable<TargetFormat::R5G5B5>();

}  // namespace kvd3d::detail
