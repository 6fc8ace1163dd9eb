# lin_add_gtest(<name> SOURCES <files...> [LIBS <targets...>] [LABELS <labels...>] [SIM] [GUI])
#
# Builds one GoogleTest program and registers it with CTest.
#   SIM  the program runs against the simulated adapter: it links the
#        simulator (for its control calls) and finds it first on the library
#        path, so the real Cadwen talks to the simulated libusb.
#   GUI  the program opens windows; CTest runs it under the X server that
#        scripts/test.sh starts (DISPLAY is passed through). It may send real
#        input through the X server (tests/common/XInput.h).
# Label "sanitize" marks the tests that the sanitizer builds run.
find_package(GTest REQUIRED)
include(GoogleTest)

function(lin_add_gtest name)
  cmake_parse_arguments(T "SIM;GUI" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main Threads::Threads)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/common)
  if(T_GUI)
    find_package(PkgConfig REQUIRED)
    pkg_check_modules(XINPUT REQUIRED IMPORTED_TARGET gtk+-3.0 x11 xtst)
    target_link_libraries(${name} PRIVATE PkgConfig::XINPUT)
  endif()
  set(env "")
  if(T_SIM)
    target_link_libraries(${name} PRIVATE linsim)
    list(APPEND env "LD_LIBRARY_PATH=$<TARGET_FILE_DIR:linsim>:$ENV{LD_LIBRARY_PATH}")
  endif()
  add_test(NAME ${name} COMMAND ${name} --gtest_color=no)
  set_tests_properties(${name} PROPERTIES LABELS "${T_LABELS}" TIMEOUT 600)
  if(env)
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "${env}")
  endif()
endfunction()
