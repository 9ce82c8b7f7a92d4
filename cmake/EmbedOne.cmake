# Turns one file into a C++ source that registers it as an RT_RCDATA resource of the main module.
file(READ ${INPUT} hex HEX)
string(LENGTH "${hex}" hexLength)
math(EXPR size "${hexLength} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(TOUPPER "${RESNAME}" upperName)
file(WRITE ${OUTPUT} "// Generated from ${INPUT}; do not edit.\n#include \"Platform/Resources.h\"\n#include <cstdint>\nnamespace {\nconst std::uint8_t Bytes[${size} + 1] = {${bytes} 0};\nconst Platform::TResourceRegistration Registration(Platform::HInstance(), \"${upperName}\", ${RESID}, Bytes, ${size});\n}\n")
