# Header-only Zycore: zydis uses only Zycore's types and macros.
cmake_minimum_required(VERSION 3.9)
project(Zycore VERSION 1.4.1 LANGUAGES C)
include(GNUInstallDirs)
include("${CMAKE_CURRENT_LIST_DIR}/cmake/zyan-functions.cmake")
add_library(Zycore INTERFACE)
add_library(Zycore::Zycore ALIAS Zycore)
target_include_directories(Zycore INTERFACE
    $<BUILD_INTERFACE:${CMAKE_CURRENT_LIST_DIR}/include> $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
target_compile_definitions(Zycore INTERFACE ZYCORE_STATIC_BUILD)
install(TARGETS Zycore EXPORT zycore-targets)
install(EXPORT zycore-targets NAMESPACE Zycore:: DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/zycore)
install(DIRECTORY include/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
file(WRITE "${CMAKE_CURRENT_BINARY_DIR}/zycore-config.cmake"
    "include(\"\${CMAKE_CURRENT_LIST_DIR}/zyan-functions.cmake\")\n"
    "include(\"\${CMAKE_CURRENT_LIST_DIR}/zycore-targets.cmake\")\n")
install(FILES cmake/zyan-functions.cmake "${CMAKE_CURRENT_BINARY_DIR}/zycore-config.cmake"
    DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/zycore)
