# Helpers shared by the project's CMake files.

# Copies a built target into the dist/ install layout after every build, so
# that tests, benchmarks and scripts/run always see the current binaries.
function(talonix_dist target folder)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E make_directory "${folder}"
    COMMAND ${CMAKE_COMMAND} -E copy_if_different "$<TARGET_FILE:${target}>" "${folder}/"
    VERBATIM)
endfunction()

# A GoogleTest program; Windows ones run through Wine by CTest. ALONE is a
# GoogleTest filter ("Suite.*:Suite.Name") of the tests that measure time:
# they run with nothing else running (label "alone": scripts/test runs them
# after the others), so that other tests' load never moves a timer they read.
function(talonix_gtest name)
  cmake_parse_arguments(T "" "ALONE" "SOURCES;LIBS;PROPERTIES" ${ARGN})
  add_executable(${name} ${T_SOURCES} ${PROJECT_SOURCE_DIR}/tests/support/UnbufferedOutput.cpp)
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  set(verdict)
  if(WIN32)
    # A Windows test program that dies (a stack overflow, say) can end with
    # exit code 0 under Wine: only GoogleTest's own summary counts as a pass.
    set(verdict PASS_REGULAR_EXPRESSION "\\[  PASSED  \\] [01] tests?\\."
                FAIL_REGULAR_EXPRESSION "\\[  FAILED  \\]")
  endif()
  if(T_ALONE)
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 TEST_FILTER "-${T_ALONE}"
                         PROPERTIES TIMEOUT 120 ${verdict} ${T_PROPERTIES})
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 TEST_FILTER "${T_ALONE}"
                         PROPERTIES TIMEOUT 120 ${verdict} ${T_PROPERTIES} RUN_SERIAL TRUE LABELS alone)
  else()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120 ${verdict} ${T_PROPERTIES})
  endif()
endfunction()

# Gives a Windows binary its version resource (id 1) from the repository's
# VERSION file: file and product version, description, original file name.
function(talonix_version_resource target description)
  get_target_property(_name ${target} OUTPUT_NAME)
  if(NOT _name)
    set(_name ${target})
  endif()
  get_target_property(_type ${target} TYPE)
  if(_type STREQUAL "EXECUTABLE")
    set(TALONIX_VERSION_FILE_NAME "${_name}.exe")
    set(TALONIX_VERSION_FILE_TYPE "VFT_APP")
  else()
    set(TALONIX_VERSION_FILE_NAME "${_name}.dll")
    set(TALONIX_VERSION_FILE_TYPE "VFT_DLL")
  endif()
  set(TALONIX_VERSION_DESCRIPTION "${description}")
  set(_rc "${CMAKE_CURRENT_BINARY_DIR}/${target}-version.rc")
  configure_file("${PROJECT_SOURCE_DIR}/cmake/VersionInfo.rc.in" "${_rc}" @ONLY)
  target_sources(${target} PRIVATE "${_rc}")
endfunction()

# Embeds the application manifest (cmake/Application.manifest) in a program:
# run as invoker, the Windows versions it was made for, long paths, and how
# it stands to the screen's DPI.
function(talonix_manifest target)
  set(TALONIX_MANIFEST_FILE "${PROJECT_SOURCE_DIR}/cmake/Application.manifest")
  set(_rc "${CMAKE_CURRENT_BINARY_DIR}/${target}-manifest.rc")
  configure_file("${PROJECT_SOURCE_DIR}/cmake/Manifest.rc.in" "${_rc}" @ONLY)
  target_sources(${target} PRIVATE "${_rc}")
  set_property(SOURCE "${_rc}" APPEND PROPERTY OBJECT_DEPENDS "${TALONIX_MANIFEST_FILE}")
endfunction()
