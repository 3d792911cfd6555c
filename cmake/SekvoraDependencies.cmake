# sekvora_dependency: one dependency of the library, in one call. What it finds is linked into the library,
# and it records, for the files that hand the library on, how a user's build finds the same thing:
#   SEKVORA_LINK_DEPENDENCIES     the imported targets to link
#   SEKVORA_CONFIG_DEPENDENCIES   the lines sekvoraConfig.cmake runs before it loads the targets
#   SEKVORA_PC_REQUIRES           pkg-config modules for Requires.private
#   SEKVORA_PC_LIBS               linker flags for Libs.private
#   SEKVORA_DEB_DEPENDS           Debian packages the -dev package needs for a static link
# A dependency that Debian ships only with a pkg-config file is named with PKGCONFIG alone; its imported
# target is PkgConfig::sekvora_<module> and its module goes to Requires.private by itself.
function(sekvora_dependency)
  cmake_parse_arguments(PARSE_ARGV 0 dep "" "PACKAGE;TARGET;PKGCONFIG;DEB" "PC_REQUIRES;PC_LIBS")
  if(dep_PACKAGE)
    find_package(${dep_PACKAGE} REQUIRED)
    set(config_line "find_dependency(${dep_PACKAGE})")
    set(target ${dep_TARGET})
  elseif(dep_PKGCONFIG)
    find_package(PkgConfig REQUIRED)
    string(MAKE_C_IDENTIFIER "sekvora_${dep_PKGCONFIG}" prefix)
    pkg_check_modules(${prefix} REQUIRED IMPORTED_TARGET ${dep_PKGCONFIG})
    set(config_line "find_dependency(PkgConfig)\npkg_check_modules(${prefix} REQUIRED QUIET IMPORTED_TARGET ${dep_PKGCONFIG})")
    set(target PkgConfig::${prefix})
    list(APPEND dep_PC_REQUIRES ${dep_PKGCONFIG})
  else()
    message(FATAL_ERROR "sekvora_dependency needs PACKAGE or PKGCONFIG")
  endif()
  if(NOT TARGET ${target})
    message(FATAL_ERROR "sekvora_dependency: ${target} is not a target")
  endif()

  set(links ${SEKVORA_LINK_DEPENDENCIES} ${target})
  set(SEKVORA_LINK_DEPENDENCIES "${links}" PARENT_SCOPE)
  set(SEKVORA_CONFIG_DEPENDENCIES "${SEKVORA_CONFIG_DEPENDENCIES}${config_line}\n" PARENT_SCOPE)
  set(requires ${SEKVORA_PC_REQUIRES} ${dep_PC_REQUIRES})
  set(SEKVORA_PC_REQUIRES "${requires}" PARENT_SCOPE)
  set(libs ${SEKVORA_PC_LIBS} ${dep_PC_LIBS})
  set(SEKVORA_PC_LIBS "${libs}" PARENT_SCOPE)
  set(debs ${SEKVORA_DEB_DEPENDS} ${dep_DEB})
  set(SEKVORA_DEB_DEPENDS "${debs}" PARENT_SCOPE)
endfunction()
