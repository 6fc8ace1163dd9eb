# The main program. Its plain rules (command table, options, looks, version
# text, program folder) build without windows; the windows, and the program
# itself, only with LIN_BUILD_GUI.
add_library(tarvel_shell STATIC
  ${CMAKE_CURRENT_SOURCE_DIR}/MainFrmRules.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/TarvelShell.cpp)
target_include_directories(tarvel_shell PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(tarvel_shell PUBLIC tarvel_connection)
set_target_properties(tarvel_shell PROPERTIES POSITION_INDEPENDENT_CODE ON)

if(LIN_BUILD_GUI)
  # Everything of the program but its entry point, so the window tests can
  # build the application the way the program does.
  add_library(tarvel_app STATIC
    ${CMAKE_CURRENT_SOURCE_DIR}/TarvelApp.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/TarvelView.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/MainFrm.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/MainRibbonBar.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/TarvelIcons.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/send/SendDataDlg.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/send/HexGroupEdit.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/send/NumberEdit.cpp)
  target_include_directories(tarvel_app PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(tarvel_app PUBLIC tarvel_shell tarvel_connection tarvel_interface
    tarvel_update_gui tarvel_save_wnd Cadwen
    ${wxWidgets_LIBRARIES})
  # The send dialog: its engine and its files.
  target_sources(tarvel_app PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/send/SendDataDlgFiles.cpp)
  target_link_libraries(tarvel_app PUBLIC tarvel_sendengine tarvel_sendfiles tarvel_hexmask)
  # Software update: the download-and-update dialog.
  target_sources(tarvel_app PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/update/NwSoftUpgDlg.cpp)
  target_link_libraries(tarvel_app PUBLIC tarvel_download tarvel_update)

  add_executable(Tarvel ${CMAKE_CURRENT_SOURCE_DIR}/main.cpp)
  target_link_libraries(Tarvel PRIVATE tarvel_app)
  set_target_properties(Tarvel PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/Tarvel)
  lin_use_pch(tarvel_app WX)
  lin_use_pch(Tarvel WX)
endif()
