# lin_add_gtest(<name> SOURCES <files...> [LIBS <targets...>] [LABELS <labels...>] [SIM] [GUI])
#
# Builds one GoogleTest program and registers it with CTest.
#   SIM  the program runs against the simulated adapter: it links the
#        simulator (for its control calls) and finds it first on the library
#        path, so the real Cadwen talks to the simulated libusb.
#   GUI  the program opens windows; CTest runs it on an X server of its own
#        (tests/common/with-xvfb.sh), so that its real input (key presses
#        and clicks through the X server, tests/common/XInput.h) never
#        reaches another test's windows.
# Label "sanitize" marks the tests that the sanitizer builds run; the target
# lin_sanitize_tests builds their programs and nothing else, which is all
# that the sanitizer builds of scripts/test.sh need.
find_package(GTest REQUIRED)
include(GoogleTest)
if(NOT TARGET lin_sanitize_tests)
  add_custom_target(lin_sanitize_tests)
endif()

function(lin_add_gtest name)
  cmake_parse_arguments(T "SIM;GUI" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main Threads::Threads)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/common)
  if(T_GUI)
    find_package(PkgConfig REQUIRED)
    pkg_check_modules(XINPUT REQUIRED IMPORTED_TARGET gtk+-3.0 x11 xtst)
    target_link_libraries(${name} PRIVATE PkgConfig::XINPUT)
    lin_use_pch(${name} TEST_WX)
  else()
    lin_use_pch(${name} TEST)
  endif()
  set(env "")
  if(T_SIM)
    target_link_libraries(${name} PRIVATE linsim)
    list(APPEND env "LD_LIBRARY_PATH=$<TARGET_FILE_DIR:linsim>:$ENV{LD_LIBRARY_PATH}")
  endif()
  if(T_GUI)
    # Each window test program gets an X server of its own.
    add_test(NAME ${name}
      COMMAND ${PROJECT_SOURCE_DIR}/tests/common/with-xvfb.sh $<TARGET_FILE:${name}> --gtest_color=no)
  else()
    add_test(NAME ${name} COMMAND ${name} --gtest_color=no)
  endif()
  set_tests_properties(${name} PROPERTIES LABELS "${T_LABELS}" TIMEOUT 600)
  if("sanitize" IN_LIST T_LABELS)
    add_dependencies(lin_sanitize_tests ${name})
  endif()
  if(env)
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "${env}")
  endif()
endfunction()
