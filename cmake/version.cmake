# The toolkit's version, read from nibwell_host.h, the one place it is
# written: sets NIBWELL_HEADER_VERSION to MAJOR.MINOR.PATCH.
file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/../include/nibwell_host.h version_lines
     REGEX "^#define NIBWELL_HOST_VERSION_(MAJOR|MINOR|PATCH) [0-9]+$")
set(NIBWELL_HEADER_VERSION "")
foreach(part MAJOR MINOR PATCH)
  set(number "")
  foreach(line ${version_lines})
    if(line MATCHES "^#define NIBWELL_HOST_VERSION_${part} ([0-9]+)$")
      set(number ${CMAKE_MATCH_1})
    endif()
  endforeach()
  if(number STREQUAL "")
    message(FATAL_ERROR "nibwell_host.h has no NIBWELL_HOST_VERSION_${part}")
  endif()
  list(APPEND NIBWELL_HEADER_VERSION ${number})
endforeach()
list(JOIN NIBWELL_HEADER_VERSION "." NIBWELL_HEADER_VERSION)
unset(version_lines)
