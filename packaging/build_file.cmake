# Makes one file of the package at build time, in one of two ways:
#
#   cmake -DPROGRAM=<program> -DARGUMENTS="<words>" -DOUTPUT=<file> -P build_file.cmake
#       runs the program (ARGUMENTS split as a shell would, no shell involved) and keeps its
#       standard output in OUTPUT;
#   cmake -DCOMPRESS=<file> -DOUTPUT=<file.gz> -P build_file.cmake
#       compresses the file as Debian wants it: gzip -9n, so no name or time stamp in it and the
#       same bytes on every build.
#
# Either way OUTPUT is written under a temporary name and renamed into place only when all went
# well, so a failed run never leaves a half-made file for the next build to take as done.
cmake_minimum_required(VERSION 3.20)

if(DEFINED PROGRAM)
  separate_arguments(arguments UNIX_COMMAND "${ARGUMENTS}")
  execute_process(COMMAND ${PROGRAM} ${arguments}
    OUTPUT_FILE ${OUTPUT}.new RESULT_VARIABLE status)
  set(what "${PROGRAM} ${ARGUMENTS}")
elseif(DEFINED COMPRESS)
  execute_process(COMMAND gzip -9 -n -c ${COMPRESS}
    OUTPUT_FILE ${OUTPUT}.new RESULT_VARIABLE status)
  set(what "gzip -9 -n -c ${COMPRESS}")
else()
  message(FATAL_ERROR "build_file.cmake needs PROGRAM or COMPRESS")
endif()

if(NOT status EQUAL 0)
  file(REMOVE ${OUTPUT}.new)
  message(FATAL_ERROR "${what} failed: ${status}")
endif()
file(RENAME ${OUTPUT}.new ${OUTPUT})
