# Runs at install time, after the install rules of one component: writes the tree's marker with
# the files this install put in the tree added to those an earlier install listed. Reads
# HALVORINE_MARKER_IDENTIFIER and CMake's own CMAKE_INSTALL_MANIFEST_FILES (every file installed so
# far in this run, by its full path). The format is described in Install.cmake.

set(tree "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
set(marker "${tree}/share/halvorine/install-tree")
set(entries)

# Files an earlier install listed stay listed while they are still there: a later install of
# another component, or of a build that no longer has a file, must not disown it.
if(EXISTS "${marker}")
  file(STRINGS "${marker}" earlier)
  list(POP_FRONT earlier earlier_identifier)
  if(NOT earlier_identifier STREQUAL HALVORINE_MARKER_IDENTIFIER)
    message(FATAL_ERROR "${tree} is the install tree of '${earlier_identifier}', "
                        "not of ${HALVORINE_MARKER_IDENTIFIER}")
  endif()
  foreach(entry IN LISTS earlier)
    if(EXISTS "${tree}/${entry}" OR IS_SYMLINK "${tree}/${entry}")
      list(APPEND entries "${entry}")
    endif()
  endforeach()
endif()

foreach(installed IN LISTS CMAKE_INSTALL_MANIFEST_FILES)
  # CMake lists installed files without DESTDIR.
  file(RELATIVE_PATH entry "${CMAKE_INSTALL_PREFIX}" "${installed}")
  if(entry MATCHES "^\\.\\./" OR IS_ABSOLUTE "${entry}")
    message(FATAL_ERROR "${installed} is installed outside the install tree ${CMAKE_INSTALL_PREFIX}")
  endif()
  if(NOT entry STREQUAL "share/halvorine/install-tree")
    list(APPEND entries "${entry}")
  endif()
endforeach()
list(REMOVE_DUPLICATES entries)
list(SORT entries)

# Written beside and renamed over the marker, so that a reader never sees half a list.
string(JOIN "\n" content "${HALVORINE_MARKER_IDENTIFIER}" ${entries})
file(MAKE_DIRECTORY "${tree}/share/halvorine")
file(WRITE "${marker}.new" "${content}\n")
file(CHMOD "${marker}.new" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
file(RENAME "${marker}.new" "${marker}")
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${CMAKE_INSTALL_PREFIX}/share/halvorine/install-tree")
message(STATUS "Installing: ${marker}")
