# A manual page of the Windows zip: a text file of the program's --version
# and --help as the Windows build prints them, with CR LF line ends, under a
# line naming what it does. Run with cmake -P:
#   -DRUN=emulator -DPROGRAM=path -DNAME=name -DSUMMARY=text -DOUT=file.txt
#   [-DPREFIX=dir]
# PREFIX is the wine prefix to use when WINEPREFIX is not set (the build
# folder's wine, made on first use).
cmake_minimum_required(VERSION 3.16)
if(PREFIX AND "$ENV{WINEPREFIX}" STREQUAL "")
  set(ENV{WINEPREFIX} ${PREFIX})
endif()
set(text "${NAME} - ${SUMMARY}\n\n")
foreach(option --version --help)
  execute_process(COMMAND ${RUN} ${PROGRAM} ${option}
                  OUTPUT_VARIABLE out ERROR_VARIABLE out RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${NAME} ${option} ended with ${status}:\n${out}")
  endif()
  string(APPEND text "> ${NAME} ${option}\n${out}\n")
endforeach()
# Every line ends in CR LF, as a Windows text file does (execute_process
# hands the output over with LF line ends).
string(REPLACE "\r\n" "\n" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE ${OUT} "${text}")
