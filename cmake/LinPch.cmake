# Precompiled headers for the heavy headers: GoogleTest in every test
# program, wxWidgets in the window libraries, programs and window tests.
#
#   lin_use_pch(<target> TEST|WX|TEST_WX)
#
# Each kind of header set is compiled once per build tree, in a small host
# library, and the targets reuse it (REUSE_FROM). GCC takes a precompiled
# header only when it was made with the same code-generation options as the
# file that uses it (position-independent code among them), so there is one
# host per kind and per setting of POSITION_INDEPENDENT_CODE; the hosts link
# the same libraries as their users, so they compile with the same flags.
# Without the header (LIN_PCH=OFF) every file builds as before: the
# precompiled header only adds includes ahead of a file's own.
option(LIN_PCH "Precompile the GoogleTest and wxWidgets headers" ON)

set(LIN_PCH_TEST_HEADERS
  <gtest/gtest.h> <atomic> <chrono> <filesystem> <fstream> <functional> <mutex> <string> <thread> <vector>)
set(LIN_PCH_WX_HEADERS
  <wx/wx.h> <wx/artprov.h> <wx/clipbrd.h> <wx/dcbuffer.h> <wx/evtloop.h> <wx/filedlg.h> <wx/graphics.h>
  <wx/listctrl.h> <wx/renderer.h> <wx/ribbon/art.h> <wx/ribbon/bar.h> <wx/ribbon/buttonbar.h>
  <wx/ribbon/page.h> <wx/ribbon/panel.h>)

function(_lin_pch_host kind pic out_var)
  set(host lin_pch_${kind})
  if(pic)
    string(APPEND host _pic)
  endif()
  string(TOLOWER ${host} host)
  if(NOT TARGET ${host})
    set(src ${PROJECT_BINARY_DIR}/lin_pch_host.cpp)
    if(NOT EXISTS ${src})
      file(WRITE ${src} "// Host of the precompiled headers; no code of its own.\n")
    endif()
    add_library(${host} STATIC ${src})
    set_target_properties(${host} PROPERTIES POSITION_INDEPENDENT_CODE ${pic})
    set(headers "")
    if(kind MATCHES "TEST")
      target_link_libraries(${host} PRIVATE GTest::gtest Threads::Threads)
      list(APPEND headers ${LIN_PCH_TEST_HEADERS})
    endif()
    if(kind MATCHES "WX")
      target_link_libraries(${host} PRIVATE ${wxWidgets_LIBRARIES})
      list(APPEND headers ${LIN_PCH_WX_HEADERS})
    endif()
    if(kind STREQUAL "TEST_WX")
      # The window tests' X input libraries (their include folders).
      target_link_libraries(${host} PRIVATE PkgConfig::XINPUT)
    endif()
    target_precompile_headers(${host} PRIVATE ${headers})
  endif()
  set(${out_var} ${host} PARENT_SCOPE)
endfunction()

function(lin_use_pch target kind)
  if(NOT LIN_PCH)
    return()
  endif()
  if(NOT kind MATCHES "^(TEST|WX|TEST_WX)$")
    message(FATAL_ERROR "lin_use_pch: kind must be TEST, WX or TEST_WX")
  endif()
  get_target_property(pic ${target} POSITION_INDEPENDENT_CODE)
  if(pic)
    set(pic ON)
  else()
    set(pic OFF)
  endif()
  _lin_pch_host(${kind} ${pic} host)
  target_precompile_headers(${target} REUSE_FROM ${host})
endfunction()
