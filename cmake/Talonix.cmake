# Helpers shared by the project's CMake files.

# Copies a built target into the dist/ install layout after every build, so
# that tests, benchmarks and scripts/run always see the current binaries.
function(talonix_dist target folder)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E make_directory "${folder}"
    COMMAND ${CMAKE_COMMAND} -E copy_if_different "$<TARGET_FILE:${target}>" "${folder}/"
    VERBATIM)
endfunction()

# A GoogleTest program; Windows ones run through Wine by CTest.
function(talonix_gtest name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;PROPERTIES" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  set(verdict)
  if(WIN32)
    # A Windows test program that dies (a stack overflow, say) can end with
    # exit code 0 under Wine: only GoogleTest's own summary counts as a pass.
    set(verdict PASS_REGULAR_EXPRESSION "\\[  PASSED  \\] [01] tests?\\."
                FAIL_REGULAR_EXPRESSION "\\[  FAILED  \\]")
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120 ${verdict} ${T_PROPERTIES})
endfunction()
