# Run by cpack once it has made a zip (CPACK_POST_BUILD_SCRIPTS), for Windows or of the page: what
# CPack leaves of the builder in the zip, strip-nondeterminism takes out, as debhelper does in every
# Debian package: the order of the entries (it sorts them by name), the owner's uid and gid in each
# and the permissions that the umask gave, and the dates, which it sets to SOURCE_DATE_EPOCH (see
# cmake/ZipDate.cmake), in the entries' headers and their extra fields alike.
foreach(zip IN LISTS CPACK_PACKAGE_FILES)
  if(NOT zip MATCHES "\\.zip$")
    continue()
  endif()
  if(NOT CPACK_NAMLST_STRIP_NONDETERMINISM)
    message(WARNING "${zip} can't be made again byte for byte: strip-nondeterminism (Debian: "
                    "strip-nondeterminism) was not found when the build was configured")
  elseif("$ENV{SOURCE_DATE_EPOCH}" STREQUAL "")
    message(WARNING "${zip} can't be made again byte for byte: SOURCE_DATE_EPOCH is not set and "
                    "the source tree is not a git checkout whose commit gives the date")
  else()
    execute_process(COMMAND ${CPACK_NAMLST_STRIP_NONDETERMINISM} --type zip
                            --timestamp $ENV{SOURCE_DATE_EPOCH} ${zip}
                    RESULT_VARIABLE failed)
    if(failed)
      message(FATAL_ERROR "strip-nondeterminism could not normalize ${zip}")
    endif()
  endif()
endforeach()
