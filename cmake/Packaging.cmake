# Debian packages from one build (scripts/package.sh): the program, the shared library and the -dev
# package, split by the install components runtime, dev and program. Everything installed without a
# component of its own (the program, its desktop entry, manual page and completion) goes to the program.
option(SEKVORA_DEB "Install the files Debian packages carry (copyright, changelog) under share/doc" OFF)

set(SEKVORA_DEB_REVISION 1)
set(SEKVORA_DEB_VERSION "${PROJECT_VERSION}-${SEKVORA_DEB_REVISION}")
set(SEKVORA_DEB_RUNTIME "libsekvora${PROJECT_VERSION_MAJOR}")
set(SEKVORA_DEB_MAINTAINER "Sekvora developers <sekvora@example.org>")
set(deb_packages_runtime "${SEKVORA_DEB_RUNTIME}")
set(deb_packages_dev libsekvora-dev)
set(deb_packages_program zarnovik)

if(SEKVORA_DEB)
  configure_file(packaging/changelog.in "${CMAKE_CURRENT_BINARY_DIR}/packaging/changelog" @ONLY)
  # gzip -n: no name or time stamp in the archive, so the same source gives the same package.
  execute_process(COMMAND gzip -9nkf "${CMAKE_CURRENT_BINARY_DIR}/packaging/changelog" COMMAND_ERROR_IS_FATAL ANY)
  foreach(component runtime dev program)
    set(doc "${CMAKE_INSTALL_DATAROOTDIR}/doc/${deb_packages_${component}}")
    install(FILES packaging/copyright DESTINATION "${doc}" COMPONENT ${component})
    install(FILES "${CMAKE_CURRENT_BINARY_DIR}/packaging/changelog.gz" DESTINATION "${doc}"
            RENAME changelog.Debian.gz COMPONENT ${component})
  endforeach()
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME sekvora)
set(CPACK_PACKAGE_VENDOR "Sekvora developers")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_CONTACT "${SEKVORA_DEB_MAINTAINER}")
set(CPACK_STRIP_FILES ON)
set(CPACK_PRE_BUILD_SCRIPTS "${CMAKE_CURRENT_SOURCE_DIR}/packaging/compress-manuals.cmake")
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL runtime dev program)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${SEKVORA_DEB_REVISION})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${SEKVORA_DEB_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://example.org/sekvora")
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

set(library_about "Sekvora is a C++20 library of cryptography components: AES with its block
and counter modes, AES-GCM and AES-CMAC, SHA-1, SHA-2 and SHA-3 with SHAKE
and their HMACs, PBKDF2, a random source and conversions between bytes and
text. It also packs and unpacks password-protected ZIP archives (WinZip
AES, AE-1 and AE-2).")

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME "${SEKVORA_DEB_RUNTIME}")
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
# The dynamic linker's cache is refreshed by dpkg's ldconfig trigger, the way Debian's libraries do it.
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA "${CMAKE_CURRENT_SOURCE_DIR}/packaging/triggers")
set(CPACK_DEBIAN_RUNTIME_DESCRIPTION "cryptography components and encrypted ZIP archives (shared library)
${library_about}
.
This package holds the shared library.")

set(CPACK_DEBIAN_DEV_PACKAGE_NAME libsekvora-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
# The static library needs the -dev packages of what the library links; the shared one needs itself.
set(dev_depends "${SEKVORA_DEB_RUNTIME} (= ${SEKVORA_DEB_VERSION})" ${SEKVORA_DEB_DEPENDS})
list(JOIN dev_depends ", " CPACK_DEBIAN_DEV_PACKAGE_DEPENDS)
set(CPACK_DEBIAN_DEV_DESCRIPTION "cryptography components and encrypted ZIP archives (development files)
${library_about}
.
This package holds the headers, the static library, the CMake package
(find_package(sekvora)) and the pkg-config file (sekvora.pc).")

set(CPACK_DEBIAN_PROGRAM_PACKAGE_NAME zarnovik)
set(CPACK_DEBIAN_PROGRAM_PACKAGE_SECTION utils)
# dpkg-shlibdeps knows the dependencies of the system's libraries, not of the library built here beside the
# program: it is found in the build tree, and the program's package names the exact package itself.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS "${CMAKE_CURRENT_BINARY_DIR}")
if(SEKVORA_SHARED)
  set(CPACK_DEBIAN_PROGRAM_PACKAGE_DEPENDS "${SEKVORA_DEB_RUNTIME} (= ${SEKVORA_DEB_VERSION})")
endif()
set(CPACK_DEBIAN_PROGRAM_DESCRIPTION "pack files into password-protected AES ZIP archives
Zarnovik packs files and folders into ZIP archives whose members are
encrypted with AES-256 (WinZip AES, AE-2 by default, AE-1 on request), which
7-Zip, WinZip and other archivers open, and unpacks such archives. It has a
desktop window and a command line.")

include(CPack)
