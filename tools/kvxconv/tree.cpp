/*
 * Builds the text in one depth-first pass over a shared string: a node's line, then its children
 * one level deeper, then its next sibling.
 */
#include "tools/kvxconv/tree.h"

#include <cstdio>

namespace kvxconv {

namespace {

// Indexed by FAlphaBlend, as kMulti is by FMultiTexture; a new entry also needs the literal bound
// 5 or 8 below raised.
const char* const kBlend[] = {"none", "alpha", "add", "sub", "mul"};
const char* const kMulti[] = {"none", "blend", "add", "sub", "mul", "mul2x", "mul4x", "addsmooth"};

void Describe(const Korvane3DSystem::TKorvane3DObject& node, int depth, std::string& out) {
  for (const Korvane3DSystem::TKorvane3DObject* n = &node; n; n = n->Next()) {
    const auto& a = n->Attributes();
    char line[160];
    // Padding an empty string to depth * 2 makes the indent, so depth 2 gives four spaces; 36
    // indices count as 12 triangles.
    std::snprintf(line, sizeof line, "%*s%s: %u vertices, %u triangles", depth * 2, "",
                  n->Name().empty() ? "(unnamed)" : n->Name().c_str(), n->VertexCount(),
                  n->IndexCount() / 3);
    out += line;
    if (a.FTexture0[0]) out += ", texture " + n->Texture0();
    if (a.FTexture1[0]) out += ", stage-1 texture " + n->Texture1();
    if (a.FAlphaBlend) {
      out += ", blend ";
      out += a.FAlphaBlend < 5 ? kBlend[a.FAlphaBlend] : "(undefined)";
    }
    if (a.FMultiTexture) {
      out += ", multi-texture ";
      out += a.FMultiTexture < 8 ? kMulti[a.FMultiTexture] : "(undefined)";
    }
    if (a.FFlat) out += ", flat";
    if (a.FEnvironmentMap) out += ", sphere-mapped";
    out += "\n";
    if (n->Child()) Describe(*n->Child(), depth + 1, out);
  }
}

}  // namespace

std::string DescribeTree(const Korvane3DSystem::TKorvane3DObject& root) {
  std::string out;
  // Siblings of root are listed too, also at depth 0.
  Describe(root, 0, out);
  return out;
}

}  // namespace kvxconv
