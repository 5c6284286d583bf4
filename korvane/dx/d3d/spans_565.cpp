// The specialised loops of R5G6B5 targets.
#include "korvane/dx/d3d/spans_table.h"

namespace kvd3d::detail {

extern const FormatTable kTable565;
constexpr FormatTable kTable565 = MakeTable<TargetFormat::R5G6B5>();

}  // namespace kvd3d::detail
