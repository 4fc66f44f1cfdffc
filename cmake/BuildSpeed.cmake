# Build speed, none of it required: a compiler cache when ccache is installed, a faster linker
# than the default one, and unity builds: compiled eight at a time, the core's and the tests'
# sources take a fraction of the time they take one by one, which is mostly spent parsing and
# instantiating the same standard library and GoogleTest templates again.

option(HALVORINE_UNITY_BUILD "Compile the core's and the tests' sources in batches" ON)

find_program(HALVORINE_CCACHE ccache)
if(HALVORINE_CCACHE AND NOT DEFINED CMAKE_CXX_COMPILER_LAUNCHER)
  set(CMAKE_CXX_COMPILER_LAUNCHER ${HALVORINE_CCACHE})
endif()

# lld, then gold (part of binutils): both link the test program several times faster than ld.bfd.
include(CheckLinkerFlag)
foreach(linker lld gold)
  check_linker_flag(CXX -fuse-ld=${linker} HALVORINE_HAS_LD_${linker})
  if(HALVORINE_HAS_LD_${linker})
    add_link_options(-fuse-ld=${linker})
    break()
  endif()
endforeach()

# halvorine_unity_build(<target> [SKIP <source>...]): compiles the target's sources eight at a
# time; sources named after SKIP define file-local names that clash with another source's.
function(halvorine_unity_build target)
  cmake_parse_arguments(PARSE_ARGV 1 unity "" "" "SKIP")
  if(NOT HALVORINE_UNITY_BUILD)
    return()
  endif()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
  # Included into a batch, a source counts as a header, for which g++ warns about types that use
  # a file-local type: true of a header, not of a source.
  target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
  if(unity_SKIP)
    set_source_files_properties(${unity_SKIP} TARGET_DIRECTORY ${target}
      PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  endif()
endfunction()
