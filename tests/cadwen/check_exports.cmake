# Checks that the dynamic symbol table of LIB defines exactly the sixteen
# LIN_USB_* functions. Called as: cmake -DNM=<nm> -DLIB=<library> -P this file
execute_process(COMMAND ${NM} -D --defined-only ${LIB}
  OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIB}")
endif()
string(REGEX REPLACE "\n$" "" out "${out}")
string(REPLACE "\n" ";" lines "${out}")
set(names "")
foreach(line ${lines})
  string(REGEX REPLACE "^[0-9a-fA-F]* *[A-Za-z] " "" name "${line}")
  string(REGEX MATCH "^[0-9a-fA-F]* *([A-Za-z]) " _ "${line}")
  if(NOT CMAKE_MATCH_1 STREQUAL "T")
    message(FATAL_ERROR "not a function export: ${line}")
  endif()
  list(APPEND names ${name})
endforeach()
list(SORT names)
set(expected
  LIN_USB_CloseDevice LIN_USB_GetBaud LIN_USB_GetDevVersion LIN_USB_GetErrCode
  LIN_USB_GetStatus LIN_USB_OpenDevice LIN_USB_Receive LIN_USB_ResetDevice
  LIN_USB_SendDummy LIN_USB_SetInitConfig LIN_USB_SetParam LIN_USB_SetVRes
  LIN_USB_StopBUS LIN_USB_Transmit LIN_USB_TransmitFwUpdate LIN_USB_TransmitSoftUpdate)
if(NOT names STREQUAL expected)
  message(FATAL_ERROR "exports differ\n got: ${names}\n want: ${expected}")
endif()
message(STATUS "exactly the sixteen exports")
