# What `cmake --install BUILD --prefix P` puts in place:
#
#   bin/deckfilter                          the command
#   LIBDIR/libdeckfilter.so.0               the filter (entry points only)
#   LIBDIR/libdeckfilter-host.so.0          the document interface
#   LIBDIR/deckfilter/                      modules the host loads (drawing, compound
#                                           files, GraphicsMagick, qpdf)
#   include/deckfilter/                     the public headers
#   LIBDIR/pkgconfig/deckfilter{,-host}.pc  for pkg-config
#   LIBDIR/cmake/deckfilter/                for find_package(deckfilter):
#                                           deckfilter::filter, deckfilter::host
#   share/man/man1/, share/bash-completion/ the command's pages and completion
#
# Everything is found relative to where it lies, so the tree can be moved
# after installing.
include(CMakePackageConfigHelpers)

set(DF_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/deckfilter)
set(DF_PKGCONFIG_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

install(TARGETS deckfilter EXPORT deckfilterTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(FILES include/deckfilter/deckfilter.h include/deckfilter/protocol.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/deckfilter)

# pkg-config files that locate the prefix from their own place.
file(RELATIVE_PATH DF_PREFIX_FROM_PKGCONFIG ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig
     ${CMAKE_INSTALL_PREFIX})
set(DF_PC_PREFIX "\${pcfiledir}/${DF_PREFIX_FROM_PKGCONFIG}")
string(REGEX REPLACE "/$" "" DF_PC_PREFIX "${DF_PC_PREFIX}")
configure_file(${CMAKE_SOURCE_DIR}/cmake/deckfilter.pc.in ${CMAKE_BINARY_DIR}/deckfilter.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/deckfilter.pc DESTINATION ${DF_PKGCONFIG_DIR})

if(TARGET deckfilter_host)
  install(TARGETS deckfilter_host EXPORT deckfilterTargets
          LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
  install(TARGETS deckfilter_draw deckfilter_magick deckfilter_pdf deckfilter_compound
          LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}/deckfilter)
  install(TARGETS deckfilter_cmd RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES include/deckfilter/document.h include/deckfilter/document.hpp
          DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/deckfilter)
  # Written at build time from the command's own help (tools/manpages.cpp).
  install(DIRECTORY ${CMAKE_BINARY_DIR}/share/man1 DESTINATION ${CMAKE_INSTALL_MANDIR})
  install(FILES ${CMAKE_BINARY_DIR}/share/bash-completion/deckfilter
          DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
  configure_file(${CMAKE_SOURCE_DIR}/cmake/deckfilter-host.pc.in
                 ${CMAKE_BINARY_DIR}/deckfilter-host.pc @ONLY)
  install(FILES ${CMAKE_BINARY_DIR}/deckfilter-host.pc DESTINATION ${DF_PKGCONFIG_DIR})
endif()

install(EXPORT deckfilterTargets NAMESPACE deckfilter:: DESTINATION ${DF_CMAKE_DIR})
configure_package_config_file(${CMAKE_SOURCE_DIR}/cmake/deckfilterConfig.cmake.in
                              ${CMAKE_BINARY_DIR}/deckfilterConfig.cmake
                              INSTALL_DESTINATION ${DF_CMAKE_DIR})
write_basic_package_version_file(${CMAKE_BINARY_DIR}/deckfilterConfigVersion.cmake
                                 COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/deckfilterConfig.cmake
              ${CMAKE_BINARY_DIR}/deckfilterConfigVersion.cmake
        DESTINATION ${DF_CMAKE_DIR})
