# Writes OUT with the 40-digit revision of SRC's git checkout, or FALLBACK
# outside a checkout, or forty zeros without either. The file is rewritten
# only when the revision changes, so an unchanged tree rebuilds nothing.
set(rev "")
find_program(GIT git)
if(GIT)
  # Only SRC's own checkout counts, not one that happens to enclose it.
  execute_process(COMMAND "${GIT}" -C "${SRC}" rev-parse --show-toplevel
                  OUTPUT_VARIABLE top OUTPUT_STRIP_TRAILING_WHITESPACE
                  ERROR_QUIET RESULT_VARIABLE rc)
  if(rc EQUAL 0)
    get_filename_component(top "${top}" REALPATH)
    get_filename_component(src_real "${SRC}" REALPATH)
  endif()
  if(rc EQUAL 0 AND top STREQUAL src_real)
    execute_process(COMMAND "${GIT}" -C "${SRC}" rev-parse --verify -q HEAD
                    OUTPUT_VARIABLE rev OUTPUT_STRIP_TRAILING_WHITESPACE
                    ERROR_QUIET RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
      set(rev "")
    endif()
  endif()
endif()
string(LENGTH "${rev}" len)
if(NOT rev MATCHES "^[0-9a-f]+$" OR NOT len EQUAL 40)
  string(TOLOWER "${FALLBACK}" rev)
  string(LENGTH "${rev}" len)
endif()
if(NOT rev MATCHES "^[0-9a-f]+$" OR NOT len EQUAL 40)
  set(rev "0000000000000000000000000000000000000000")
endif()
set(text "#define NIBWELL_REVISION \"${rev}\"\n")
if(EXISTS "${OUT}")
  file(READ "${OUT}" old)
endif()
if(NOT "${old}" STREQUAL "${text}")
  file(WRITE "${OUT}" "${text}")
endif()
