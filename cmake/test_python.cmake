# The Python that runs the command's and the binding's tests: NIBWELL_PYTHON
# if set, else the first python3 on PATH that has NumPy and pytest (a shim
# of a version manager often comes first and has neither). Sets
# NIBWELL_TEST_PYTHON, empty when there is none.
set(NIBWELL_PYTHON "" CACHE FILEPATH
    "Python 3 with NumPy and pytest for the tests (empty: the first such python3 on PATH)")
set(NIBWELL_TEST_PYTHON "")
set(candidates ${NIBWELL_PYTHON})
if(NOT NIBWELL_PYTHON)
  if(WIN32 AND NOT CMAKE_HOST_UNIX)
    set(path_dirs "$ENV{PATH}")
  else()
    string(REPLACE ":" ";" path_dirs "$ENV{PATH}")
  endif()
  foreach(dir ${path_dirs})
    foreach(name python3 python)
      if(EXISTS "${dir}/${name}" AND NOT IS_DIRECTORY "${dir}/${name}")
        list(APPEND candidates "${dir}/${name}")
      endif()
    endforeach()
  endforeach()
endif()
foreach(python ${candidates})
  execute_process(COMMAND "${python}" -c "import sys, numpy, pytest; assert sys.version_info >= (3, 8)"
                  RESULT_VARIABLE rc OUTPUT_QUIET ERROR_QUIET)
  if(rc EQUAL 0)
    set(NIBWELL_TEST_PYTHON "${python}")
    break()
  endif()
endforeach()
if(NOT NIBWELL_TEST_PYTHON)
  message(STATUS "No Python 3 with NumPy and pytest: the command's, the binding's and the "
                 "README's Python tests are left out (set NIBWELL_PYTHON)")
endif()
unset(candidates)
unset(path_dirs)
