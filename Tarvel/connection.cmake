# Device connection, receive path and main settings of the main program:
# plain logic without windows (the window reaches it through the interfaces
# in DeviceInterfaces.h).
add_library(tarvel_connection STATIC
  ${CMAKE_CURRENT_SOURCE_DIR}/LinRibbonRules.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/LinOpInfo.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/DeviceThread.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/DeviceRecvProcessor.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/DeviceConnection.cpp)
target_include_directories(tarvel_connection PUBLIC
  ${CMAKE_CURRENT_SOURCE_DIR}
  ${CMAKE_CURRENT_SOURCE_DIR}/interfaceclass
  ${PROJECT_SOURCE_DIR}/Cadwen)
target_link_libraries(tarvel_connection PUBLIC linplatform Threads::Threads)
foreach(_dep Cadwen tarvel_trace)
  if(TARGET ${_dep})
    target_link_libraries(tarvel_connection PUBLIC ${_dep})
  endif()
endforeach()
set_target_properties(tarvel_connection PROPERTIES POSITION_INDEPENDENT_CODE ON)
