# Writes a C++ source that registers the bytes of IN as resource TYPE/NAME.
file(READ "${IN}" hex HEX)
string(LENGTH "${hex}" hexlen)
math(EXPR size "${hexlen} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n" bytes "${bytes}")
file(WRITE "${OUT}" "// Generated from a resource file; do not edit.
#include \"platform/core/resources.h\"
namespace {
const unsigned char kData[] = {
${bytes}0};
const kvplatform::ResourceRegistration kReg(\"${TYPE}\", \"${NAME}\", kData, ${size});
}  // namespace
")
