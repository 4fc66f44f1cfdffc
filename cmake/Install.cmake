# The install tree that the program owns and that self-updates replace as a whole:
#
#   bin/halvorine
#   share/applications/<identifier>.desktop
#   share/icons/hicolor/<N>x<N>/apps/<identifier>.png
#   share/metainfo/<identifier>.metainfo.xml
#   share/halvorine/install-tree          the marker: which folder is the program's, and what in it
#
# The marker is the install list. Its first line is the application identifier; every further line
# is one file or symbolic link that an install put in the tree, as a path relative to the tree
# ("bin/halvorine"), sorted, each line ending in a newline. Folders are not listed: those leading to
# a listed entry are implied. The marker does not list itself. Updates replace a tree only when it
# holds nothing but these entries, and the uninstaller removes exactly them. The list is written by
# cmake/WriteInstallList.cmake at the end of each component's install, from the files that install
# put there; a later component's install (the test driver) adds its own lines.
#
# The tree is relocatable: the desktop entry starts `halvorine` by name, and scripts/install.sh
# writes the registered copy with the installed program's full path.

# A folder of the program's own, never a shared prefix such as /usr/local, which an update would
# replace with everything in it.
if(CMAKE_INSTALL_PREFIX_INITIALIZED_TO_DEFAULT)
  set(CMAKE_INSTALL_PREFIX "/opt/halvorine" CACHE PATH "Install tree of the program" FORCE)
endif()

set(HALVORINE_ICON_SOURCE ${CMAKE_SOURCE_DIR}/ui/public/icon.png CACHE FILEPATH
    "The application icon that the desktop icons are scaled from")
set(HALVORINE_ICON_SIZES 16 24 32 48 64 128 256 512)
string(TIMESTAMP HALVORINE_RELEASE_DATE "%Y-%m-%d" UTC)

set(packaging_dir ${CMAKE_BINARY_DIR}/packaging)
configure_file(${CMAKE_SOURCE_DIR}/packaging/desktop-entry.in
               ${packaging_dir}/${HALVORINE_IDENTIFIER}.desktop @ONLY)
configure_file(${CMAKE_SOURCE_DIR}/packaging/metainfo.xml.in
               ${packaging_dir}/${HALVORINE_IDENTIFIER}.metainfo.xml @ONLY)

# The theme's icon sizes, scaled from the interface's icon at build time.
add_executable(icon_sizes tools/icon_sizes/main.cpp)
pkg_check_modules(GDK_PIXBUF REQUIRED IMPORTED_TARGET gdk-pixbuf-2.0)
target_link_libraries(icon_sizes PRIVATE PkgConfig::GDK_PIXBUF)
set(icon_outputs)
foreach(size IN LISTS HALVORINE_ICON_SIZES)
  list(APPEND icon_outputs ${packaging_dir}/icons/${size}x${size}/${HALVORINE_IDENTIFIER}.png)
endforeach()
add_custom_command(
  OUTPUT ${icon_outputs}
  COMMAND icon_sizes ${HALVORINE_ICON_SOURCE} ${packaging_dir}/icons ${HALVORINE_IDENTIFIER}
    ${HALVORINE_ICON_SIZES}
  DEPENDS icon_sizes ${HALVORINE_ICON_SOURCE}
  COMMENT "Scaling the application icon")
add_custom_target(halvorine_icons ALL DEPENDS ${icon_outputs})

install(TARGETS halvorine RUNTIME DESTINATION bin)
install(FILES ${packaging_dir}/${HALVORINE_IDENTIFIER}.desktop DESTINATION share/applications)
install(FILES ${packaging_dir}/${HALVORINE_IDENTIFIER}.metainfo.xml DESTINATION share/metainfo)
foreach(size IN LISTS HALVORINE_ICON_SIZES)
  install(FILES ${packaging_dir}/icons/${size}x${size}/${HALVORINE_IDENTIFIER}.png
          DESTINATION share/icons/hicolor/${size}x${size}/apps)
endforeach()

# Last of the default component's rules: the marker lists what the rules above installed.
set(write_install_list
    "set(HALVORINE_MARKER_IDENTIFIER \"${HALVORINE_IDENTIFIER}\")
     include(\"${CMAKE_SOURCE_DIR}/cmake/WriteInstallList.cmake\")")
install(CODE "${write_install_list}")

# Tests only: the test driver in the same tree (`cmake --install <build> --component test-driver`),
# so that a test can watch an installed copy update itself. Never part of a release.
install(TARGETS halvorine-driver RUNTIME DESTINATION bin COMPONENT test-driver EXCLUDE_FROM_ALL)
install(CODE "${write_install_list}" COMPONENT test-driver EXCLUDE_FROM_ALL)
