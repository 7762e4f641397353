# Read by cpack as it starts (CPACK_PROJECT_CONFIG_FILE) where it makes a zip, for Windows or of the
# page: the date that the zip carries, so that the same commit gives the same zip whoever builds
# it, wherever and whenever. It is SOURCE_DATE_EPOCH when that is set, and otherwise the date of
# the commit checked out in the source tree, which is then set as SOURCE_DATE_EPOCH for what cpack
# runs: CPack's ZIP generator dates the entries by it, MinGW-w64's strip writes it as the time stamp
# in namlst.exe's PE header, and cmake/ZipNormalize.cmake dates the entries once more. A zip's dates
# are local times, so the time zone is UTC.
if("$ENV{SOURCE_DATE_EPOCH}" STREQUAL "" AND CPACK_NAMLST_GIT)
  # The tree's own commit, not that of a repository around a tree unpacked from a tarball.
  execute_process(COMMAND ${CPACK_NAMLST_GIT} -C ${CPACK_NAMLST_SOURCE_DIR} rev-parse --show-toplevel
                  OUTPUT_VARIABLE top OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  file(REAL_PATH ${CPACK_NAMLST_SOURCE_DIR} src)
  if(top AND top STREQUAL src)
    execute_process(COMMAND ${CPACK_NAMLST_GIT} -C ${CPACK_NAMLST_SOURCE_DIR} log -1 --format=%ct
                    OUTPUT_VARIABLE date OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(date MATCHES "^[0-9]+$")
      set(ENV{SOURCE_DATE_EPOCH} ${date})
    endif()
  endif()
endif()
set(ENV{TZ} UTC)
