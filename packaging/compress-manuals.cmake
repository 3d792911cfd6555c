# CPack pre-build script: Debian ships manual pages compressed (gzip -9n, no name or time stamp), so every
# page any part of the tree installs is compressed in the staging tree before it is packed.
file(GLOB_RECURSE staged "${CPACK_TEMPORARY_DIRECTORY}/*")
list(FILTER staged INCLUDE REGEX "/share/man/[^/]+/[^/]+$")
list(FILTER staged EXCLUDE REGEX "\\.gz$")
foreach(page IN LISTS staged)
  execute_process(COMMAND gzip -9n "${page}" COMMAND_ERROR_IS_FATAL ANY)
endforeach()
