# Concatenates the PEM files of CERT_DIR into a C++ byte array in OUTPUT.
file(GLOB files ${CERT_DIR}/*.crt)
list(SORT files)
set(pem "")
foreach(f IN LISTS files)
  file(READ ${f} content)
  string(APPEND pem "${content}\n")
endforeach()
file(WRITE ${OUTPUT}.pem "${pem}")
file(READ ${OUTPUT}.pem hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "((0x..,){32})" "\\1\n" bytes "${bytes}")
file(WRITE ${OUTPUT} "// Generated at build time; do not edit.\n#include <cstddef>\n\n"
  "namespace halvorine::platform {\n"
  "extern const unsigned char kBuiltinRootsPem[];\nextern const std::size_t kBuiltinRootsPemSize;\n"
  "const unsigned char kBuiltinRootsPem[] = {\n${bytes}0x00};\n"
  "const std::size_t kBuiltinRootsPemSize = sizeof(kBuiltinRootsPem) - 1;\n"
  "}  // namespace halvorine::platform\n")
file(REMOVE ${OUTPUT}.pem)
