# The program's own requests trust only this root list, made at build time from
# Debian's Mozilla certificate set; the system store is never consulted.
set(HALVORINE_MOZILLA_CERT_DIR "/usr/share/ca-certificates/mozilla" CACHE PATH
    "Folder of the Mozilla root certificates compiled into the program")
set(HALVORINE_BUILTIN_ROOTS_SOURCE ${CMAKE_BINARY_DIR}/generated/builtin_roots.cpp)
file(GLOB _root_files ${HALVORINE_MOZILLA_CERT_DIR}/*.crt)
if(NOT _root_files)
  message(FATAL_ERROR "No root certificates in ${HALVORINE_MOZILLA_CERT_DIR} (install ca-certificates)")
endif()
add_custom_command(
  OUTPUT ${HALVORINE_BUILTIN_ROOTS_SOURCE}
  COMMAND ${CMAKE_COMMAND} -DCERT_DIR=${HALVORINE_MOZILLA_CERT_DIR}
          -DOUTPUT=${HALVORINE_BUILTIN_ROOTS_SOURCE} -P ${CMAKE_SOURCE_DIR}/tools/embed_roots.cmake
  DEPENDS ${_root_files} ${CMAKE_SOURCE_DIR}/tools/embed_roots.cmake
  COMMENT "Embedding the built-in root certificates")
